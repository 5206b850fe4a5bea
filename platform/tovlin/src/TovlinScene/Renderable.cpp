#include "TovlinScene/Renderable.h"

using namespace TovlinScene;

Renderable::~Renderable() = default;
