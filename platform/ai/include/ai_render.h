// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Rendering the default universe, and shader links.
//
// AiRender makes a picture of the universe as the "options" node describes it: "xres" by "yres" pixels
// (320 by 240 by default) seen through "camera" (when unset, the first camera node), "AA_samples" squared
// camera samples per pixel (3 by default; 0 or less renders 1, more than 16 renders 16), seeded by "AA_seed"
// and the pixel, so that the picture does not depend on "threads" (0 for every core, a negative count for
// every core but that many). Each entry of "outputs", "AOV TYPE FILTER DRIVER", names an AOV ("RGBA", "RGB",
// "A", "Z", "N", "P", "ID"), the channels to write (RGBA, RGB, VECTOR, FLOAT, INT, UINT), a filter node
// ("box_filter", "gaussian_filter") and a driver node ("driver_png", "driver_exr", "driver_tiff",
// "driver_jpeg"), which writes its "filename" through a temporary file in the same folder, renamed once
// complete. An entry that cannot be used is an error naming it, and the others still render.
//
// Shapes ("polymesh", "curves", "points", "sphere") are placed by "matrix", rendered when the
// camera bit of "visibility" is set, and shaded by the first node of "shader" ("utility",
// "standard_surface", "user_data_rgb", "image"; the grey "utility" look when there is none). A shape that
// cannot be rendered (positions that are not finite, radii that are not positive, short arrays, indices
// out of range, faces of fewer than three sides) is a warning naming it; the rest renders. Curves render in
// every basis and mode; oriented linear curves, which Embree lacks, become oriented Bezier segments of the
// same straight shape.
//
// Motion: each camera sample has its own time in ["shutter_start", "shutter_end"] of the camera, drawn
// as its "shutter_type" says ("box", even; "triangle", most often at the middle; "curve", as open as its
// "shutter_curve" of points (x, y) in the unit square says), and the same instant for every sample when
// start and end are equal. Keys of "matrix" and of "vlist", "nlist", "points", "radius", "orientations"
// and a sphere's "center" and "radius" stand for times spread evenly over the node's ["motion_start",
// "motion_end"] and are interpolated linearly; outside that range the first or last key holds. The
// camera's "matrix", "fov", "screen_window_min", "screen_window_max", "aperture_size" and
// "focus_distance" keys are interpolated at each sample's time. A node whose keys cannot be rendered (an
// empty motion range, or more time steps over the shutter than Embree's 129) renders its first key, with a
// warning or an error naming it.
//
// Depth of field: a "persp_camera" with an "aperture_size" above 0 (the lens radius in scene units)
// focuses at the plane "focus_distance" in front of it, through a round lens, or a polygon of
// "aperture_blades" sides (3 or more) turned by "aperture_rotation" degrees and rounded towards the
// circle by "aperture_blade_curvature" (0 to 1).
//
// Progress is reported as info messages "N% done". Nothing of the universe may be changed while a render
// runs.

#include "ai_nodes.h"

/// What AiRender renders.
enum AtRenderMode
{
    /// The picture seen by the options' camera.
    AI_RENDER_MODE_CAMERA = 0,
    /// Not supported here: an error.
    AI_RENDER_MODE_FREE
};

/// Whether AiRenderInterrupt waits for the render to stop.
enum AtBlockingCall
{
    AI_BLOCKING = 0,
    AI_NON_BLOCKING
};

/// \name Results of AiRender
/// @{
// Assimp defines AI_SUCCESS too, with the same value 0.
#ifndef AI_SUCCESS
#define AI_SUCCESS 0x00
#endif
#define AI_ABORT 0x01
#define AI_ERROR_WRONG_OUTPUT 0x02
#define AI_ERROR_NO_CAMERA 0x03
#define AI_ERROR_BAD_CAMERA 0x04
#define AI_ERROR_VALIDATION 0x05
#define AI_ERROR_RENDER_REGION 0x06
#define AI_INTERRUPT 0x07
#define AI_ERROR_NO_OUTPUTS 0x08
#define AI_ERROR_UNAVAILABLE_DEVICE 0x09
#define AI_ERROR 0x0A
/// @}

/// Renders the default universe and returns when done: AI_SUCCESS; AI_ERROR_NO_CAMERA without a camera;
/// AI_ERROR_BAD_CAMERA for a camera that cannot make rays (a "fov" key outside (0, 180), an empty screen
/// window, a matrix key that is not invertible, shutter times that are not finite); AI_ERROR_NO_OUTPUTS when
/// no entry of "outputs" can be used; AI_INTERRUPT when AiRenderInterrupt stopped it (no file is then
/// written); AI_ERROR for anything else (no active universe, a render already running, a resolution outside 1
/// to 16384, a file that could not be written). Each failure is also an error message.
AI_API int AiRender(AtRenderMode mode = AI_RENDER_MODE_CAMERA);
/// Asks the running render, from any thread, to stop as soon as it can; AI_BLOCKING waits until it has
/// (and so must not be used from a message callback, which may run on the render's own threads). Does
/// nothing when no render runs.
AI_API void AiRenderInterrupt(AtBlockingCall blocking = AI_NON_BLOCKING);
/// Whether a render is running.
AI_API bool AiRendering();

/// Links the output of the shader `src` to the parameter `input` of the shader `target`, replacing any
/// link there. False and an error for null nodes, a node that is not a shader, a parameter `target` does
/// not have, or a link that would make a cycle.
AI_API bool AiNodeLink(AtNode *src, const char *input, AtNode *target);
/// Links one component of the output of the shader `src` to the parameter `input` of `target`: `output`
/// is "r", "g", "b" or "a" (of a colour) or "x", "y" or "z" (of a vector), or null or "" for the whole
/// output as AiNodeLink. False and an error as AiNodeLink, and for any other `output`.
AI_API bool AiNodeLinkOutput(AtNode *src, const char *output, AtNode *target, const char *input);
/// Removes the link of `input`; false when there was none.
AI_API bool AiNodeUnlink(AtNode *node, const char *input);
/// The shader linked to `input` of `node`, or null. When `component` is given it receives the index of the
/// output component linked (0 to 3 for r, g, b, a; 0 to 2 for x, y, z), or -1 for the whole output.
AI_API AtNode *AiNodeGetLink(const AtNode *node, const char *input, int *component = nullptr);
