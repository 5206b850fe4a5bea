#include "TovlinScene/VisibleRenderable.h"

using namespace TovlinScene;

VisibleRenderable::~VisibleRenderable() = default;
