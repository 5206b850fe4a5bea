// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Animation.h"

#include "Tovlin/MessageHandler.h"

#include <assimp/commonMetaData.h>

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

using namespace TovlinArnoldTool;

namespace
{

// Evaluates one animation of an Assimp scene at the sample times of a frame and gives world
// matrices and deformed mesh points. Option values fill a request, which sampling() resolves
// against a scene into frames, ticks and motion times. A SceneAnimation then indexes the channels
// by node name and works out the world matrices in its constructor, and the later queries read
// those maps. A mesh pose takes its morph targets first and its bones after. Lists per sample
// shrink to one entry when nothing moves, so they are read through atSample(), which takes either
// length.
const char *g_context = "HostScene";
// The renderer's arrays count their keys in a byte.
const int g_maxMotionSamples = 255;
// The summary lists this many sample frames at most, and gives the range of more.
const size_t g_listedFrames = 3;
// Used when neither the request nor an FBX file gives a rate.
const double g_defaultFps = 24.0;
// The FBX importer counts its keys in frames of the rate the file states, which it gives as the
// animation's ticks per second.
const char *g_fbxFormat = "Autodesk FBX Importer";

/// Where a time falls among sorted keys: the keys before and after it, and how far between them.
struct Bracket
{
    unsigned before;
    unsigned after;
    double factor;
};

// Needs at least one key, sorted by time, since callers read the keys it names. With keys at 0, 10
// and 20, tick 15 gives keys 1 and 2 with factor 0.5; tick 10 falls exactly on key 1 and gives
// keys 1 and 2 with factor 0.
template<typename Key>
Bracket bracket(const Key *keys, unsigned count, double ticks)
{
    const Key *next =
        std::upper_bound(keys, keys + count, ticks, [](double t, const Key &key) { return t < key.mTime; });
    if (next == keys)
    {
        return {0, 0, 0.0};
    }
    const auto after = static_cast<unsigned>(next - keys);
    // At or past the last key both ends are that key, so `after` never indexes beyond the array.
    if (after == count)
    {
        return {count - 1, count - 1, 0.0};
    }
    const double span = keys[after].mTime - keys[after - 1].mTime;
    // On sorted keys the span is above zero, because the earlier key is not after `ticks` and the
    // later one is. The test keeps the division from a zero or negative span should the keys be
    // out of order.
    return {after - 1, after, span > 0 ? (ticks - keys[after - 1].mTime) / span : 1.0};
}

// The two overloads let keyedValue() serve vectors and rotations alike. A factor outside 0 to 1
// extrapolates, which the linear state relies on.
aiVector3D blend(const aiVector3D &a, const aiVector3D &b, double factor)
{
    return a + (b - a) * static_cast<float>(factor);
}

// Brought back to unit length so that the matrix built from it rotates without adding scale.
aiQuaternion blend(const aiQuaternion &a, const aiQuaternion &b, double factor)
{
    aiQuaternion result;
    aiQuaternion::Interpolate(result, a, b, static_cast<float>(factor));
    return result.Normalize();
}

// fmod keeps the sign of its first argument: -3 with period 10 gives -3, which becomes 7. The
// period must not be zero.
double positiveRemainder(double value, double period)
{
    const double remainder = std::fmod(value, period);
    return remainder < 0 ? remainder + period : remainder;
}

/// The value of a channel's keys at `ticks`: interpolated between keys, and as the pre- or post-state says
/// before the first key or after the last; `rest` (the node's own value) without keys. The default state
/// holds the nearest key, as constant does: importers leave it where their format holds the animation's ends
/// (glTF, FBX, Collada), and the node's own value there would make the first and last frames jump.
template<typename Key, typename Value>
Value keyedValue(const Key *keys, unsigned count, double ticks, aiAnimBehaviour pre, aiAnimBehaviour post,
                 const Value &rest)
{
    if (!keys || !count)
    {
        return rest;
    }
    const double first = keys[0].mTime;
    const double last = keys[count - 1].mTime;
    if (ticks < first || ticks > last)
    {
        const bool before = ticks < first;
        switch (before ? pre : post)
        {
        case aiAnimBehaviour_LINEAR:
        {
            // Extends the line through the two keys nearest that end. With keys at 10 and 20
            // holding 0 and 5, tick 5 gives factor -0.5 and so -2.5. A single key serves as both
            // `a` and `b`.
            const Key &a = keys[before || count < 2 ? 0 : count - 2];
            const Key &b = keys[before ? std::min(1u, count - 1) : count - 1];
            const double span = b.mTime - a.mTime;
            // A zero span, as with a single key, has no slope, so the end key's value is held.
            return span > 0 ? blend(a.mValue, b.mValue, (ticks - a.mTime) / span) : (before ? a : b).mValue;
        }
        case aiAnimBehaviour_REPEAT:
            // Wraps the time into the keyed range and leaves the switch to interpolate there. With
            // keys from 10 to 30, tick 35 becomes 15 and tick 5 becomes 25. A range of zero length
            // would be an invalid period for fmod, so it maps to the first key.
            ticks = last > first ? first + positiveRemainder(ticks - first, last - first) : first;
            break;
        default:
            return before ? keys[0].mValue : keys[count - 1].mValue;
        }
    }
    const Bracket at = bracket(keys, count, ticks);
    return blend(keys[at.before].mValue, keys[at.after].mValue, at.factor);
}

/// Keeps one value when all are equal.
template<typename T>
std::vector<T> collapsed(std::vector<T> values)
{
    // An empty list passes the test without front() being called, and stays empty. The comparison
    // is exact, so values that differ only by rounding are all kept.
    if (std::all_of(values.begin(), values.end(), [&](const T &v) { return v == values.front(); }))
    {
        values.resize(std::min<size_t>(values.size(), 1));
    }
    return values;
}

/// The value for sample `i` of values given once or per sample.
template<typename T>
const T &atSample(const std::vector<T> &values, size_t i)
{
    // Clamping the index lets a collapsed list answer for every sample. The list must not be
    // empty, or size() - 1 would wrap round.
    return values[std::min(i, values.size() - 1)];
}

// The earliest time over all node and morph channels, in ticks. Only the first key of each track
// is looked at, which relies on the keys being sorted.
double firstKey(const aiAnimation &animation)
{
    double first = HUGE_VAL;
    for (unsigned i = 0; animation.mChannels && i < animation.mNumChannels; ++i)
    {
        const aiNodeAnim *channel = animation.mChannels[i];
        if (!channel)
        {
            continue;
        }
        if (channel->mPositionKeys && channel->mNumPositionKeys)
        {
            first = std::min(first, channel->mPositionKeys[0].mTime);
        }
        if (channel->mRotationKeys && channel->mNumRotationKeys)
        {
            first = std::min(first, channel->mRotationKeys[0].mTime);
        }
        if (channel->mScalingKeys && channel->mNumScalingKeys)
        {
            first = std::min(first, channel->mScalingKeys[0].mTime);
        }
    }
    for (unsigned i = 0; animation.mMorphMeshChannels && i < animation.mNumMorphMeshChannels; ++i)
    {
        const aiMeshMorphAnim *channel = animation.mMorphMeshChannels[i];
        if (channel && channel->mKeys && channel->mNumKeys)
        {
            first = std::min(first, channel->mKeys[0].mTime);
        }
    }
    // Without any key `first` is still infinite, and the animation is taken to start at tick 0.
    return std::isfinite(first) ? first : 0.0;
}

std::string sourceFormat(const aiScene &scene)
{
    aiString format;
    return scene.mMetaData && scene.mMetaData->Get(AI_METADATA_SOURCE_FORMAT, format) ? format.C_Str() : "";
}

/// The animation `choice` names (a name, else an index), the first for an empty choice; null when the scene
/// has none of that name or index.
const aiAnimation *chosenAnimation(const aiScene &scene, const std::string &choice, unsigned &index)
{
    const unsigned count = scene.mAnimations ? scene.mNumAnimations : 0;
    // Names are tried before indices, so an animation called "2" wins over the one at index 2. An
    // empty choice stops at the first entry that is not null.
    for (index = 0; index < count; ++index)
    {
        if (scene.mAnimations[index] && (choice.empty() || choice == scene.mAnimations[index]->mName.C_Str()))
        {
            return scene.mAnimations[index];
        }
    }
    const bool digits = !choice.empty() && std::all_of(choice.begin(), choice.end(), ::isdigit);
    // Nine digits at most keep std::stoul within range; a longer number counts as no match instead
    // of throwing.
    if (digits && choice.size() < 10 && std::stoul(choice) < count)
    {
        index = static_cast<unsigned>(std::stoul(choice));
        return scene.mAnimations[index];
    }
    return nullptr;
}

std::string animationName(const aiAnimation &animation, unsigned index)
{
    // The quotes tell a name from a bare index in the summary.
    return animation.mName.length ? "\"" + std::string(animation.mName.C_Str()) + "\""
                                  : std::to_string(index);
}

std::string meshName(const aiMesh &mesh, const aiNode &node)
{
    return mesh.mName.length ? mesh.mName.C_Str() : node.mName.C_Str();
}

/// The weight of each morph target in one key.
std::vector<float> keyWeights(const aiMeshMorphKey &key, unsigned targets)
{
    // Targets the key does not list keep weight 0, and one listed twice takes its last weight. For
    // three targets, a key listing targets 2 and 0 with weights 0.5 and 1 gives 1, 0, 0.5.
    std::vector<float> weights(targets, 0.0f);
    for (unsigned i = 0; key.mValues && key.mWeights && i < key.mNumValuesAndWeights; ++i)
    {
        if (key.mValues[i] < targets)
        {
            weights[key.mValues[i]] = static_cast<float>(key.mWeights[i]);
        }
    }
    return weights;
}

/// The morph-target weights of a channel at `ticks`: linear between keys, held outside them.
std::vector<float> channelWeights(const aiMeshMorphAnim &channel, unsigned targets, double ticks)
{
    // The constructor stores only morph channels that have keys, so there is a key to read here.
    const Bracket at = bracket(channel.mKeys, channel.mNumKeys, ticks);
    const std::vector<float> before = keyWeights(channel.mKeys[at.before], targets);
    const std::vector<float> after = keyWeights(channel.mKeys[at.after], targets);
    std::vector<float> result(targets);
    for (unsigned i = 0; i < targets; ++i)
    {
        result[i] = before[i] + (after[i] - before[i]) * static_cast<float>(at.factor);
    }
    return result;
}

/// The morph targets that can blend into the mesh: those of its vertex count, with positions.
std::vector<unsigned> usableTargets(const aiMesh &mesh, const aiNode &node, const std::string &path)
{
    // Holds indices into mAnimMeshes, not a packed list, because the weights are looked up by the
    // same index.
    std::vector<unsigned> result;
    for (unsigned i = 0; mesh.mAnimMeshes && i < mesh.mNumAnimMeshes; ++i)
    {
        const aiAnimMesh *target = mesh.mAnimMeshes[i];
        if (target && target->mVertices && target->mNumVertices == mesh.mNumVertices)
        {
            result.push_back(i);
            continue;
        }
        Tovlin::msg(Tovlin::Msg::Warning, g_context,
                    boost::format("Leaving out morph target %i of mesh \"%s\" of \"%s\": it does not give "
                                  "positions for the mesh's %i vertices") %
                        i % meshName(mesh, node) % path % mesh.mNumVertices);
    }
    return result;
}

Imath::V3f toImathVector(const aiVector3D &v)
{
    return Imath::V3f(v.x, v.y, v.z);
}

/// The mesh's positions and normals with its morph targets blended in: each target adds its weight times
/// its difference from the mesh.
MeshPose morphed(const aiMesh &mesh, const std::vector<unsigned> &targets, const std::vector<float> &weights)
{
    MeshPose pose;
    const bool normals = mesh.mNormals != nullptr;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v)
    {
        pose.positions.push_back(toImathVector(mesh.mVertices[v]));
        if (normals)
        {
            pose.normals.push_back(toImathVector(mesh.mNormals[v]));
        }
    }
    for (unsigned t : targets)
    {
        const aiAnimMesh &target = *mesh.mAnimMeshes[t];
        // Targets past the end of the weights count as weight 0, and the loop below then skips
        // them.
        const float weight = t < weights.size() ? weights[t] : 0.0f;
        for (unsigned v = 0; weight != 0 && v < mesh.mNumVertices; ++v)
        {
            // The difference is taken from the mesh's own vertex, not from the pose so far, so the
            // order of the targets does not matter. A vertex at x = 1 with targets at 3 and 2 and
            // weights 0.5 and 1 ends at 1 + 0.5 * 2 + 1 * 1 = 3.
            pose.positions[v] += weight * toImathVector(target.mVertices[v] - mesh.mVertices[v]);
            if (normals && target.mNormals)
            {
                pose.normals[v] += weight * toImathVector(target.mNormals[v] - mesh.mNormals[v]);
            }
        }
    }
    // Adding weighted differences changes the length of the normals, so they are made unit vectors
    // again.
    for (Imath::V3f &n : pose.normals)
    {
        n.normalize();
    }
    return pose;
}

/// One bone's part in a vertex's pose.
struct Influence
{
    unsigned bone;
    float weight;
};

/// The bones that move each vertex; weights of vertices the mesh does not have are left out with a warning.
std::vector<std::vector<Influence>> influences(const aiMesh &mesh, const aiNode &node,
                                               const std::string &path)
{
    // One list for each vertex, empty where no bone acts, so skin() can index it by vertex.
    std::vector<std::vector<Influence>> result(mesh.mNumVertices);
    unsigned leftOut = 0;
    for (unsigned b = 0; b < mesh.mNumBones; ++b)
    {
        // Bones are read without a null check: meshPoses() calls this only after boneMatrices()
        // gave matrices, which it does only when every bone exists and has a node.
        const aiBone &bone = *mesh.mBones[b];
        for (unsigned w = 0; bone.mWeights && w < bone.mNumWeights; ++w)
        {
            const aiVertexWeight &weight = bone.mWeights[w];
            if (weight.mVertexId < mesh.mNumVertices)
            {
                // `b` is also the position of the bone's matrix in each set from boneMatrices(),
                // so both must count the bones alike.
                result[weight.mVertexId].push_back({b, weight.mWeight});
            }
            else
            {
                ++leftOut;
            }
        }
    }
    if (leftOut)
    {
        Tovlin::msg(
            Tovlin::Msg::Warning, g_context,
            boost::format("Leaving out %i bone weights of mesh \"%s\" of \"%s\" that refer to vertices "
                          "the mesh does not have") %
                leftOut % meshName(mesh, node) % path);
    }
    return result;
}

/// A normal moved by `m`, through its inverse transpose: the rows of the cofactor matrix are the cross
/// products of the other two rows, which give that transpose times the determinant, whose sign is kept.
Imath::V3f normalTransformed(const Imath::V3f &n, const Imath::M44f &m)
{
    const Imath::V3f r0(m[0][0], m[0][1], m[0][2]);
    const Imath::V3f r1(m[1][0], m[1][1], m[1][2]);
    const Imath::V3f r2(m[2][0], m[2][1], m[2][2]);
    const Imath::V3f c0 = r1.cross(r2);
    // Scaling x by 2 gives cross products (1,0,0), (0,2,0) and (0,0,2), so the normal (1,1,0)
    // turns into (1,2,0) before it is normalised. This matches the inverse transpose up to length,
    // without dividing by a determinant that may be zero.
    const Imath::V3f normal = n.x * c0 + n.y * r2.cross(r0) + n.z * r0.cross(r1);
    // `r0.dot(c0)` is the determinant. A mirroring matrix makes it negative, and the flip undoes
    // the sign it brought into the cross products.
    return (r0.dot(c0) < 0 ? -normal : normal).normalized();
}

/// Moves each vertex by the blend of its bones' matrices, normalised by its total weight; normals by the
/// blend's inverse transpose. Vertices without weights stay where they are.
void skin(MeshPose &pose, const std::vector<std::vector<Influence>> &influences,
          const std::vector<Imath::M44f> &bones)
{
    for (size_t v = 0; v < pose.positions.size(); ++v)
    {
        // Starts from all zeros because a default Imath matrix is the identity, which would add
        // itself to the sum.
        Imath::M44f blend(0.0f);
        float total = 0.0f;
        for (const Influence &influence : influences[v])
        {
            blend += bones[influence.bone] * influence.weight;
            total += influence.weight;
        }
        // Written as a negation so that a NaN total is skipped too, along with zero and negative
        // ones.
        if (!(total > 0.0f))
        {
            continue;
        }
        // Weights 0.5 and 0.3 sum to 0.8, so the bones count as 0.625 and 0.375.
        blend *= 1.0f / total;
        pose.positions[v] = pose.positions[v] * blend;
        if (v < pose.normals.size())
        {
            pose.normals[v] = normalTransformed(pose.normals[v], blend);
        }
    }
}

/// A frame to the thousandth, without trailing zeros: keys in ticks seldom fall exactly on a frame.
std::string frameText(double frame)
{
    std::string text = boost::str(boost::format("%.3f") % frame);
    // There are always three decimals, so the search stops at the point at the latest and zeros of
    // the whole part survive: "100.000" becomes "100." and then "100", "12.500" becomes "12.5".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
    {
        text.pop_back();
    }
    // A tiny negative frame such as -0.0001 prints as "-0.000" and is cut down to "-0".
    return text == "-0" ? "0" : text;
}

/// The finite number `text` is; nothing for any other text.
std::optional<double> number(const std::string &text)
{
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod alone would skip leading spaces, stop quietly at trailing text, read empty text as 0
    // and accept "inf" and "nan"; each of these is refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end || !std::isfinite(value))
    {
        return std::nullopt;
    }
    return value;
}

double numberFor(const std::string &option, const std::string &text)
{
    const std::optional<double> value = number(text);
    if (!value)
    {
        throw std::invalid_argument(option + " needs a number, not \"" + text + "\"");
    }
    return *value;
}

} // namespace

// Keep these names in step with applyAnimationOption(), which does nothing, and does not throw,
// for an option it does not know.
bool TovlinArnoldTool::isAnimationOption(const std::string &option)
{
    return option == "--frame" || option == "--fps" || option == "--shutter" ||
           option == "--motion-samples" || option == "--animation";
}

void TovlinArnoldTool::applyAnimationOption(const std::string &option, const std::string &value,
                                            AnimationRequest &request)
{
    if (option == "--frame")
    {
        request.frame = numberFor(option, value);
    }
    else if (option == "--fps")
    {
        request.fps = numberFor(option, value);
        // sampling() divides by this rate, so zero must not get through.
        if (!(*request.fps > 0))
        {
            throw std::invalid_argument("--fps needs a positive number, not \"" + value + "\"");
        }
    }
    else if (option == "--shutter")
    {
        // Without a comma the whole text is read as the opening and the closing stays empty, which
        // is refused. A second comma lands in the closing's text, which then is not a number.
        const size_t comma = value.find(',');
        const std::optional<double> open = number(value.substr(0, comma));
        const std::optional<double> close =
            comma == std::string::npos ? std::nullopt : number(value.substr(comma + 1));
        if (!open || !close || *open > *close)
        {
            throw std::invalid_argument(
                "--shutter needs OPEN,CLOSE, two numbers of frames with OPEN not after "
                "CLOSE, not \"" +
                value + "\"");
        }
        // Set only once both numbers have passed, so a refused value leaves the shutter as it was.
        request.shutterOpen = *open;
        request.shutterClose = *close;
    }
    else if (option == "--motion-samples")
    {
        char *end = nullptr;
        const long samples = std::strtol(value.c_str(), &end, 10);
        // The first character must be a digit because strtol also takes spaces and signs. A number
        // too large for it comes back as the largest long, which the upper limit refuses.
        if (value.empty() || *end || !std::isdigit(static_cast<unsigned char>(value[0])) || samples < 1 ||
            samples > g_maxMotionSamples)
        {
            throw std::invalid_argument("--motion-samples needs a whole number from 1 to " +
                                        std::to_string(g_maxMotionSamples) + ", not \"" + value + "\"");
        }
        request.motionSamples = static_cast<int>(samples);
    }
    else if (option == "--animation")
    {
        // Any text is taken here; it is matched against a scene's animations in sampling().
        request.animation = value;
    }
}

Imath::M44f TovlinArnoldTool::toImath(const aiMatrix4x4 &m)
{
    // Imath takes its elements row by row, so passing Assimp's columns transposes the matrix and
    // puts the translation in the last row. Products of the results therefore apply from left to
    // right.
    return Imath::M44f(m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3, m.b3, m.c3, m.d3, m.a4, m.b4,
                       m.c4, m.d4);
}

Sampling TovlinArnoldTool::sampling(const aiScene &scene, const AnimationRequest &request,
                                    const std::string &path)
{
    Sampling result;
    unsigned index = 0;
    result.animation = chosenAnimation(scene, request.animation, index);
    // A scene without animations is no problem unless one was asked for, so an empty choice gives
    // no warning.
    if (!result.animation && !request.animation.empty())
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_context,
                    boost::format("\"%s\" has no animation %s: sampled without animation") % path %
                        request.animation);
    }
    const double ticksPerSecond = result.animation ? result.animation->mTicksPerSecond : 0.0;
    const bool fbx = sourceFormat(scene) == g_fbxFormat && ticksPerSecond > 0;
    // The requested rate comes first, then the FBX file's, then the default. At 48 ticks per
    // second and 24 frames per second a frame is 2 ticks, so frame 10 is tick 20. An FBX file at
    // its own rate has one tick per frame.
    result.fps = request.fps ? *request.fps : fbx ? ticksPerSecond : g_defaultFps;
    // Frames to ticks and back; keys without ticks per second count frames.
    const double ticksPerFrame = ticksPerSecond > 0 ? ticksPerSecond / result.fps : 1.0;
    double frame = request.frame ? *request.frame : 0.0;
    if (result.animation)
    {
        result.animationName = animationName(*result.animation, index);
        // The first key is in ticks and has to be divided back into frames: at 2 ticks per frame,
        // a key at tick 20 starts at frame 10.
        frame = request.frame ? *request.frame : firstKey(*result.animation) / ticksPerFrame;
    }
    // Two samples are the fewest that can show movement; without an animation, one says it all.
    const int samples = request.motionSamples ? *request.motionSamples : result.animation ? 2 : 1;
    for (int i = 0; i < samples; ++i)
    {
        // Three samples over -0.25 to 0.25 give -0.25, 0 and 0.25. A single sample stays on the
        // frame itself, which also avoids dividing by samples - 1 = 0.
        const double offset =
            samples == 1
                ? 0.0
                : request.shutterOpen + (request.shutterClose - request.shutterOpen) * i / (samples - 1);
        result.frames.push_back(frame + offset);
        result.ticks.push_back((frame + offset) * ticksPerFrame);
        if (samples > 1)
        {
            result.times.push_back(static_cast<float>(offset));
        }
    }
    return result;
}

std::string TovlinArnoldTool::describeSampling(const Sampling &sampling)
{
    if (!sampling.animation)
    {
        return "";
    }
    const std::string name = "animation " + sampling.animationName;
    if (sampling.frames.size() > g_listedFrames)
    {
        return boost::str(boost::format("%s at %i frames from %s to %s") % name % sampling.frames.size() %
                          frameText(sampling.frames.front()) % frameText(sampling.frames.back()));
    }
    std::string frames;
    for (size_t i = 0; i < sampling.frames.size(); ++i)
    {
        const bool last = i + 1 == sampling.frames.size();
        // Three frames read as "1, 2 and 3", two as "1 and 2".
        frames += (i == 0 ? "" : last ? " and " : ", ") + frameText(sampling.frames[i]);
    }
    return name + " at frame" + (sampling.frames.size() == 1 ? " " : "s ") + frames;
}

// `path` is kept by reference like the scene and the sampling, so it must live as long as this
// object; a temporary string would leave m_path dangling.
SceneAnimation::SceneAnimation(const aiScene &scene, const Sampling &sampling, const std::string &path)
    : m_scene(scene), m_sampling(sampling), m_path(path)
{
    const aiAnimation *animation = sampling.animation;
    for (unsigned i = 0; animation && animation->mChannels && i < animation->mNumChannels; ++i)
    {
        if (const aiNodeAnim *channel = animation->mChannels[i])
        {
            // emplace keeps the first channel when several name the same node.
            m_channels.emplace(channel->mNodeName.C_Str(), channel);
        }
    }
    for (unsigned i = 0; animation && animation->mMorphMeshChannels && i < animation->mNumMorphMeshChannels;
         ++i)
    {
        const aiMeshMorphAnim *channel = animation->mMorphMeshChannels[i];
        // A channel without keys is left out, so its mesh falls back to the targets' own weights.
        if (channel && channel->mKeys && channel->mNumKeys)
        {
            m_morphChannels.emplace(channel->mName.C_Str(), channel);
        }
    }
    // Comes last because it reads m_channels through localTransforms().
    addWorldTransforms();
}

std::vector<Imath::M44f> SceneAnimation::localTransforms(const aiNode &node) const
{
    const auto found = m_channels.find(node.mName.C_Str());
    if (found == m_channels.end())
    {
        return {toImath(node.mTransformation)};
    }
    const aiNodeAnim &channel = *found->second;
    aiVector3D restScaling;
    aiQuaternion restRotation;
    aiVector3D restPosition;
    // The node's own parts stand in for tracks without keys: a channel with rotation keys only
    // keeps the node's position and scaling.
    node.mTransformation.Decompose(restScaling, restRotation, restPosition);
    std::vector<Imath::M44f> result;
    for (double ticks : m_sampling.ticks)
    {
        const aiVector3D position = keyedValue(channel.mPositionKeys, channel.mNumPositionKeys, ticks,
                                               channel.mPreState, channel.mPostState, restPosition);
        const aiQuaternion rotation = keyedValue(channel.mRotationKeys, channel.mNumRotationKeys, ticks,
                                                 channel.mPreState, channel.mPostState, restRotation);
        const aiVector3D scaling = keyedValue(channel.mScalingKeys, channel.mNumScalingKeys, ticks,
                                              channel.mPreState, channel.mPostState, restScaling);
        result.push_back(toImath(aiMatrix4x4(scaling, rotation, position)));
    }
    return collapsed(std::move(result));
}

void SceneAnimation::addWorldTransforms()
{
    // Depth first, children in order, as the host scene walks the graph; a node met twice keeps its first
    // place.
    std::vector<std::pair<const aiNode *, const aiNode *>> stack{{m_scene.mRootNode, nullptr}};
    while (!stack.empty())
    {
        const auto [node, parent] = stack.back();
        stack.pop_back();
        // The check on m_worlds also ends the walk if the graph loops back on itself.
        if (!node || m_worlds.count(node))
        {
            continue;
        }
        const std::vector<Imath::M44f> local = localTransforms(*node);
        // A parent's matrices are stored before its children are pushed, so at() finds them. The
        // root gets the identity as its parent.
        const std::vector<Imath::M44f> parentWorld =
            parent ? m_worlds.at(parent) : std::vector<Imath::M44f>{Imath::M44f()};
        std::vector<Imath::M44f> world;
        // Each list has one entry or one per sample, so a still node under a parent with two
        // samples gets two matrices.
        for (size_t i = 0; i < std::max(local.size(), parentWorld.size()); ++i)
        {
            // Local stands on the left because Imath's row vectors meet the leftmost matrix first.
            world.push_back(atSample(local, i) * atSample(parentWorld, i));
        }
        m_worlds.emplace(node, collapsed(std::move(world)));
        // Bones find their nodes through this map; of several nodes with the same name, the first
        // one visited is kept.
        m_nodesByName.emplace(node->mName.C_Str(), node);
        // Pushed in reverse so that the first child is popped first. Testing before decrementing
        // keeps the unsigned counter right for zero children.
        for (unsigned i = node->mChildren ? node->mNumChildren : 0; i-- > 0;)
        {
            stack.emplace_back(node->mChildren[i], node);
        }
    }
}

std::vector<Imath::M44f> SceneAnimation::worldTransforms(const aiNode &node) const
{
    const auto found = m_worlds.find(&node);
    return found == m_worlds.end() ? std::vector<Imath::M44f>{toImath(node.mTransformation)} : found->second;
}

std::vector<std::vector<float>> SceneAnimation::morphWeights(const aiMesh &mesh, const aiNode &node) const
{
    const unsigned targets = mesh.mAnimMeshes ? mesh.mNumAnimMeshes : 0;
    if (!targets)
    {
        return {};
    }
    std::vector<std::vector<float>> result;
    const auto found = m_morphChannels.find(node.mName.C_Str());
    if (found != m_morphChannels.end())
    {
        for (double ticks : m_sampling.ticks)
        {
            // Each set has one weight for every target, usable or not, so that target indices fit
            // it directly.
            result.push_back(channelWeights(*found->second, targets, ticks));
        }
    }
    else
    {
        result.emplace_back();
        for (unsigned i = 0; i < targets; ++i)
        {
            result.back().push_back(mesh.mAnimMeshes[i] ? mesh.mAnimMeshes[i]->mWeight : 0.0f);
        }
    }
    result = collapsed(std::move(result));
    // Weights that are all zero leave the mesh unchanged, so it is reported as not morphed and
    // meshPoses() need not build copies of it.
    const bool still =
        std::all_of(result.begin(), result.end(),
                    [](const std::vector<float> &weights) {
                        return std::all_of(weights.begin(), weights.end(), [](float w) { return w == 0.0f; });
                    });
    return still ? std::vector<std::vector<float>>() : result;
}

std::vector<std::vector<Imath::M44f>> SceneAnimation::boneMatrices(const aiMesh &mesh,
                                                                   const aiNode &node) const
{
    const unsigned bones = mesh.mBones ? mesh.mNumBones : 0;
    if (!bones)
    {
        return {};
    }
    const std::vector<Imath::M44f> meshWorld = worldTransforms(node);
    std::vector<std::vector<Imath::M44f>> boneWorlds;
    for (unsigned b = 0; b < bones; ++b)
    {
        const aiBone *bone = mesh.mBones[b];
        const auto found = bone ? m_nodesByName.find(bone->mName.C_Str()) : m_nodesByName.end();
        if (found == m_nodesByName.end())
        {
            Tovlin::msg(
                Tovlin::Msg::Warning, g_context,
                boost::format("Mesh \"%s\" of \"%s\" is not skinned: its bone %i (\"%s\") has no node") %
                    meshName(mesh, node) % m_path % b % (bone ? bone->mName.C_Str() : ""));
            // One bone without a node gives up the skinning of the whole mesh. Leaving out just
            // that bone would shift the bone numbers that influences() stores.
            return {};
        }
        boneWorlds.push_back(worldTransforms(*found->second));
    }
    std::vector<std::vector<Imath::M44f>> result;
    for (size_t i = 0; i < m_sampling.ticks.size(); ++i)
    {
        // Taken at the same sample as the bones, so that the pose ends up in the node's space and
        // the node's own motion is not applied twice.
        const Imath::M44f toMesh = atSample(meshWorld, i).inverse();
        result.emplace_back();
        for (unsigned b = 0; b < bones; ++b)
        {
            // Reads from left to right: from the mesh to the bone's space, out to the world with
            // the bone, and back into the mesh node's space. A movement that the bone and the mesh
            // node share through a common parent cancels out, up to rounding.
            result.back().push_back(toImath(mesh.mBones[b]->mOffsetMatrix) * atSample(boneWorlds[b], i) *
                                    toMesh);
        }
    }
    return collapsed(std::move(result));
}

std::vector<MeshPose> SceneAnimation::meshPoses(const aiMesh &mesh, const aiNode &node) const
{
    const std::vector<std::vector<float>> weights = morphWeights(mesh, node);
    const std::vector<std::vector<Imath::M44f>> bones = boneMatrices(mesh, node);
    if ((weights.empty() && bones.empty()) || !mesh.mVertices)
    {
        return {};
    }
    const std::vector<unsigned> targets =
        weights.empty() ? std::vector<unsigned>() : usableTargets(mesh, node, m_path);
    const std::vector<std::vector<Influence>> skinning =
        bones.empty() ? std::vector<std::vector<Influence>>() : influences(mesh, node, m_path);
    std::vector<MeshPose> result;
    // Each list is empty, has one entry or has one per sample. Still weights with bones at two
    // samples give two poses, both using the one set of weights.
    for (size_t i = 0; i < std::max(weights.size(), bones.size()); ++i)
    {
        // Morphing comes first because the targets are differences from the unskinned mesh; skin()
        // then moves the morphed points in place.
        result.push_back(
            morphed(mesh, targets, weights.empty() ? std::vector<float>() : atSample(weights, i)));
        if (!bones.empty())
        {
            skin(result.back(), skinning, atSample(bones, i));
        }
    }
    return result;
}
