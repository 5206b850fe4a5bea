// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Ear clipping: the polygon is projected on the plane of its Newell normal (the sum of the cross products of
// its edges, which is its area-weighted normal and holds for concave polygons), where it winds
// counter-clockwise. A corner whose triangle with its neighbours turns left and holds no other corner is an
// ear: it is cut off, and the search goes on around the rest.

#include "Triangulate.h"

#include <algorithm>

namespace AiRenderCore
{

namespace
{

using Point = Imath::V2d;

double cross(const Point &a, const Point &b, const Point &c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

/// The points in the plane of the polygon's Newell normal, winding counter-clockwise; false when the
/// polygon has no area to give a normal.
bool project(const std::vector<V3f> &points, std::vector<Point> &flat)
{
    Imath::V3d normal(0.0);
    for (size_t i = 0; i < points.size(); ++i)
    {
        const Imath::V3d a(points[i]), b(points[(i + 1) % points.size()]);
        normal += Imath::V3d((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
    }
    const double length = normal.length();
    if (!(length > 0.0))
    {
        return false;
    }
    normal /= length;
    const Imath::V3d other = std::abs(normal.x) < 0.9 ? Imath::V3d(1, 0, 0) : Imath::V3d(0, 1, 0);
    const Imath::V3d u = normal.cross(other).normalized(), v = normal.cross(u);
    flat.clear();
    for (const V3f &p : points)
    {
        flat.emplace_back(Imath::V3d(p).dot(u), Imath::V3d(p).dot(v));
    }
    return true;
}

/// Whether `p` lies inside triangle abc (counter-clockwise) or on its edges, other than at a corner.
bool blocks(const Point &p, const Point &a, const Point &b, const Point &c)
{
    if (p == a || p == b || p == c)
    {
        return false;
    }
    return cross(a, b, p) >= 0.0 && cross(b, c, p) >= 0.0 && cross(c, a, p) >= 0.0;
}

/// How many corners the ear tests of one polygon look at before they stop looking: past it, every convex
/// corner counts as an ear, which bounds the time of polygons made to have few ears.
constexpr size_t cornerTestBudget = size_t(1) << 24;

/// Whether the corner at `ring[k]` of what is left of the polygon is an ear; `budget` counts down the
/// corners looked at.
bool isEar(const std::vector<Point> &flat, const std::vector<uint32_t> &ring, size_t k, size_t &budget)
{
    const size_t n = ring.size();
    const Point &a = flat[ring[(k + n - 1) % n]], &b = flat[ring[k]], &c = flat[ring[(k + 1) % n]];
    if (!(cross(a, b, c) > 0.0))
    {
        return false;
    }
    if (budget < n)
    {
        return true;
    }
    budget -= n;
    for (size_t j = 0; j < n; ++j)
    {
        if (j != k && j != (k + 1) % n && j != (k + n - 1) % n && blocks(flat[ring[j]], a, b, c))
        {
            return false;
        }
    }
    return true;
}

bool convex(const std::vector<Point> &flat)
{
    const size_t n = flat.size();
    for (size_t i = 0; i < n; ++i)
    {
        if (cross(flat[(i + n - 1) % n], flat[i], flat[(i + 1) % n]) < 0.0)
        {
            return false;
        }
    }
    return true;
}

void fan(uint32_t n, std::vector<uint32_t> &triangles)
{
    for (uint32_t k = 1; k + 1 < n; ++k)
    {
        triangles.insert(triangles.end(), {0, k, k + 1});
    }
}

} // namespace

bool PolygonTriangulator::operator()(const std::vector<V3f> &points, std::vector<uint32_t> &triangles)
{
    const uint32_t n = uint32_t(points.size());
    std::vector<Point> &flat = m_flat;
    if (n == 3 || !project(points, flat) || convex(flat))
    {
        fan(n, triangles);
        return true;
    }
    if (n > maxEarClippedSides)
    {
        fan(n, triangles);
        return false;
    }
    std::vector<uint32_t> &ring = m_ring;
    ring.resize(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        ring[i] = i;
    }
    size_t k = 0, budget = cornerTestBudget;
    while (ring.size() > 3)
    {
        // Around the rest from where the last ear was cut; a polygon that crosses itself may have no ear
        // left, and then loses the corner where the search began.
        size_t ear = k;
        for (size_t tried = 0; tried < ring.size(); ++tried)
        {
            const size_t candidate = (k + tried) % ring.size();
            if (isEar(flat, ring, candidate, budget))
            {
                ear = candidate;
                break;
            }
        }
        const size_t size = ring.size();
        triangles.insert(triangles.end(), {ring[(ear + size - 1) % size], ring[ear], ring[(ear + 1) % size]});
        ring.erase(ring.begin() + ptrdiff_t(ear));
        // The corner before the ear may have become one.
        k = (ear + ring.size() - 1) % ring.size();
    }
    triangles.insert(triangles.end(), {ring[0], ring[1], ring[2]});
    return true;
}

} // namespace AiRenderCore
