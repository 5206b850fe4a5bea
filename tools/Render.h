// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "HostScene.h"

#include "Tovlin/MessageHandler.h"

#include <functional>
#include <string>
#include <vector>

/// Rendering a converted host scene, as tovlin-arnold --render does.
///
/// The picture is seen through the camera asked for, else the scene's active camera, else its first or,
/// when it has none, through a camera that frames the bounds of its shapes from a three-quarter view, as a
/// model viewer does. Every mesh gets a
/// "standard_surface" with its material's diffuse colour, fed by an "image" of its diffuse texture where it
/// has one, else by its vertex colours "Cs" ("user_data_rgb") where it has them; other shapes get a plain
/// "standard_surface".
namespace TovlinArnoldTool
{

struct RenderSettings
{
    /// The file to write; its extension chooses the format: .png, .exr, .tif or .tiff, .jpg or .jpeg.
    std::string output;
    int width = 640;
    int height = 480;
    /// Whether the size was chosen (--resolution); otherwise a picture seen through a camera of the scene
    /// keeps the width and takes the camera's aspect ratio.
    bool sizeChosen = false;
    /// Samples per pixel along each axis ("AA_samples").
    int samples = 3;
    /// Whether the samples were chosen (--samples).
    bool samplesChosen = false;
    /// Whether a scene text file was loaded: its options' camera, resolution and samples are rendered with
    /// where the command line does not choose them.
    bool sceneOptions = false;
    /// The shutter of the camera that frames a scene without a camera of its own.
    float shutterStart = 0.0f;
    float shutterEnd = 0.0f;
    /// The camera to render through (--camera): a camera of the scene by its name or the last part of its
    /// path, or "frame" for the framing camera; empty for the default, the files' active camera, else
    /// their first, else the framing camera.
    std::string camera;
    /// The world's up axis for the framing camera (--up): 'y' or 'z'.
    char up = 'y';
    /// Whether the options' own outputs are rendered to their drivers' files (--outputs), as the renderer's
    /// command-line renderer does, besides `output` where one is given.
    bool sceneOutputs = false;
    /// The files no driver may write: the command's inputs and the scene text it writes.
    std::vector<std::string> protectedFiles;
};

struct RenderResult
{
    /// AiRender's result.
    int code = 0;
    double seconds = 0.0;
    unsigned long long rays = 0;
    /// The camera rendered through: "\"NAME\"", or "the framing camera".
    std::string camera;
    /// The picture files rendered: `output`, then the files of the drivers the options' outputs name.
    std::vector<std::string> files;
};

/// Receives the renderer's warnings and errors during a render, and the progress in percent.
struct RenderReporter
{
    std::function<void(Tovlin::Msg::Level level, const std::string &message)> message;
    std::function<void(int percent)> progress;
};

/// The camera object of `scene` that `request` (RenderSettings::camera) chooses: null for the framing
/// camera. Throws std::invalid_argument naming the scene's cameras when none has the name asked for.
const SceneObject *chosenCamera(const HostScene &scene, const std::string &request);

/// The renderer's driver node type for a file name, from its extension; empty for an unknown one.
std::string driverForFile(const std::string &path);

/// Adds the camera (when needed), the shaders and the render options for `scene`, already converted into
/// the active universe, and renders it. Throws std::invalid_argument, before rendering, for a camera the
/// scene does not have, for --outputs without outputs, and for a driver that would write over a protected
/// file.
RenderResult renderScene(const HostScene &scene, const RenderSettings &settings,
                         const RenderReporter &reporter);

/// The positive whole number `text` given for the command-line option `option`. Throws
/// std::invalid_argument naming the option for any other text.
int positiveInteger(const std::string &option, const std::string &text);

/// Sets the setting of a command-line option: "--render" (a file name of a known extension),
/// "--resolution" ("WxH", each from 1 to 16384), "--samples" (a positive whole number), "--camera" (a
/// name, not empty) or "--up" ("y" or "z"). Throws std::invalid_argument with the reason for a value it
/// cannot take.
void applyRenderOption(const std::string &option, const std::string &value, RenderSettings &settings);

/// Reports a message with where it comes from.
using MessageReport =
    std::function<void(Tovlin::Msg::Level level, const std::string &where, const std::string &message)>;

/// Renders as the command does: a progress bar on stderr when it is a terminal, the renderer's warnings
/// and errors reported (where: "renderer"), and a failed render (or a camera the scene does not have)
/// reported as an error. Returns the words the summary line adds: ", OUT rendered through CAMERA in S
/// seconds at R million rays per second" (", OUT, A and B rendered ..." with the drivers' files), or nothing
/// after a failure.
std::string renderForSummary(const HostScene &scene, const RenderSettings &settings,
                             const MessageReport &report);

} // namespace TovlinArnoldTool
