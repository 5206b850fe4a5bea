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
    };

    /// The prototype of a shape node, built on first use; null after a warning naming the node when it
    /// cannot be rendered.
    const Prototype *get(const AtNode *node);
    RTCDevice device() const { return m_device; }
    Shaders &shaders() const { return m_shaders; }

private:
    RTCDevice m_device;
    const DeviceSupport &m_support;
    const Camera &m_camera;
    Shaders &m_shaders;
    std::unordered_map<const AtNode *, std::unique_ptr<Prototype>> m_built;
    std::vector<std::unique_ptr<Shape>> m_shapes;
};

/// The Embree instance and the shape of a "ginstance" node: its shape (through instances of instances, their
/// matrices composed) placed by its matrix at each time step; a null shape after a warning naming the node.
BuiltShape buildInstance(const AtNode *node, const Camera &camera, Prototypes &prototypes);

} // namespace AiRenderCore
