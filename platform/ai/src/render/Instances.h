// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Instances (Instances.cpp): "ginstance" nodes as Embree instances of shapes built once each in their own
// space.

#include "Geometry.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace AiRenderCore
{

/// Whether a node is a "ginstance".
bool isInstance(const AtNode *node);

/// The shapes that instances draw: each built once, in its own space, into an Embree scene of its own that
/// every instance of it shares.
class Prototypes
{
public:
    Prototypes(RTCDevice device, const DeviceSupport &support, const Camera &camera, Shaders &shaders);
    ~Prototypes();
    Prototypes(const Prototypes &) = delete;
    Prototypes &operator=(const Prototypes &) = delete;

    struct Prototype
    {
        RTCScene scene = nullptr;
        const Shape *shape = nullptr;
        /// Whether the shape, drawn through this prototype placed by its own matrix, looks as when built on
        /// its own: a polymesh of polygons (whose builder applies the matrix alone, where other types scale
        /// radii by its mean and face the camera in the space they are built in, and Embree's subdivision
        /// rounds apart by 1e-5) that holds still in its own space.
        bool drawsShapeInPlace = false;
    };

    /// Builds the prototype of every shape that the ginstance nodes among `drawn` draw, in the order they are
    /// first drawn, and then their Embree scenes together. A shape that cannot be rendered gets none, after
    /// a warning naming it.
    void build(const std::vector<const AtNode *> &drawn);
    /// The prototype of a shape node; null when no instance draws it or it cannot be rendered.
    const Prototype *find(const AtNode *node) const;
    RTCDevice device() const { return m_device; }
    Shaders &shaders() const { return m_shaders; }

private:
    std::unique_ptr<Prototype> buildOne(const AtNode *node);

    RTCDevice m_device;
    const DeviceSupport &m_support;
    const Camera &m_camera;
    Shaders &m_shaders;
    std::unordered_map<const AtNode *, std::unique_ptr<Prototype>> m_built;
    std::vector<std::unique_ptr<Shape>> m_shapes;
};

/// The Embree instance and the shape of a "ginstance" node: its shape (through instances of instances, their
/// matrices composed) placed by its matrix at each time step; a null shape after a warning naming the node.
BuiltShape buildInstance(const AtNode *node, const Camera &camera, const Prototypes &prototypes);

/// A shape that instances draw, drawn where it stands through its own prototype (one that draws it in
/// place) placed by its matrix, so that its geometry is built once; a null shape after a warning naming the
/// node.
BuiltShape buildInPlace(const AtNode *node, const Prototypes::Prototype &prototype, const Camera &camera,
                        const Prototypes &prototypes);

} // namespace AiRenderCore
