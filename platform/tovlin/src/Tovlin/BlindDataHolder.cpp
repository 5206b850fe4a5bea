#include "Tovlin/BlindDataHolder.h"

using namespace Tovlin;

BlindDataHolder::~BlindDataHolder() = default;
