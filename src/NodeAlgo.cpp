// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/NodeAlgo.h"

#include "Motion.h"
#include "Names.h"

#include "Tovlin/Exception.h"

#include <boost/unordered_map.hpp>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

using namespace TovlinArnold;
using namespace TovlinArnold::NodeAlgo;

namespace
{

// The standard library's ctype<char> facet caches each character's narrow() the first time it is asked: a
// write that messages formatted (boost::format) on several threads at once race on. Filling the cache of the
// global locale's facet when the library is loaded leaves only reads.
[[maybe_unused]] const bool g_narrowCacheFilled = []
{
    const auto &ctype = std::use_facet<std::ctype<char>>(std::locale());
    for (int c = 0; c <= std::numeric_limits<unsigned char>::max(); ++c)
    {
        ctype.narrow(static_cast<char>(c), 0);
    }
    return true;
}();

struct Converters
{
    Converter converter;
    MotionConverter motionConverter;
};

using Registry = boost::unordered_map<Tovlin::TypeId, Converters>;

Registry &registry()
{
    // Created on first use, so that registrations from other modules' load-time initialisers work
    // whatever order the loader runs them in.
    static Registry g_registry;
    return g_registry;
}

const Converters *findConverters(Tovlin::TypeId typeId)
{
    const Registry &r = registry();
    const auto it = r.find(typeId);
    return it == r.end() ? nullptr : &it->second;
}

/// A null object is the caller's mistake: it cannot be asked for its type.
void ensureNotNull(const Tovlin::Object *object, const std::string &nodeName)
{
    if (!object)
    {
        throw Tovlin::Exception("NodeAlgo::convert : the object for \"" + nodeName + "\" is null");
    }
}

void ensureConsistentTypes(const std::vector<const Tovlin::Object *> &samples, const std::string &nodeName)
{
    for (const Tovlin::Object *sample : samples)
    {
        ensureNotNull(sample, nodeName);
    }
    const Tovlin::TypeId firstType = samples.front()->typeId();
    for (size_t i = 1; i < samples.size(); ++i)
    {
        if (samples[i]->typeId() != firstType)
        {
            throw Tovlin::Exception("Inconsistent object types.");
        }
    }
}

std::string nonUniformTimesMessage(const std::vector<float> &times, size_t failingIndex, float expected)
{
    std::ostringstream message;
    message << "Arnold does not support non-uniform motion blocks.\n";
    message << "Invalid motion block: [ " << static_cast<double>(times[0]);
    for (size_t i = 1; i < times.size(); ++i)
    {
        message << ", " << static_cast<double>(times[i]);
    }
    message << " ]\n";
    message << "( sample " << failingIndex << ", with value " << static_cast<double>(times[failingIndex])
            << " does not match " << static_cast<double>(expected) << ")\n";
    return message.str();
}

} // namespace

void Detail::ensureMotionKeyCount(size_t sampleCount, const std::string &context)
{
    if (sampleCount > NodeAlgo::maxMotionSamples)
    {
        throw Tovlin::Exception(context + "Too many motion samples (" + std::to_string(sampleCount) +
                                "): the renderer takes at most " +
                                std::to_string(NodeAlgo::maxMotionSamples) + " motion keys.");
    }
}

void Detail::setMotionRange(AtNode *node, float motionStart, float motionEnd)
{
    AiNodeSetFlt(node, Names::motionStart, motionStart);
    AiNodeSetFlt(node, Names::motionEnd, motionEnd);
}

AtNode *NodeAlgo::convert(const Tovlin::Object *object, const std::string &nodeName, const AtNode *parentNode)
{
    ensureNotNull(object, nodeName);
    const Converters *converters = findConverters(object->typeId());
    if (!converters)
    {
        return nullptr;
    }
    return converters->converter(object, nodeName, parentNode);
}

AtNode *NodeAlgo::convert(const std::vector<const Tovlin::Object *> &samples, float motionStart,
                          float motionEnd, const std::string &nodeName, const AtNode *parentNode)
{
    if (samples.empty())
    {
        return nullptr;
    }
    ensureConsistentTypes(samples, nodeName);
    Detail::ensureMotionKeyCount(samples.size());

    const Converters *converters = findConverters(samples.front()->typeId());
    if (!converters)
    {
        return nullptr;
    }
    if (converters->motionConverter)
    {
        return converters->motionConverter(samples, motionStart, motionEnd, nodeName, parentNode);
    }
    return converters->converter(samples.front(), nodeName, parentNode);
}

void NodeAlgo::registerConverter(Tovlin::TypeId fromType, Converter converter,
                                 MotionConverter motionConverter)
{
    registry().emplace(fromType, Converters{converter, motionConverter});
}

void NodeAlgo::ensureUniformTimeSamples(const std::vector<float> &times)
{
    if (times.empty())
    {
        throw Tovlin::Exception("Motion block times must not be empty");
    }

    // Single precision throughout, each operation rounded on its own statement so that no
    // multiply-add is fused. For one time the step is 0 / 0, a NaN, and both comparisons below are
    // false; a time that is not finite is never uniform.
    const size_t n = times.size();
    const float start = times[0];
    const float step = (times[n - 1] - start) / static_cast<float>(n - 1);
    const float tolerance = 0.01f;
    for (size_t i = 0; i < n; ++i)
    {
        const float offset = static_cast<float>(i) * step;
        const float expected = offset + start;
        const float low = expected - tolerance;
        const float high = expected + tolerance;
        if (!std::isfinite(times[i]) || low > times[i] || times[i] > high)
        {
            throw Tovlin::Exception(nonUniformTimesMessage(times, i, expected));
        }
    }
}
