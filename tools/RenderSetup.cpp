// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "RenderSetup.h"

#include "CommandNodes.h"
#include "FramingCamera.h"
#include "SceneShaders.h"

#include "Tovlin/MessageHandler.h"
#include "TovlinScene/Camera.h"

#include <ai.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

using namespace TovlinArnoldTool;

namespace
{

AtString nodeName(const std::string &name)
{
    return AtString(name.c_str());
}

const TovlinScene::Camera *cameraOf(const SceneObject &object)
{
    return object.samples.empty() ? nullptr
                                  : Tovlin::runTimeCast<const TovlinScene::Camera>(object.samples[0].get());
}

/// The part of a node path after its last '/'.
std::string leafName(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

/// The picture's height for the camera's aspect ratio at the settings' width.
int heightFor(const TovlinScene::Camera &camera, const RenderSettings &settings)
{
    const Imath::V2i resolution = camera.getResolution();
    const double aspect = double(camera.getPixelAspectRatio()) * resolution.x / resolution.y;
    return std::isfinite(aspect) && aspect > 0
               ? std::clamp(int(std::lround(settings.width / aspect)), 1, 16384)
               : settings.height;
}

/// The drivers that the options' outputs name, each once, in their order: a driver named by a word of an
/// "outputs" entry, then each driver whose "render_outputs" lists nodes. The render core reads the entries
/// themselves (and reports those it cannot use); these are the files it writes.
std::vector<const AtNode *> outputDrivers(const AtNode *options)
{
    std::vector<const AtNode *> drivers;
    const auto add = [&drivers](const AtNode *node)
    {
        if (node && AiNodeEntryGetType(AiNodeGetNodeEntry(node)) == AI_NODE_DRIVER &&
            std::find(drivers.begin(), drivers.end(), node) == drivers.end())
        {
            drivers.push_back(node);
        }
    };
    const AtArray *entries = AiNodeGetArray(options, AtString("outputs"));
    for (uint32_t i = 0;
         entries && AiArrayGetType(entries) == AI_TYPE_STRING && i < AiArrayGetNumElements(entries); ++i)
    {
        std::istringstream words(AiArrayGetStr(entries, i).c_str());
        for (std::string word; words >> word;)
        {
            add(AiNodeLookUpByName(nullptr, AtString(word.c_str())));
        }
    }
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_DRIVER);
    while (!AiNodeIteratorFinished(iterator))
    {
        const AtNode *driver = AiNodeIteratorGetNext(iterator);
        const AtArray *nodes = driver ? AiNodeGetArray(driver, AtString("render_outputs")) : nullptr;
        if (nodes && AiArrayGetNumElements(nodes) > 0)
        {
            add(driver);
        }
    }
    AiNodeIteratorDestroy(iterator);
    return drivers;
}

/// Whether the paths name the same file: one that exists under both (hard links included), or one that does
/// not exist yet by the same absolute path.
bool sameFile(const std::string &a, const std::string &b)
{
    std::error_code error;
    if (std::filesystem::exists(a, error) && std::filesystem::exists(b, error))
    {
        return std::filesystem::equivalent(a, b, error);
    }
    const std::filesystem::path first =
        std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
    return !error && first == std::filesystem::weakly_canonical(std::filesystem::absolute(b), error) &&
           !error;
}

std::string driverFile(const AtNode *driver)
{
    return AiNodeGetStr(driver, AtString("filename")).c_str();
}

/// The files of the options' own outputs, for --outputs. Throws std::invalid_argument when there are none,
/// or when a driver would write over a protected file (an input, the scene text written).
std::vector<std::string> sceneOutputFiles(const AtNode *options, const RenderSettings &settings)
{
    const std::vector<const AtNode *> drivers = outputDrivers(options);
    if (drivers.empty())
    {
        throw std::invalid_argument("--outputs: the options list no outputs (in \"outputs\", or in a "
                                    "driver's \"render_outputs\")");
    }
    std::vector<std::string> files;
    for (const AtNode *driver : drivers)
    {
        const std::string file = driverFile(driver);
        for (const std::string &kept : settings.protectedFiles)
        {
            if (!file.empty() && sameFile(file, kept))
            {
                throw std::invalid_argument(std::string("--outputs: driver \"") + AiNodeGetName(driver) +
                                            "\" would write over \"" + kept + "\" (its \"filename\" is \"" +
                                            file + "\"): nothing is rendered");
            }
        }
        files.push_back(file);
    }
    return files;
}

/// The command's own driver of `file`: its node of that name when its outputs are replaced, else a new node
/// beside the options' own drivers.
AtNode *commandDriver(const std::string &file, bool besideSceneOutputs)
{
    const std::string type = driverForFile(file);
    std::string name = "/tovlinArnold/driver";
    for (int i = 1; besideSceneOutputs && AiNodeLookUpByName(nullptr, nodeName(name)); ++i)
    {
        name = "/tovlinArnold/driver:" + std::to_string(i);
    }
    AtNode *driver = AiNodeLookUpByName(nullptr, nodeName(name));
    if (!driver || AiNodeEntryGetName(AiNodeGetNodeEntry(driver)) != type)
    {
        driver = AiNode(nullptr, AtString(type.c_str()), nodeName(name));
    }
    AiNodeSetStr(driver, AtString("filename"), AtString(file.c_str()));
    return driver;
}

/// Sets the options to render through `camera`; an output file replaces the options' outputs, or joins them
/// with --outputs. Returns the files rendered, those of `sceneFiles` after the output's.
std::vector<std::string> setOptions(AtNode *camera, const RenderSettings &settings,
                                    std::vector<std::string> sceneFiles)
{
    AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
    AiNodeSetInt(options, AtString("xres"), settings.width);
    AiNodeSetInt(options, AtString("yres"), settings.height);
    AiNodeSetInt(options, AtString("AA_samples"), settings.samples);
    AiNodeSetPtr(options, AtString("camera"), camera);
    if (settings.output.empty())
    {
        return sceneFiles;
    }
    std::vector<AtString> outputs;
    const AtArray *entries = AiNodeGetArray(options, AtString("outputs"));
    for (uint32_t i = 0; settings.sceneOutputs && entries && i < AiArrayGetNumElements(entries); ++i)
    {
        outputs.push_back(AiArrayGetStr(entries, i));
    }
    commandNode("gaussian_filter", "/tovlinArnold/filter");
    const AtNode *driver = commandDriver(settings.output, settings.sceneOutputs);
    // Pictures for display are opaque, over black; the others keep the coverage as alpha.
    const std::string type = AiNodeEntryGetName(AiNodeGetNodeEntry(driver));
    const bool display = type == "driver_png" || type == "driver_jpeg";
    outputs.emplace_back(((display ? "RGB RGB /tovlinArnold/filter " : "RGBA RGBA /tovlinArnold/filter ") +
                          std::string(AiNodeGetName(driver)))
                             .c_str());
    AiNodeSetArray(options, AtString("outputs"),
                   AiArrayConvert(uint32_t(outputs.size()), 1, AI_TYPE_STRING, outputs.data()));
    sceneFiles.insert(sceneFiles.begin(), settings.output);
    return sceneFiles;
}

/// The camera node `name` of a loaded scene file, chosen by --camera; null when there is none.
AtNode *cameraNode(const std::string &name)
{
    AtNode *node = AiNodeLookUpByName(nullptr, nodeName(name));
    return node && AiNodeEntryGetType(AiNodeGetNodeEntry(node)) == AI_NODE_CAMERA ? node : nullptr;
}

/// Takes into `settings` the resolution and samples of a loaded scene file's options that the command line
/// does not choose; returns the camera they name, null when they name none or the command line chose one.
AtNode *takeSceneOptions(RenderSettings &settings)
{
    const AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
    if (!settings.sizeChosen)
    {
        settings.width = AiNodeGetInt(options, AtString("xres"));
        settings.height = AiNodeGetInt(options, AtString("yres"));
        settings.sizeChosen = true;
    }
    if (!settings.samplesChosen)
    {
        settings.samples = AiNodeGetInt(options, AtString("AA_samples"));
    }
    auto *camera = static_cast<AtNode *>(AiNodeGetPtr(options, AtString("camera")));
    const bool isCamera = camera && AiNodeEntryGetType(AiNodeGetNodeEntry(camera)) == AI_NODE_CAMERA;
    return isCamera && settings.camera.empty() ? camera : nullptr;
}

/// The error of a --camera `request` that the scene does not have, naming the cameras it has.
std::invalid_argument unknownCamera(const std::string &request, const std::string &names)
{
    return std::invalid_argument("--camera \"" + request +
                                 "\": the scene has no camera of that name or path (" +
                                 (names.empty() ? "it has no cameras" : "its cameras: " + names) +
                                 "; \"frame\" chooses the framing camera)");
}

/// The names of the universe's cameras, quoted, for messages.
std::string cameraNodeNames()
{
    std::string names;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_CAMERA);
    while (!AiNodeIteratorFinished(iterator))
    {
        const AtNode *camera = AiNodeIteratorGetNext(iterator);
        names += camera ? (names.empty() ? "\"" : ", \"") + std::string(AiNodeGetName(camera)) + "\"" : "";
    }
    AiNodeIteratorDestroy(iterator);
    return names;
}

/// chosenCamera, the cameras of loaded scene files named too where a camera is not found.
const SceneObject *chosenAmongObjects(const HostScene &scene, const RenderSettings &settings)
{
    try
    {
        return chosenCamera(scene, settings.camera);
    }
    catch (const std::invalid_argument &)
    {
        if (!settings.sceneOptions)
        {
            throw;
        }
        throw unknownCamera(settings.camera, cameraNodeNames());
    }
}

} // namespace

AtNode *TovlinArnoldTool::commandNode(const char *type, const std::string &name)
{
    AtNode *node = AiNodeLookUpByName(nullptr, AtString(name.c_str()));
    if (node && std::strcmp(AiNodeEntryGetName(AiNodeGetNodeEntry(node)), type) == 0)
    {
        return node;
    }
    return AiNode(nullptr, AtString(type), AtString(name.c_str()));
}

const SceneObject *TovlinArnoldTool::chosenCamera(const HostScene &scene, const std::string &request)
{
    std::vector<const SceneObject *> cameras;
    for (const SceneObject &object : scene.objects)
    {
        if (cameraOf(object))
        {
            cameras.push_back(&object);
        }
    }
    if (request == "frame")
    {
        return nullptr;
    }
    if (request.empty())
    {
        const auto active = std::find_if(cameras.begin(), cameras.end(),
                                         [](const SceneObject *camera) { return camera->activeCamera; });
        return active != cameras.end() ? *active : cameras.empty() ? nullptr : cameras.front();
    }
    for (const bool byPath : {true, false})
    {
        for (const SceneObject *camera : cameras)
        {
            if ((byPath ? camera->name : leafName(camera->name)) == request)
            {
                return camera;
            }
        }
    }
    std::string names;
    for (const SceneObject *camera : cameras)
    {
        names += (names.empty() ? "" : ", ") + ("\"" + camera->name + "\"");
    }
    throw unknownCamera(request, names);
}

SignedAxis TovlinArnoldTool::framingUpAxis(const HostScene &scene, const RenderSettings &settings)
{
    if (settings.up)
    {
        return SignedAxis{settings.up == 'z' ? 2 : 1, 1};
    }
    std::optional<SignedAxis> stated;
    for (const SceneObject &object : scene.objects)
    {
        if (object.statedUp && stated && !(*object.statedUp == *stated))
        {
            Tovlin::msg(
                Tovlin::Msg::Warning, "tovlin-arnold",
                "The files state different up axes: the framing camera takes y up (choose one with --up)");
            return SignedAxis();
        }
        stated = object.statedUp ? object.statedUp : stated;
    }
    return stated.value_or(SignedAxis());
}

PreparedRender TovlinArnoldTool::prepareRender(const HostScene &scene, const RenderSettings &settings,
                                               TextureFileSource &textures)
{
    PreparedRender prepared{settings, "", {}};
    RenderSettings &sized = prepared.settings;
    AtNode *fileCamera = settings.sceneOptions ? takeSceneOptions(sized) : nullptr;
    if (settings.sceneOptions && !settings.camera.empty() && settings.camera != "frame")
    {
        // --camera may name a camera node of a loaded file.
        fileCamera = cameraNode(settings.camera);
    }
    const SceneObject *chosen = fileCamera ? nullptr : chosenAmongObjects(scene, settings);
    const AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
    std::vector<std::string> sceneFiles =
        settings.sceneOutputs ? sceneOutputFiles(options, settings) : std::vector<std::string>();
    AtNode *camera = chosen ? AiNodeLookUpByName(nullptr, nodeName(chosen->name)) : fileCamera;
    if (camera && AiNodeEntryGetType(AiNodeGetNodeEntry(camera)) != AI_NODE_CAMERA)
    {
        camera = nullptr;
    }
    if (chosen && camera && !sized.sizeChosen)
    {
        sized.height = heightFor(*cameraOf(*chosen), settings);
    }
    prepared.camera = !camera  ? "the framing camera"
                      : chosen ? "\"" + chosen->name + "\""
                               : std::string("\"") + AiNodeGetName(camera) + "\"";
    if (!camera)
    {
        camera = framingCamera(sized, framingUpAxis(scene, settings));
    }
    assignShaders(scene, textures);
    prepared.files = setOptions(camera, sized, std::move(sceneFiles));
    return prepared;
}
