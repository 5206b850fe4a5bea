// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "HostScene.h"

#include <string>
#include <vector>

/// Preparing the universe for a render as tovlin-arnold does: what the scene text it writes holds, so that
/// rendering that text gives the same picture.
///
/// The picture is seen through the camera asked for, else the scene's active camera, else its first or,
/// when it has none, through a camera that frames the bounds of its shapes from a three-quarter view, as a
/// model viewer does. Every mesh gets a "standard_surface" with its material's diffuse colour, fed by an
/// "image" of its diffuse texture where it has one, else by its vertex colours "Cs" ("user_data_rgb") where
/// it has them; other shapes get a plain "standard_surface".
namespace TovlinArnoldTool
{

struct RenderSettings
{
    /// The file to write; its extension chooses the format: .png, .exr, .tif or .tiff, .jpg or .jpeg. Empty
    /// for none: the options' outputs are then left as they are.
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
    /// The world's up axis for the framing camera (--up): 'y' or 'z'; 0 when not chosen, for the up axis the
    /// files state (framingUpAxis).
    char up = 0;
    /// Whether the options' own outputs are rendered to their drivers' files (--outputs), as the renderer's
    /// command-line renderer does, besides `output` where one is given.
    bool sceneOutputs = false;
    /// The files no driver may write: the command's inputs and the scene text it writes.
    std::vector<std::string> protectedFiles;
};

/// Gives the files of embedded textures, which the renderer's "image" shader reads.
class TextureFileSource
{
public:
    virtual ~TextureFileSource() = default;
    /// The file that holds `texture`, of the object `objectName` (named in messages); empty, after a
    /// Tovlin::msg warning, when there is none.
    virtual std::string file(const EmbeddedTexture &texture, const std::string &objectName) = 0;
};

/// The universe as prepared for a render.
struct PreparedRender
{
    /// The settings rendered with: the size and samples of a loaded file's options, and the height the
    /// camera's aspect ratio asks, taken in.
    RenderSettings settings;
    /// The camera rendered through: "\"NAME\"", or "the framing camera".
    std::string camera;
    /// The picture files to render: the settings' output, then the files of the drivers the options' outputs
    /// name (with --outputs).
    std::vector<std::string> files;
};

/// The camera object of `scene` that `request` (RenderSettings::camera) chooses: null for the framing
/// camera. Throws std::invalid_argument naming the scene's cameras when none has the name asked for.
const SceneObject *chosenCamera(const HostScene &scene, const std::string &request);

/// The world's up axis for the framing camera: the one chosen (settings.up), else the one the objects'
/// files state (SceneObject::statedUp), else y. Objects whose files state different axes are warned about,
/// and framed with y up.
SignedAxis framingUpAxis(const HostScene &scene, const RenderSettings &settings);

/// Adds to the active universe, into which `scene` is converted, what rendering it takes: the camera (when
/// the scene has none that is chosen, framed with framingUpAxis), the shaders of its shapes (embedded
/// textures from `textures`, other textures by their absolute paths) and the options (size, samples, camera
/// and, for an output file, its filter, driver and "outputs" entry). Nodes of the names it uses that are
/// there already (a scene file written by the command) are reused. Throws std::invalid_argument, before
/// changing anything, for a camera the scene does not have; and, with --outputs, for options without outputs
/// and for a driver that would write over a protected file.
PreparedRender prepareRender(const HostScene &scene, const RenderSettings &settings,
                             TextureFileSource &textures);

/// The renderer's driver node type for a file name, from its extension; empty for an unknown one.
std::string driverForFile(const std::string &path);

/// The positive whole number `text` given for the command-line option `option`. Throws
/// std::invalid_argument naming the option for any other text.
int positiveInteger(const std::string &option, const std::string &text);

/// Sets the setting of a command-line option: "--render" (a file name of a known extension),
/// "--resolution" ("WxH", each from 1 to 16384), "--samples" (a positive whole number), "--camera" (a
/// name, not empty) or "--up" ("y" or "z"). Throws std::invalid_argument with the reason for a value it
/// cannot take.
void applyRenderOption(const std::string &option, const std::string &value, RenderSettings &settings);

} // namespace TovlinArnoldTool
