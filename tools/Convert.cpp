// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Convert.h"

#include "TovlinArnold/InstancingConverter.h"
#include "TovlinArnold/NodeAlgo.h"
#include "TovlinArnold/ParameterAlgo.h"

#include "Tovlin/Exception.h"
#include "Tovlin/VectorTypedData.h"

#include <boost/format.hpp>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace TovlinArnoldTool;
using namespace TovlinArnold;

namespace
{

// Converts the objects of a HostScene to Arnold nodes on several threads that share one
// InstancingConverter. All objects are hashed first to find which repeat an earlier one; then one
// parallel pass converts the first of each kind and a second pass the repeats. Each object has its
// own slot for messages and for the kind of node made, so the threads need no lock for them. After
// both passes the slots are gathered in scene order, which makes the order of the messages
// independent of thread timing.
const AtString g_matrixArnoldString("matrix");
const AtString g_motionStartArnoldString("motion_start");
const AtString g_motionEndArnoldString("motion_end");
const char *g_context = "convertScene";

/// Collects the messages of one object's conversion, on the thread that converts it.
class ObjectMessageHandler : public Tovlin::MessageHandler
{
public:
    ObjectMessageHandler(const std::string &object, std::vector<ObjectMessage> &messages)
        : m_object(object), m_messages(messages)
    {
    }

    void handle(Level level, const std::string &context, const std::string &message) override
    {
        m_messages.push_back({m_object, level, context, message});
    }

private:
    // Both are references, so the object's name and its message list must outlive the handler.
    const std::string &m_object;
    std::vector<ObjectMessage> &m_messages;
};

/// Writes the world transform as "matrix", an array of matrices with one key per motion sample. The bridge
/// makes such arrays from matrix vector data, one matrix per key.
void writeTransform(AtNode *node, const std::vector<Imath::M44f> &transforms)
{
    // The keys own the matrices, while the samples only point to them, so keys must live until the
    // parameter or array has been made.
    std::vector<Tovlin::M44fVectorDataPtr> keys;
    std::vector<const Tovlin::Data *> samples;
    for (const Imath::M44f &transform : transforms)
    {
        keys.push_back(new Tovlin::M44fVectorData({transform}));
        samples.push_back(keys.back().get());
    }
    if (samples.size() == 1)
    {
        ParameterAlgo::setParameter(node, g_matrixArnoldString, samples.front());
        return;
    }
    AtArray *array = ParameterAlgo::dataToArray(samples, AI_TYPE_MATRIX);
    if (!array)
    {
        throw Tovlin::Exception("Cannot make the motion keys of the transform.");
    }
    AiNodeSetArray(node, g_matrixArnoldString, array);
}

/// What tells apart the nodes of equal objects: their material. An embedded texture is one object of the
/// scene, shared by the materials that use it, so it is told apart by its address.
Tovlin::MurmurHash lookHash(const SceneObject &object)
{
    Tovlin::MurmurHash hash;
    // Whether there is a material is hashed too, so an object without one differs from an object
    // whose material has default values.
    hash.append(bool(object.material));
    if (const std::optional<Material> &m = object.material)
    {
        hash.append(m->diffuse).append(m->diffuseTexture).append(m->textureScale).append(m->textureOffset);
        hash.append(uint64_t(reinterpret_cast<uintptr_t>(m->embeddedTexture.get())));
    }
    return hash;
}

// A single sample is converted as a still shape unless exactly one time comes with it; several
// times then describe only the motion of the transform. Otherwise each sample needs its own time.
AtNode *convertSamples(const SceneObject &object, InstancingConverter &converter)
{
    if (object.samples.size() == 1 && object.sampleTimes.size() != 1)
    {
        return converter.convert(object.samples.front().get(), lookHash(object), object.name, nullptr);
    }
    if (object.sampleTimes.size() != object.samples.size())
    {
        throw Tovlin::Exception(
            boost::str(boost::format("%i sample times were given for %i motion samples.") %
                       object.sampleTimes.size() % object.samples.size()));
    }
    // Only the first and last times are passed to the converter, so the spacing of those between
    // is checked here.
    NodeAlgo::ensureUniformTimeSamples(object.sampleTimes);
    std::vector<const Tovlin::Object *> samples;
    for (const Tovlin::ConstObjectPtr &sample : object.samples)
    {
        samples.push_back(sample.get());
    }
    return converter.convert(samples, object.sampleTimes.front(), object.sampleTimes.back(), lookHash(object),
                             object.name, nullptr);
}

/// Converts one object; the node made, or null.
AtNode *convertObject(const SceneObject &object, InstancingConverter &converter)
{
    // One transform suits any number of keys. Several must match the times, or the samples when no
    // times are given: 1 sample with 3 times takes 3 transforms, but 3 samples with 2 transforms
    // are refused.
    const size_t keys = object.sampleTimes.empty() ? object.samples.size() : object.sampleTimes.size();
    if (object.transforms.size() > 1 && object.transforms.size() != keys)
    {
        throw Tovlin::Exception(boost::str(boost::format("%i transforms were given for %i motion samples.") %
                                           object.transforms.size() % keys));
    }
    AtNode *node = convertSamples(object, converter);
    if (!node)
    {
        const char *type = object.samples.empty() ? "(no samples)" : object.samples.front()->typeName();
        Tovlin::msg(Tovlin::Msg::Error, g_context,
                    boost::format("No node was made from the object of type \"%s\".") % type);
        return nullptr;
    }
    if (!object.transforms.empty())
    {
        writeTransform(node, object.transforms);
    }
    // A still shape that moves with its transform: the keys span the sample times.
    if (object.transforms.size() > 1 && object.samples.size() == 1)
    {
        // The times cannot be empty here: with one sample and no times, the check above has
        // refused more than one transform. convertSamples took the still path, which passes no
        // times on, so the range is set here.
        NodeAlgo::ensureUniformTimeSamples(object.sampleTimes);
        AiNodeSetFlt(node, g_motionStartArnoldString, object.sampleTimes.front());
        AiNodeSetFlt(node, g_motionEndArnoldString, object.sampleTimes.back());
    }
    return node;
}

// None is also the starting value in convertScene, so an object whose conversion throws keeps it.
enum class NodeKind : char
{
    None,
    Shape,
    Instance,
    Other,
};

NodeKind kindOf(const AtNode *node)
{
    if (!node)
    {
        return NodeKind::None;
    }
    const AtNodeEntry *entry = AiNodeGetNodeEntry(node);
    // A ginstance is itself of Arnold's shape type, so its name is tested first; otherwise
    // instances would count as shapes.
    if (std::strcmp(AiNodeEntryGetName(entry), "ginstance") == 0)
    {
        return NodeKind::Instance;
    }
    return AiNodeEntryGetType(entry) == AI_NODE_SHAPE ? NodeKind::Shape : NodeKind::Other;
}

/// Calls `body(i)` for every i in [0, count) on the calling thread and up to `threads` - 1 others.
void parallelFor(size_t count, size_t threads, const std::function<void(size_t)> &body)
{
    // The shared counter hands out each index once, and a thread takes another as soon as it is
    // free, so a few slow objects do not hold up the rest.
    std::atomic<size_t> next(0);
    const auto work = [&]
    {
        for (size_t i; (i = next++) < count;)
        {
            body(i);
        }
    };
    std::vector<std::thread> helpers;
    // Counting from 1 leaves a share for the calling thread: 3 items and 8 threads start 2
    // helpers. With one item or one thread there are none.
    for (size_t t = 1; t < std::min(threads, count); ++t)
    {
        helpers.emplace_back(work);
    }
    work();
    for (std::thread &helper : helpers)
    {
        // The helpers use this function's locals by reference, so it must not return before they
        // end. convertScene also relies on this to separate its passes.
        helper.join();
    }
}

/// For each object, true when no object before it has the same samples, times and look: the objects that
/// become shapes.
std::vector<char> firstOfTheirKind(const HostScene &scene, size_t threads)
{
    const size_t count = scene.objects.size();
    std::vector<Tovlin::MurmurHash> hashes(count);
    parallelFor(count, threads,
                [&](size_t i)
                {
                    const SceneObject &object = scene.objects[i];
                    for (const Tovlin::ConstObjectPtr &sample : object.samples)
                    {
                        hashes[i].append(bool(sample));
                        if (sample)
                        {
                            sample->hash(hashes[i]);
                        }
                    }
                    hashes[i].append(object.sampleTimes).append(lookHash(object));
                });
    std::vector<char> first(count);
    std::unordered_set<std::string> seen;
    // This runs on one thread and in scene order, so the lowest index of each kind is marked:
    // hashes A, B, A give 1, 1, 0.
    for (size_t i = 0; i < count; ++i)
    {
        first[i] = seen.insert(hashes[i].toString()).second;
    }
    return first;
}

} // namespace

size_t TovlinArnoldTool::availableThreads()
{
    // The affinity mask counts the CPUs this process may use, which can be fewer than the machine
    // has. The fallback may report 0, hence the minimum of 1.
    cpu_set_t set;
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? size_t(CPU_COUNT(&set))
                                                        : std::max(1u, std::thread::hardware_concurrency());
}

ConversionResult TovlinArnoldTool::convertScene(const HostScene &scene, const Progress &progress,
                                                size_t threads)
{
    const size_t count = scene.objects.size();
    std::vector<std::vector<ObjectMessage>> messages(count);
    std::vector<NodeKind> made(count, NodeKind::None);
    std::atomic<size_t> done(0);
    const size_t threadCount = threads ? threads : availableThreads();
    InstancingConverter converter;
    const std::vector<char> first = firstOfTheirKind(scene, threadCount);

    // Both passes visit every index and skip the other pass's objects, so each object is converted
    // once. The second starts after the first has been joined, so a repeat comes after the object
    // it equals.
    for (const bool shapes : {true, false})
    {
        parallelFor(count, threadCount,
                    [&](size_t i)
                    {
                        if (bool(first[i]) != shapes)
                        {
                            return;
                        }
                        const SceneObject &object = scene.objects[i];
                        // Handler and scope stand outside the try block, so the error reported in
                        // the catch is also collected for this object.
                        ObjectMessageHandler handler(object.name, messages[i]);
                        const Tovlin::MessageHandler::Scope scope(&handler);
                        // An exception leaving a helper thread would end the program; caught here,
                        // it costs only this object.
                        try
                        {
                            made[i] = kindOf(convertObject(object, converter));
                        }
                        catch (const std::exception &e)
                        {
                            Tovlin::msg(Tovlin::Msg::Error, g_context, e.what());
                        }
                        if (progress)
                        {
                            // Called from several threads, possibly at once and with counts out of
                            // order, so the callback must allow for that. Failed objects count as
                            // done too.
                            progress(++done, count);
                        }
                    });
    }

    ConversionResult result;
    for (size_t i = 0; i < count; ++i)
    {
        // Nodes of other kinds count here as well, so nodes can exceed shapes plus instances.
        result.nodes += made[i] != NodeKind::None;
        result.shapes += made[i] == NodeKind::Shape;
        result.instances += made[i] == NodeKind::Instance;
        result.messages.insert(result.messages.end(), messages[i].begin(), messages[i].end());
    }
    return result;
}
