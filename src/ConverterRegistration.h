// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/NodeAlgo.h"

#include <string>
#include <vector>

namespace TovlinArnold::Detail
{

/// Registers a converter module's typed convert functions with NodeAlgo while the library loads.
/// Each module defines one object of this type, for its own object type `T`:
///
///     const ConverterRegistration<MeshPrimitive, MeshAlgo::convert, MeshAlgo::convert> g_registration;
///
/// The registry only dispatches objects whose type id is `T`'s, so the casts below are exact.
template<typename T, AtNode *(*Convert)(const T *, const std::string &, const AtNode *),
         AtNode *(*ConvertSamples)(const std::vector<const T *> &, float, float, const std::string &,
                                   const AtNode *)>
struct ConverterRegistration
{
    ConverterRegistration() { NodeAlgo::registerConverter(T::staticTypeId(), &convert, &convertSamples); }

    static AtNode *convert(const Tovlin::Object *object, const std::string &nodeName,
                           const AtNode *parentNode)
    {
        return Convert(static_cast<const T *>(object), nodeName, parentNode);
    }

    static AtNode *convertSamples(const std::vector<const Tovlin::Object *> &samples, float motionStart,
                                  float motionEnd, const std::string &nodeName, const AtNode *parentNode)
    {
        std::vector<const T *> typedSamples;
        typedSamples.reserve(samples.size());
        for (const Tovlin::Object *sample : samples)
        {
            typedSamples.push_back(static_cast<const T *>(sample));
        }
        return ConvertSamples(typedSamples, motionStart, motionEnd, nodeName, parentNode);
    }
};

} // namespace TovlinArnold::Detail
