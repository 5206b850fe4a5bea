// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Outputs: the entries of "outputs", the filters that weigh samples into their pixels, and the drivers that
// write the filtered pixels to files.

#include "Values.h"

#include <memory>
#include <string>
#include <vector>

namespace AiRenderCore
{

/// The background depth of the "Z" output.
constexpr float backgroundDepth = 1e30f;

/// What one camera sample saw, in the order of `SampleValues::Channel`.
struct SampleValues
{
    enum Channel
    {
        R,
        G,
        B,
        A,
        Z,
        Nx,
        Ny,
        Nz,
        Px,
        Py,
        Pz,
        ID,
        Count
    };
    float value[Count];
};

/// A traced sample at its film position (pixels).
struct FilmSample
{
    V2f position;
    SampleValues values;
};

class Outputs
{
public:
    /// The usable outputs: the entries of the options' "outputs" ("[CAMERA] AOV TYPE FILTER DRIVER
    /// [WORD...]", the words after the driver skipped) and the render_output nodes of every driver's
    /// "render_outputs". An output that cannot be used is an error naming it; an AOV this core does not have
    /// is written empty, a filter type it does not have drawn as the nearest it has and a camera other than
    /// `camera` replaced by it, each with a warning.
    Outputs(const AtNode *options, const AtNode *camera, int xres, int yres);
    ~Outputs();

    bool empty() const { return m_outputs.empty(); }
    /// How far from a pixel's centre its samples are spread, in pixels along each axis: the half width of
    /// the widest filter, so that every filter sees its whole width.
    float filterRadius() const { return m_radius; }

    /// Filters the samples of each pixel of [x0, x1) by [y0, y1) into the images, each weighed by the
    /// filter's value at its offset from the pixel's centre. `samples` holds `perPixel` samples of each
    /// pixel, pixel after pixel; each sample belongs to its own pixel only.
    void filter(int x0, int y0, int x1, int y1, const std::vector<FilmSample> &samples, int perPixel);

    /// Writes every driver's file; false after an error naming a file that could not be written.
    bool write() const;

    struct Output;
    /// One output as written: an "outputs" entry's words, or a render_output node's parameters.
    struct Request
    {
        /// How messages name it.
        std::string entry;
        std::string camera, aov, type, filter, driver;
    };

private:
    void add(const Request &request, const AtNode *camera);

    std::vector<std::unique_ptr<Output>> m_outputs;
    /// The filters already warned about in this render.
    std::vector<const AtNode *> m_replacedFilters;
    int m_xres, m_yres;
    float m_radius = 0.5f;
};

} // namespace AiRenderCore
