// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// "polymesh": faces of any size, fanned into triangles, or with "subdiv_type" "catclark" Embree's
// Catmull-Clark subdivision surface, tessellated 2^"subdiv_iterations" segments per edge, with edge creases
// and corners from "crease_idxs" pairs (i, j) and (i, i). Normals come from "nlist"/"nidxs" where given
// (subdivision surfaces use their limit normal), uvs from "uvlist"/"uvidxs". "vlist" and "nlist" may hold
// keys: the normals are interpolated at the hit's time, subdivision normals taken at the nearest step.

#include "RenderCore.h"

#include <algorithm>
#include <cmath>

namespace AiRenderCore
{

namespace
{

// The edge is cut into 2^iterations segments, so 8 already means 256 per edge, and each further
// iteration would quadruple the pieces of a face.
constexpr int maxSubdivIterations = 8;

/// Per face-corner indices of an optional value list: the index array or, where it is empty and the list
/// has one value per vertex, the vertex indices. Null after a warning when the indices do not fit.
const uint32_t *cornerIndices(const AtNode *node, const char *valuesName, uint32_t values,
                              const char *indicesName, const uint32_t *vidxs, uint32_t corners,
                              uint32_t vertices)
{
    uint32_t count = 0;
    const uint32_t *indices = arrayData<uint32_t>(node, indicesName, AI_TYPE_UINT, count);
    if (!indices)
    {
        // `vidxs` holds one vertex per face-corner, so it serves as the index list for values
        // stored per vertex.
        if (values == vertices)
        {
            return vidxs;
        }
        AiMsgWarning("[render] polymesh \"%s\": \"%s\" has %u values but no \"%s\"; it is ignored",
                     AiNodeGetName(node), valuesName, values, indicesName);
        return nullptr;
    }
    // Both tests matter later: surface() looks up values through these indices with no bounds
    // check of its own.
    if (count != corners || std::any_of(indices, indices + count, [&](uint32_t i) { return i >= values; }))
    {
        AiMsgWarning(
            "[render] polymesh \"%s\": \"%s\" does not index \"%s\" once per face-corner; it is ignored",
            AiNodeGetName(node), indicesName, valuesName);
        return nullptr;
    }
    return indices;
}

// Hits are resolved to face-corners by cornerWeights(), which surface() and weights() share, since
// normals, uvs and indexed data are all addressed by face-corner. The array pointers and the
// geometry handle are not freed here, so what they refer to has to stay alive as long as hits are
// shaded.
class Polymesh : public Shape
{
public:
    using Shape::Shape;

    // Only overrides what the mesh can improve on: without usable normals or uvs, `point.N` and
    // `point.uv` keep the values the caller put there.
    void surface(const Hit &hit, SurfacePoint &point) const override
    {
        Weights w;
        cornerWeights(hit, w);
        const KeyPosition step = steps.step(hit.time);
        if (subdivision)
        {
            float dPdu[3], dPdv[3];
            // The vertex buffer slot is the time step nearest the hit: key 1 with weight 0.7 reads
            // slot 2, with weight 0.5 slot 1. The null pointer skips the position, as only the
            // derivatives are needed.
            rtcInterpolate1(geometry, hit.primID, hit.u, hit.v, RTC_BUFFER_TYPE_VERTEX,
                            step.key + (step.weight > 0.5f), nullptr, dPdu, dPdv, 3);
            const V3f n = V3f(dPdu[0], dPdu[1], dPdu[2]).cross(V3f(dPdv[0], dPdv[1], dPdv[2]));
            // Where the derivatives vanish or are parallel their cross product is zero, and
            // normalizing it would give no direction; the normal already in `point` stays.
            if (n.length() > 0.0f)
            {
                point.N = n.normalized();
                // The cross product's sign follows the surface's parametrization, so it is turned
                // to the same side as the geometric normal.
                if (point.N.dot(point.Ng) < 0.0f)
                {
                    point.N = -point.N;
                }
            }
        }
        else if (nidxs)
        {
            V3f n(0.0f);
            for (int i = 0; i < w.count; ++i)
            {
                const size_t index = nidxs[w.index[i]];
                const V3f &first = normals[step.key][index];
                // The next step is read only when it has weight, because at the last step there is
                // none after it. With weight 0.25 the result is the first normal plus a quarter of
                // the difference.
                n += (step.weight > 0.0f ? first + (normals[step.key + 1][index] - first) * step.weight
                                         : first) *
                     w.weight[i];
            }
            // Opposed corner normals, or ones zeroed by buildPolymesh(), can cancel out; the
            // normal already in `point` is kept then.
            if (n.length() > 0.0f)
            {
                point.N = n.normalized();
            }
        }
        if (uvidxs)
        {
            V2f uv(0.0f);
            for (int i = 0; i < w.count; ++i)
            {
                const AtVector2 &value = uvlist[uvidxs[w.index[i]]];
                uv += V2f(value.x, value.y) * w.weight[i];
            }
            point.uv = uv;
        }
    }

    // `w` may be filled even when the result is false, so callers have to test the result before
    // using it.
    bool weights(const Hit &hit, uint8_t category, uint32_t count, Weights &w) const override
    {
        // Embree numbers subdivision primitives by face but the fanned ones by triangle, so the
        // latter are mapped back to their face.
        const uint32_t face = subdivision ? hit.primID : triangleFaces[hit.primID];
        switch (category)
        {
        case AI_USERDEF_UNIFORM:
            w.count = 1;
            w.index[0] = face;
            w.weight[0] = 1.0f;
            return count == faceStarts.size() - 1;
        case AI_USERDEF_VARYING:
            cornerWeights(hit, w);
            for (int i = 0; i < w.count; ++i)
            {
                // Varying data has one value per vertex, so face-corners are turned into vertices;
                // the indexed case below keeps the face-corners.
                w.index[i] = vidxs[w.index[i]];
            }
            return count == vertices;
        case AI_USERDEF_INDEXED:
            cornerWeights(hit, w);
            return true;
        default:
            return false;
        }
    }

    /// The face-corners around a hit and their weights.
    void cornerWeights(const Hit &hit, Weights &w) const
    {
        if (!subdivision)
        {
            const uint32_t *corners = &triangleCorners[3 * size_t(hit.primID)];
            w.count = 3;
            // Embree's u and v are the weights of the second and third corner, and the first gets
            // the rest: u 0.2 and v 0.3 give 0.5, 0.2, 0.3.
            const float weights[3] = {1.0f - hit.u - hit.v, hit.u, hit.v};
            for (int i = 0; i < 3; ++i)
            {
                w.index[i] = corners[i];
                w.weight[i] = weights[i];
            }
            return;
        }
        const uint32_t first = faceStarts[hit.primID];
        // The extra entry at the end of `faceStarts` makes this difference valid for the last face
        // too.
        const uint32_t sides = faceStarts[hit.primID + 1] - first;
        const float u = std::clamp(hit.u, 0.0f, 1.0f), v = std::clamp(hit.v, 0.0f, 1.0f);
        if (sides == 4)
        {
            // Bilinear weights, with u running from corner 0 to 1 and v from corner 0 to 3: u 0.25
            // and v 0.5 give 0.375, 0.125, 0.125, 0.375, which add up to 1.
            const float weights[4] = {(1 - u) * (1 - v), u * (1 - v), u * v, (1 - u) * v};
            w.count = 4;
            for (int i = 0; i < 4; ++i)
            {
                w.index[i] = first + i;
                w.weight[i] = weights[i];
            }
        }
        else if (sides == 3)
        {
            const float weights[3] = {std::max(0.0f, 1 - u - v), u, v};
            w.count = 3;
            for (int i = 0; i < 3; ++i)
            {
                w.index[i] = first + i;
                w.weight[i] = weights[i];
            }
        }
        else
        {
            // Faces with more than four sides take the value of their first corner all over.
            w.count = 1;
            w.index[0] = first;
            w.weight[0] = 1.0f;
        }
    }

    // Decides what a hit's primID counts: faces when true, fanned triangles when false.
    bool subdivision = false;
    // Kept for rtcInterpolate1() in surface(); the class holds no release of it.
    RTCGeometry geometry = nullptr;
    // The length that varying data must have.
    uint32_t vertices = 0;
    const uint32_t *vidxs = nullptr;
    /// The first face-corner of each face, and one past the last.
    std::vector<uint32_t> faceStarts;
    // Three face-corners per triangle, in the order of Embree's primitives; empty for subdivision
    // surfaces.
    std::vector<uint32_t> triangleCorners;
    // The face each triangle was cut from, one entry per triangle; empty for subdivision surfaces.
    std::vector<uint32_t> triangleFaces;
    TimeSteps steps;
    /// The normals of each time step.
    std::vector<std::vector<V3f>> normals;
    // Null means that surface() leaves the normal alone, which is also the case for subdivision
    // surfaces.
    const uint32_t *nidxs = nullptr;
    // Can be set while `uvidxs` is null, when the indices were refused; surface() therefore tests
    // `uvidxs`, not this.
    const AtVector2 *uvlist = nullptr;
    const uint32_t *uvidxs = nullptr;
};

// Splits the pairs into edge creases and vertex creases, which Embree takes in separate buffers.
// Bad crease data costs only the creases; the mesh still renders.
void setCreases(const AtNode *node, RTCGeometry geometry, uint32_t vertices)
{
    uint32_t indexCount = 0, sharpnessCount = 0;
    const uint32_t *indices = arrayData<uint32_t>(node, "crease_idxs", AI_TYPE_UINT, indexCount);
    const float *sharpness = arrayData<float>(node, "crease_sharpness", AI_TYPE_FLOAT, sharpnessCount);
    if (!indices)
    {
        return;
    }
    if (indexCount % 2 || sharpnessCount != indexCount / 2 ||
        std::any_of(indices, indices + indexCount, [&](uint32_t i) { return i >= vertices; }))
    {
        AiMsgWarning(
            "[render] polymesh \"%s\": \"crease_idxs\" and \"crease_sharpness\" do not match the mesh; "
            "creases are ignored",
            AiNodeGetName(node));
        return;
    }
    std::vector<uint32_t> edges, corners;
    std::vector<float> edgeWeights, cornerWeights;
    for (uint32_t i = 0; i < sharpnessCount; ++i)
    {
        const uint32_t a = indices[2 * i], b = indices[2 * i + 1];
        // NaN and negative sharpness become 0, meaning smooth. Infinity passes through, which
        // Embree takes as infinitely sharp.
        const float weight = std::isnan(sharpness[i]) ? 0.0f : std::max(0.0f, sharpness[i]);
        // With indices 4, 4, 1, 2 and sharpness 3, 5, vertex 4 becomes a corner of weight 3 and
        // the edge from 1 to 2 a crease of weight 5.
        if (a == b)
        {
            corners.push_back(a);
            cornerWeights.push_back(weight);
        }
        else
        {
            edges.insert(edges.end(), {a, b});
            edgeWeights.push_back(weight);
        }
    }
    // Copies into buffers that Embree owns, so the local vectors may go when the function returns.
    // A kind of crease with no entries gets no buffer.
    const auto fill = [&](RTCBufferType type, RTCFormat format, size_t size, const void *data, size_t count)
    {
        if (count)
        {
            void *buffer = rtcSetNewGeometryBuffer(geometry, type, 0, format, size, count);
            std::memcpy(buffer, data, size * count);
        }
    };
    // Counted by `edgeWeights` because `edges` holds two entries per crease.
    fill(RTC_BUFFER_TYPE_EDGE_CREASE_INDEX, RTC_FORMAT_UINT2, 8, edges.data(), edgeWeights.size());
    fill(RTC_BUFFER_TYPE_EDGE_CREASE_WEIGHT, RTC_FORMAT_FLOAT, 4, edgeWeights.data(), edgeWeights.size());
    fill(RTC_BUFFER_TYPE_VERTEX_CREASE_INDEX, RTC_FORMAT_UINT, 4, corners.data(), corners.size());
    fill(RTC_BUFFER_TYPE_VERTEX_CREASE_WEIGHT, RTC_FORMAT_FLOAT, 4, cornerWeights.data(),
         cornerWeights.size());
}

} // namespace

// The topology is validated before the geometry is created, so those early returns have nothing to
// release. Later code, here and in Polymesh, relies on these checks and indexes without its own.
BuiltShape buildPolymesh(const AtNode *node, const ShapeContext &context)
{
    auto mesh = std::make_unique<Polymesh>(node);
    uint32_t cornerCount = 0, faceCount = 0;
    const KeyedArray<AtVector> vlist = keyedArray<AtVector>(node, "vlist", AI_TYPE_VECTOR);
    const uint32_t vertexCount = vlist.count;
    const uint32_t *vidxs = arrayData<uint32_t>(node, "vidxs", AI_TYPE_UINT, cornerCount);
    const uint32_t *nsides = arrayData<uint32_t>(node, "nsides", AI_TYPE_UINT, faceCount);
    if (!vlist.data || !vidxs)
    {
        warnSkipped(node, "it has no \"vlist\" or no \"vidxs\"");
        return {};
    }
    // Declared at this level because `nsides` may point into it until the function ends.
    std::vector<uint32_t> triangleSides;
    if (!nsides)
    {
        if (cornerCount % 3)
        {
            warnSkipped(node, "without \"nsides\", \"vidxs\" must hold triangles");
            return {};
        }
        triangleSides.assign(cornerCount / 3, 3);
        nsides = triangleSides.data();
        faceCount = cornerCount / 3;
    }
    mesh->faceStarts.reserve(faceCount + 1);
    // 64 bits wide so that large side counts cannot wrap round to a sum that happens to match.
    // Leaving the loop once the sum is too large also keeps the stored starts within 32 bits.
    uint64_t corners = 0;
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        if (nsides[f] < 3)
        {
            warnSkipped(node, "face " + std::to_string(f) + " has fewer than three sides");
            return {};
        }
        mesh->faceStarts.push_back(uint32_t(corners));
        corners += nsides[f];
        if (corners > cornerCount)
        {
            break;
        }
    }
    if (corners != cornerCount)
    {
        warnSkipped(node, "\"nsides\" does not add up to the length of \"vidxs\"");
        return {};
    }
    // Closes the list: sides 4 and 3 over seven corners give 0, 4, 7.
    mesh->faceStarts.push_back(cornerCount);
    if (std::any_of(vidxs, vidxs + cornerCount, [&](uint32_t i) { return i >= vertexCount; }))
    {
        warnSkipped(node, "\"vidxs\" holds indices outside \"vlist\"");
        return {};
    }
    mesh->vidxs = vidxs;
    mesh->vertices = vertexCount;

    mesh->subdivision = AiNodeGetStr(node, AtString("subdiv_type")) == "catclark";
    RTCGeometry geometry = rtcNewGeometry(context.device, mesh->subdivision ? RTC_GEOMETRY_TYPE_SUBDIVISION
                                                                            : RTC_GEOMETRY_TYPE_TRIANGLE);
    // surface() evaluates the limit derivatives through this handle.
    mesh->geometry = geometry;
    mesh->steps = context.steps;
    // Embree must know the number of time steps before it accepts vertex buffers for slots above
    // 0.
    setTimeSteps(geometry, context.steps);
    for (size_t step = 0; step < context.steps.count(); ++step)
    {
        // Strided by 16 bytes with the fourth float zero: Embree's subdivision reads vertices as four floats.
        float *vertexBuffer = static_cast<float *>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, unsigned(step), RTC_FORMAT_FLOAT3, 16, vertexCount));
        // "vlist" need not have as many keys as there are time steps, so each step finds its own
        // place among them.
        const KeyPosition key = context.steps.key(step, vlist.keys);
        for (uint32_t i = 0; i < vertexCount; ++i)
        {
            V3f point;
            context.matrix[step].multVecMatrix(vlist.at(i, key), point);
            if (!finite(point))
            {
                warnSkipped(node, "\"vlist\" holds positions that are not finite");
                rtcReleaseGeometry(geometry);
                return {};
            }
            std::memcpy(vertexBuffer + 4 * size_t(i), &point, sizeof(V3f));
            vertexBuffer[4 * size_t(i) + 3] = 0.0f;
        }
    }
    if (mesh->subdivision)
    {
        // Embree's subdivision takes side counts and vertex indices in the same layout as "nsides"
        // and "vidxs", so both are copied unchanged and primitives keep the numbers of the faces.
        void *faces =
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_FACE, 0, RTC_FORMAT_UINT, 4, faceCount);
        std::memcpy(faces, nsides, 4 * size_t(faceCount));
        void *indices =
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, 4, cornerCount);
        std::memcpy(indices, vidxs, 4 * size_t(cornerCount));
        setCreases(node, geometry, vertexCount);
        const int iterations =
            std::clamp(int(AiNodeGetByte(node, AtString("subdiv_iterations"))), 0, maxSubdivIterations);
        // Three iterations give a rate of 8 segments per edge.
        rtcSetGeometryTessellationRate(geometry, float(1 << iterations));
    }
    else
    {
        for (uint32_t f = 0; f < faceCount; ++f)
        {
            const uint32_t first = mesh->faceStarts[f];
            // A face of n sides gives n - 2 triangles around its first corner: five sides starting
            // at corner 10 become (10, 11, 12), (10, 12, 13) and (10, 13, 14). Face-corners are
            // stored rather than vertices, since normals and uvs may differ between faces at the
            // same vertex.
            for (uint32_t k = 1; k + 1 < nsides[f]; ++k)
            {
                mesh->triangleCorners.insert(mesh->triangleCorners.end(), {first, first + k, first + k + 1});
                mesh->triangleFaces.push_back(f);
            }
        }
        const size_t triangles = mesh->triangleFaces.size();
        uint32_t *indices = static_cast<uint32_t *>(
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, triangles));
        for (size_t i = 0; i < 3 * triangles; ++i)
        {
            // Embree needs vertices, so the corners are translated here. The order must stay that
            // of `triangleCorners`, as a hit's primID indexes it.
            indices[i] = vidxs[mesh->triangleCorners[i]];
        }

        const KeyedArray<AtVector> nlist = keyedArray<AtVector>(node, "nlist", AI_TYPE_VECTOR);
        if (nlist.data)
        {
            mesh->nidxs = cornerIndices(node, "nlist", nlist.count, "nidxs", vidxs, cornerCount, vertexCount);
            mesh->normals.assign(context.steps.count(), std::vector<V3f>(nlist.count));
            for (size_t step = 0; step < context.steps.count(); ++step)
            {
                const KeyPosition key = context.steps.key(step, nlist.keys);
                for (uint32_t i = 0; i < nlist.count; ++i)
                {
                    V3f &normal = mesh->normals[step][i];
                    context.normalMatrix[step].multDirMatrix(nlist.at(i, key), normal);
                    // A bad normal does not reject the mesh as a bad position does; as zero it
                    // adds nothing to the blend in surface().
                    if (!finite(normal))
                    {
                        normal = V3f(0.0f);
                    }
                }
            }
        }
    }
    uint32_t uvCount = 0;
    // The assignment is intended: uvs are optional, and both kinds of mesh use them.
    if ((mesh->uvlist = arrayData<AtVector2>(node, "uvlist", AI_TYPE_VECTOR2, uvCount)))
    {
        mesh->uvidxs = cornerIndices(node, "uvlist", uvCount, "uvidxs", vidxs, cornerCount, vertexCount);
    }
    return {std::move(mesh), geometry};
}

} // namespace AiRenderCore
