// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Triangulate.cpp: polygons cut into triangles that cover what they enclose.

#include "Values.h"

#include <cstdint>
#include <vector>

namespace AiRenderCore
{

/// Cuts polygons into triangles, reusing its buffers from one polygon to the next.
class PolygonTriangulator
{
public:
    /// Appends the n - 2 triangles of the polygon through `points` (n >= 3, in order) to `triangles` as
    /// indices into `points`, three per triangle: a fan when the polygon is convex, else ear clipping in the
    /// plane that fits the points best, so that concave and slightly bent polygons cover what they enclose.
    /// A polygon that crosses itself still gives n - 2 triangles. Returns false when the polygon is concave
    /// but has more than maxEarClippedSides sides, and was fanned all the same.
    bool operator()(const std::vector<V3f> &points, std::vector<uint32_t> &triangles);

    /// The most sides of a polygon cut by ear clipping, whose time grows with the square of the sides or
    /// more.
    static constexpr uint32_t maxEarClippedSides = 4096;

private:
    std::vector<Imath::V2d> m_flat;
    std::vector<uint32_t> m_ring;
};

} // namespace AiRenderCore
