// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// "polymesh": faces of any size, cut into triangles that cover them, concave ones too (Triangulate.cpp), or
// with "subdiv_type" "catclark" Embree's Catmull-Clark subdivision surface, tessellated 2^"subdiv_iterations"
// segments per edge, with edge creases and corners from "crease_idxs" pairs (i, j) and (i, i). Normals come
// from "nlist"/"nidxs" where given (subdivision surfaces use their limit normal), uvs from "uvlist"/"uvidxs".
// "vlist" and "nlist" may hold keys: the normals are interpolated at the hit's time, subdivision normals
// taken at the nearest step.

#include "Shading.h"
#include "Triangulate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

class Polymesh : public Shape
{
public:
    using Shape::Shape;

    void surface(const Hit &hit, SurfacePoint &point) const override
    {
        if (plain)
        {
            return;
        }
        Weights w;
        if ((nidxs && !subdivision) || uvidxs)
        {
            cornerWeights(hit, w);
        }
        const KeyPosition step = steps.step(hit.time);
        if (subdivision)
        {
            float dPdu[3], dPdv[3];
            rtcInterpolate1(geometry, hit.primID, hit.u, hit.v, RTC_BUFFER_TYPE_VERTEX,
                            step.key + (step.weight > 0.5f), nullptr, dPdu, dPdv, 3);
            const V3f n = V3f(dPdu[0], dPdu[1], dPdu[2]).cross(V3f(dPdv[0], dPdv[1], dPdv[2]));
            if (n.length() > 0.0f)
            {
                point.N = n.normalized();
                if (point.N.dot(point.Ng) < 0.0f)
                {
                    point.N = -point.N;
                }
            }
        }
        else if (nidxs)
        {
            V3f n(0.0f);
            for (const auto &[corner, weight] : w)
            {
                const size_t index = nidxs[corner];
                const V3f &first = normals[step.key][index];
                n += (step.weight > 0.0f ? first + (normals[step.key + 1][index] - first) * step.weight
                                         : first) *
                     weight;
            }
            if (n.length() > 0.0f)
            {
                point.N = n.normalized();
            }
        }
        if (uvidxs)
        {
            V2f uv(0.0f);
            for (const auto &[corner, weight] : w)
            {
                uv += value(uvlist[uvidxs[corner]]) * weight;
            }
            point.uv = uv;
        }
    }

    bool weights(const Hit &hit, uint8_t category, uint32_t count, Weights &w) const override
    {
        const uint32_t face = subdivision ? hit.primID : triangleFaces[hit.primID];
        switch (category)
        {
        case AI_USERDEF_UNIFORM:
            w.assign({{face, 1.0f}});
            return count == faceStarts.size() - 1;
        case AI_USERDEF_VARYING:
            cornerWeights(hit, w);
            for (auto &weight : w)
            {
                weight.first = vidxs[weight.first];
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
            w.assign({{corners[0], 1.0f - hit.u - hit.v}, {corners[1], hit.u}, {corners[2], hit.v}});
            return;
        }
        const uint32_t first = faceStarts[hit.primID];
        const uint32_t sides = faceStarts[hit.primID + 1] - first;
        if (sides == 4)
        {
            const float u = std::clamp(hit.u, 0.0f, 1.0f), v = std::clamp(hit.v, 0.0f, 1.0f);
            w.assign({{first, (1 - u) * (1 - v)},
                      {first + 1, u * (1 - v)},
                      {first + 2, u * v},
                      {first + 3, (1 - u) * v}});
            return;
        }
        subfaceWeights(hit, first, sides, w);
    }

    /// The weights of a face of other than four sides, which Embree splits into one quad per corner: quad
    /// i runs from corner i (0, 0) over the middle of the edge to the next corner (1, 0) to the face's
    /// centre (1, 1) and the middle of the edge from the previous corner (0, 1). Embree gives a hit on it
    /// as u = 2 (i % 4) + 0.5 + u', v = 2 (i / 4) + 0.5 + v'; the data are bilinear over the quad.
    static void subfaceWeights(const Hit &hit, uint32_t first, uint32_t sides, Weights &w)
    {
        const float halfU = 0.5f * std::max(0.0f, hit.u), halfV = 0.5f * std::max(0.0f, hit.v);
        const uint32_t quad = std::min(4 * uint32_t(halfV) + uint32_t(halfU), sides - 1);
        const float u = std::clamp(2.0f * (halfU - std::floor(halfU)) - 0.5f, 0.0f, 1.0f);
        const float v = std::clamp(2.0f * (halfV - std::floor(halfV)) - 0.5f, 0.0f, 1.0f);
        w.assign(sides, {0, u * v / float(sides)});
        for (uint32_t k = 0; k < sides; ++k)
        {
            w[k].first = first + k;
        }
        const float nextEdge = u * (1 - v), previousEdge = (1 - u) * v;
        w[quad].second += (1 - u) * (1 - v) + 0.5f * (nextEdge + previousEdge);
        w[(quad + 1) % sides].second += 0.5f * nextEdge;
        w[(quad + sides - 1) % sides].second += 0.5f * previousEdge;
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

/// The faces of a mesh, checked against its positions.
struct Topology
{
    const uint32_t *vidxs = nullptr;
    const uint32_t *nsides = nullptr;
    uint32_t corners = 0, faces = 0, vertices = 0;
    /// The sides of a mesh without "nsides", all triangles.
    std::vector<uint32_t> triangleSides;
};

/// The faces of a mesh and the first face-corner of each (with one past the last); false after a warning
/// when they do not fit together or with "vlist".
bool meshTopology(const AtNode *node, uint32_t vertexCount, Topology &topology,
                  std::vector<uint32_t> &faceStarts)
{
    topology.vertices = vertexCount;
    topology.vidxs = arrayData<uint32_t>(node, "vidxs", AI_TYPE_UINT, topology.corners);
    topology.nsides = arrayData<uint32_t>(node, "nsides", AI_TYPE_UINT, topology.faces);
    if (!vertexCount || !topology.vidxs)
    {
        warnSkipped(node, "it has no \"vlist\" or no \"vidxs\"");
        return false;
    }
    if (!topology.nsides)
    {
        if (topology.corners % 3)
        {
            warnSkipped(node, "without \"nsides\", \"vidxs\" must hold triangles");
            return false;
        }
        topology.triangleSides.assign(topology.corners / 3, 3);
        topology.nsides = topology.triangleSides.data();
        topology.faces = topology.corners / 3;
    }
    faceStarts.reserve(topology.faces + 1);
    uint64_t corners = 0;
    for (uint32_t f = 0; f < topology.faces; ++f)
    {
        if (topology.nsides[f] < 3)
        {
            warnSkipped(node, "face " + std::to_string(f) + " has fewer than three sides");
            return false;
        }
        faceStarts.push_back(uint32_t(corners));
        corners += topology.nsides[f];
        if (corners > topology.corners)
        {
            break;
        }
    }
    if (corners != topology.corners)
    {
        warnSkipped(node, "\"nsides\" does not add up to the length of \"vidxs\"");
        return false;
    }
    faceStarts.push_back(topology.corners);
    if (std::any_of(topology.vidxs, topology.vidxs + topology.corners,
                    [&](uint32_t i) { return i >= vertexCount; }))
    {
        warnSkipped(node, "\"vidxs\" holds indices outside \"vlist\"");
        return false;
    }
    return true;
}

/// The world-space positions of every time step; false after a warning when one is out of Embree's range.
bool setVertices(const AtNode *node, const ShapeContext &context, const KeyedArray<AtVector> &vlist,
                 RTCGeometry geometry)
{
    for (size_t step = 0; step < context.steps.count(); ++step)
    {
        // Strided by 16 bytes with the fourth float zero: Embree's subdivision reads vertices as four floats.
        float *vertexBuffer = static_cast<float *>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, unsigned(step), RTC_FORMAT_FLOAT3, 16, vlist.count));
        const KeyPosition key = context.steps.key(step, vlist.keys);
        for (uint32_t i = 0; i < vlist.count; ++i)
        {
            V3f point;
            context.matrix[step].multVecMatrix(vlist.at(i, key), point);
            if (!inRange(point))
            {
                warnSkipped(node, "\"vlist\" holds positions that are not finite or beyond 1e18");
                return false;
            }
            std::memcpy(vertexBuffer + 4 * size_t(i), &point, sizeof(V3f));
            vertexBuffer[4 * size_t(i) + 3] = 0.0f;
        }
    }
    return true;
}

/// The faces, corner indices, creases and tessellation rate of a subdivision surface.
void setSubdivisionFaces(const AtNode *node, const Topology &topology, RTCGeometry geometry)
{
    void *faces =
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_FACE, 0, RTC_FORMAT_UINT, 4, topology.faces);
    std::memcpy(faces, topology.nsides, 4 * size_t(topology.faces));
    void *indices =
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, 4, topology.corners);
    std::memcpy(indices, topology.vidxs, 4 * size_t(topology.corners));
    setCreases(node, geometry, topology.vertices);
    const int iterations =
        std::clamp(int(AiNodeGetByte(node, AtString("subdiv_iterations"))), 0, maxSubdivIterations);
    rtcSetGeometryTessellationRate(geometry, float(1 << iterations));
}

/// Every face cut into triangles over its first key's positions: the face-corners and face of each, and
/// Embree's index buffer. A warning names the mesh when concave faces were too large to cut.
void setTriangles(const AtNode *node, const Topology &topology, const KeyedArray<AtVector> &vlist,
                  Polymesh &mesh, RTCGeometry geometry)
{
    uint32_t fanned = 0;
    std::vector<V3f> points;
    std::vector<uint32_t> corners;
    PolygonTriangulator triangulate;
    for (uint32_t f = 0; f < topology.faces; ++f)
    {
        const uint32_t first = mesh.faceStarts[f], sides = topology.nsides[f];
        points.clear();
        for (uint32_t k = 0; k < sides; ++k)
        {
            points.push_back(value(vlist.data[topology.vidxs[first + k]]));
        }
        corners.clear();
        fanned += !triangulate(points, corners);
        for (const uint32_t corner : corners)
        {
            mesh.triangleCorners.push_back(first + corner);
        }
        mesh.triangleFaces.insert(mesh.triangleFaces.end(), sides - 2, f);
    }
    if (fanned)
    {
        AiMsgWarning("[render] polymesh \"%s\": %u concave faces have more than %u sides; they are fanned "
                     "from their first corner",
                     AiNodeGetName(node), fanned, PolygonTriangulator::maxEarClippedSides);
    }
    const size_t triangles = mesh.triangleFaces.size();
    uint32_t *indices = static_cast<uint32_t *>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, triangles));
    for (size_t i = 0; i < 3 * triangles; ++i)
    {
        indices[i] = topology.vidxs[mesh.triangleCorners[i]];
    }
}

/// The world-space normals of every time step, with their indices, where "nlist" gives them.
void setNormals(const AtNode *node, const ShapeContext &context, const Topology &topology, Polymesh &mesh)
{
    const KeyedArray<AtVector> nlist = keyedArray<AtVector>(node, "nlist", AI_TYPE_VECTOR);
    if (!nlist.data)
    {
        return;
    }
    mesh.nidxs = cornerIndices(node, "nlist", nlist.count, "nidxs", topology.vidxs, topology.corners,
                               topology.vertices);
    mesh.normals.assign(context.steps.count(), std::vector<V3f>(nlist.count));
    for (size_t step = 0; step < context.steps.count(); ++step)
    {
        const KeyPosition key = context.steps.key(step, nlist.keys);
        for (uint32_t i = 0; i < nlist.count; ++i)
        {
            V3f &normal = mesh.normals[step][i];
            context.normalMatrix[step].multDirMatrix(nlist.at(i, key), normal);
            if (!finite(normal))
            {
                normal = V3f(0.0f);
            }
        }
    }
}

} // namespace

BuiltShape buildPolymesh(const AtNode *node, const ShapeContext &context)
{
    auto mesh = std::make_unique<Polymesh>(node);
    const KeyedArray<AtVector> vlist = keyedArray<AtVector>(node, "vlist", AI_TYPE_VECTOR);
    Topology topology;
    if (!meshTopology(node, vlist.count, topology, mesh->faceStarts))
    {
        return {};
    }
    mesh->vidxs = topology.vidxs;
    mesh->vertices = topology.vertices;
    mesh->subdivision = AiNodeGetStr(node, AtString("subdiv_type")) == "catclark";
    RTCGeometry geometry = rtcNewGeometry(context.device, mesh->subdivision ? RTC_GEOMETRY_TYPE_SUBDIVISION
                                                                            : RTC_GEOMETRY_TYPE_TRIANGLE);
    mesh->geometry = geometry;
    mesh->steps = context.steps;
    setTimeSteps(geometry, context.steps);
    if (!setVertices(node, context, vlist, geometry))
    {
        rtcReleaseGeometry(geometry);
        return {};
    }
    if (mesh->subdivision)
    {
        setSubdivisionFaces(node, topology, geometry);
    }
    else
    {
        setTriangles(node, topology, vlist, *mesh, geometry);
        setNormals(node, context, topology, *mesh);
    }
    uint32_t uvCount = 0;
    if ((mesh->uvlist = arrayData<AtVector2>(node, "uvlist", AI_TYPE_VECTOR2, uvCount)))
    {
        mesh->uvidxs = cornerIndices(node, "uvlist", uvCount, "uvidxs", topology.vidxs, topology.corners,
                                     topology.vertices);
    }
    mesh->plain = !mesh->subdivision && !mesh->nidxs && !mesh->uvidxs;
    return {std::move(mesh), geometry};
}

} // namespace AiRenderCore
