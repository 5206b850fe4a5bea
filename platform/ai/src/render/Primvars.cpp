// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// User parameters of shapes as the shaders read them: looked up once per shape and render, then
// interpolated at each hit by the weights of its category (constant, uniform, varying or indexed through
// "NAMEidxs"). Floats, pairs, triples and colours with alpha (whose alpha is dropped) are read.

#include "Geometry.h"

#include "../TypesImpl.h"

#include <algorithm>

namespace AiRenderCore
{

namespace
{

/// The floats of one element that a sampler reads from an array of `type`: all those of FLOAT, VECTOR2, RGB,
/// VECTOR and RGBA; 0 for every other type, which it does not read (a matrix is no colour, vector or float,
/// and integers and strings are not floats).
int sampledChannels(uint8_t type)
{
    switch (type)
    {
    case AI_TYPE_FLOAT:
    case AI_TYPE_VECTOR2:
    case AI_TYPE_RGB:
    case AI_TYPE_VECTOR:
    case AI_TYPE_RGBA:
        return int(AiInternal::componentCount(type));
    default:
        return 0;
    }
}

/// A constant user parameter as three floats; false for a type that cannot be read so.
bool constantValue(const AtNode *node, AtString name, uint8_t type, float out[3])
{
    switch (type)
    {
    case AI_TYPE_RGB:
    case AI_TYPE_RGBA:
    {
        const AtRGB c = AiNodeGetRGB(node, name);
        out[0] = c.r, out[1] = c.g, out[2] = c.b;
        return true;
    }
    case AI_TYPE_VECTOR:
    {
        const AtVector v = AiNodeGetVec(node, name);
        out[0] = v.x, out[1] = v.y, out[2] = v.z;
        return true;
    }
    case AI_TYPE_FLOAT:
        out[0] = out[1] = out[2] = AiNodeGetFlt(node, name);
        return true;
    default:
        return false;
    }
}

} // namespace

PrimvarSampler::PrimvarSampler(const Shape &shape, AtString name)
{
    const AtUserParamEntry *entry = AiNodeLookUpUserParameter(shape.dataNode(), name);
    if (!entry)
    {
        return;
    }
    m_category = AiUserParamGetCategory(entry);
    if (m_category == AI_USERDEF_CONSTANT)
    {
        if (constantValue(shape.dataNode(), name, AiUserParamGetType(entry), m_value))
        {
            m_shape = &shape;
            m_constant = true;
        }
        return;
    }
    const AtArray *array = AiNodeGetArray(shape.dataNode(), name);
    if (!array || !(m_channels = sampledChannels(AiArrayGetType(array))))
    {
        return;
    }
    if (m_category == AI_USERDEF_INDEXED)
    {
        const std::string indices = std::string(name.c_str()) + "idxs";
        m_indices = arrayData<uint32_t>(shape.dataNode(), indices.c_str(), AI_TYPE_UINT, m_indexCount);
        if (!m_indices)
        {
            return;
        }
    }
    m_values = static_cast<const float *>(AiArrayMapConst(array));
    m_count = AiArrayGetNumElements(array);
    m_shape = &shape;
}

bool PrimvarSampler::sample(const Hit &hit, float out[3]) const
{
    if (!m_shape)
    {
        return false;
    }
    if (m_constant)
    {
        std::copy(m_value, m_value + 3, out);
        return true;
    }
    Weights weights;
    if (!m_shape->weights(hit, m_category, m_count, weights))
    {
        return false;
    }
    out[0] = out[1] = out[2] = 0.0f;
    for (auto [index, weight] : weights)
    {
        if (m_indices)
        {
            if (index >= m_indexCount)
            {
                return false;
            }
            index = m_indices[index];
        }
        if (index >= m_count)
        {
            return false;
        }
        const float *value = m_values + size_t(index) * m_channels;
        for (int c = 0; c < 3; ++c)
        {
            out[c] += value[std::min(c, m_channels == 4 ? 2 : m_channels - 1)] * weight;
        }
    }
    if (m_channels == 2)
    {
        out[2] = 0.0f;
    }
    return true;
}

} // namespace AiRenderCore
