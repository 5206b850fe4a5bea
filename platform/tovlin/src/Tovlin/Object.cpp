#include "Tovlin/Object.h"

using namespace Tovlin;

Object::~Object() = default;

bool Object::isEqualTo(const Object *other) const
{
    return other && other->typeId() == typeId();
}
