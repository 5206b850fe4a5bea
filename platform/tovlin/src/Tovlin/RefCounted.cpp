#include "Tovlin/RefCounted.h"

using namespace Tovlin;

RefCounted::~RefCounted() = default;
