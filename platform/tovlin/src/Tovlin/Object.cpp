// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/Object.h"

using namespace Tovlin;

Object::~Object() = default;

bool Object::isEqualTo(const Object *other) const
{
    return other && other->typeId() == typeId();
}

MurmurHash Object::hash() const
{
    MurmurHash h;
    hash(h);
    return h;
}
