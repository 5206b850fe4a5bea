// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/InstancingConverter.h"

#include "MessageContexts.h"
#include "Motion.h"

#include "TovlinArnold/NodeAlgo.h"

#include "Tovlin/Exception.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <unordered_map>

using namespace TovlinArnold;

namespace
{

const AtString g_ginstanceArnoldString("ginstance");
const AtString g_nodeArnoldString("node");
const AtString g_inheritXformArnoldString("inherit_xform");

/// The digest of a hash, as the map's key.
struct Key
{
    uint64_t h1;
    uint64_t h2;

    bool operator==(const Key &other) const { return h1 == other.h1 && h2 == other.h2; }
};

struct KeyHash
{
    size_t operator()(const Key &key) const { return size_t(key.h1); }
};

struct MotionRange
{
    float start;
    float end;
};

void ensureNotNull(const Tovlin::Object *object, const std::string &nodeName)
{
    if (!object)
    {
        throw Tovlin::Exception(std::string(Detail::Contexts::instancingConverter) + " : the object for \"" +
                                nodeName + "\" is null");
    }
}

bool isShape(const AtNode *node)
{
    return node && AiNodeEntryGetType(AiNodeGetNodeEntry(node)) == AI_NODE_SHAPE;
}

AtNode *makeInstance(AtNode *shape, const std::string &nodeName, const AtNode *parentNode,
                     const std::optional<MotionRange> &motion)
{
    AtNode *instance = AiNode(nullptr, g_ginstanceArnoldString, AtString(nodeName.c_str()), parentNode);
    if (instance)
    {
        AiNodeSetPtr(instance, g_nodeArnoldString, shape);
        AiNodeSetBool(instance, g_inheritXformArnoldString, false);
        if (motion)
        {
            Detail::setMotionRange(instance, motion->start, motion->end);
        }
    }
    return instance;
}

} // namespace

/// The shapes made so far, by the hash of what they were made from. An entry with a null shape is
/// being made by one thread; threads that find it wait for `changed`.
struct InstancingConverter::Shapes
{
    std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<Key, AtNode *, KeyHash> entries;

    /// The shape made for `key`, after waiting while another thread makes it; null when there is
    /// none, in which case the caller has claimed the key and must release() it.
    AtNode *claimOrWait(const Key &key)
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (true)
        {
            const auto [it, claimed] = entries.try_emplace(key, nullptr);
            if (claimed)
            {
                return nullptr;
            }
            if (it->second)
            {
                return it->second;
            }
            changed.wait(lock);
        }
    }

    /// Ends the claim on `key`: keeps `shape` for it, or forgets the key when `shape` is null.
    void release(const Key &key, AtNode *shape)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (shape)
            {
                entries[key] = shape;
            }
            else
            {
                entries.erase(key);
            }
        }
        changed.notify_all();
    }

    /// An instance of the shape kept for `hash`, or else the node `convert` makes, kept for `hash` when
    /// it is a shape.
    template<typename Convert>
    AtNode *instanceOrConvert(const Tovlin::MurmurHash &hash, const std::string &nodeName,
                              const AtNode *parentNode, const std::optional<MotionRange> &motion,
                              Convert convert)
    {
        const Tovlin::MurmurHash::Digest digest = hash.digest();
        const Key key{digest.h1, digest.h2};
        if (AtNode *shape = claimOrWait(key))
        {
            return makeInstance(shape, nodeName, parentNode, motion);
        }
        AtNode *node = nullptr;
        try
        {
            node = convert();
        }
        catch (...)
        {
            release(key, nullptr);
            throw;
        }
        release(key, isShape(node) ? node : nullptr);
        return node;
    }
};

InstancingConverter::InstancingConverter() : m_shapes(new Shapes) {}

InstancingConverter::~InstancingConverter() = default;

AtNode *InstancingConverter::convert(const Tovlin::Object *object, const std::string &nodeName,
                                     const AtNode *parentNode)
{
    return convert(object, Tovlin::MurmurHash(), nodeName, parentNode);
}

AtNode *InstancingConverter::convert(const Tovlin::Object *object, const Tovlin::MurmurHash &extraHash,
                                     const std::string &nodeName, const AtNode *parentNode)
{
    ensureNotNull(object, nodeName);
    Tovlin::MurmurHash hash;
    hash.append(false);
    object->hash(hash);
    hash.append(extraHash);
    return m_shapes->instanceOrConvert(hash, nodeName, parentNode, std::nullopt,
                                       [&] { return NodeAlgo::convert(object, nodeName, parentNode); });
}

AtNode *InstancingConverter::convert(const std::vector<const Tovlin::Object *> &samples, float motionStart,
                                     float motionEnd, const std::string &nodeName, const AtNode *parentNode)
{
    return convert(samples, motionStart, motionEnd, Tovlin::MurmurHash(), nodeName, parentNode);
}

AtNode *InstancingConverter::convert(const std::vector<const Tovlin::Object *> &samples, float motionStart,
                                     float motionEnd, const Tovlin::MurmurHash &extraHash,
                                     const std::string &nodeName, const AtNode *parentNode)
{
    if (samples.empty())
    {
        return nullptr;
    }
    Tovlin::MurmurHash hash;
    hash.append(true).append(uint64_t(samples.size()));
    for (const Tovlin::Object *sample : samples)
    {
        ensureNotNull(sample, nodeName);
        sample->hash(hash);
    }
    hash.append(motionStart).append(motionEnd).append(extraHash);
    return m_shapes->instanceOrConvert(
        hash, nodeName, parentNode, MotionRange{motionStart, motionEnd},
        [&] { return NodeAlgo::convert(samples, motionStart, motionEnd, nodeName, parentNode); });
}
