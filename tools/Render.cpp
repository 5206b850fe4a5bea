// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Render.h"
#include "TextureFiles.h"

#include "TovlinScene/Camera.h"
#include "TovlinScene/MeshPrimitive.h"

#include <ai.h>
#include <ai_stats.h>

#include <Imath/ImathBox.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace
{

const float g_viewerFov = 40.0f;
// The framing camera keeps the corners of the scene's bounds within this part of the picture's half sizes.
const double g_framingFill = 0.92;

AtString nodeName(const std::string &name)
{
    return AtString(name.c_str());
}

/// The first key of a shape's "matrix".
Imath::M44f nodeMatrix(const AtNode *node)
{
    const AtArray *array = AiNodeGetArray(node, AtString("matrix"));
    if (!array || AiArrayGetNumElements(array) == 0)
    {
        return Imath::M44f();
    }
    const AtMatrix m = AiArrayGetMtx(array, 0);
    return Imath::M44f(m.data);
}

void extendBy(Imath::Box3f &bounds, const Imath::M44f &matrix, const AtArray *points)
{
    const uint32_t count =
        points && AiArrayGetType(points) == AI_TYPE_VECTOR ? AiArrayGetNumElements(points) : 0;
    const AtVector *p = count ? static_cast<const AtVector *>(AiArrayMapConst(points)) : nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        Imath::V3f world;
        matrix.multVecMatrix(Imath::V3f(p[i].x, p[i].y, p[i].z), world);
        if (std::isfinite(world.x) && std::isfinite(world.y) && std::isfinite(world.z))
        {
            bounds.extendBy(world);
        }
    }
}

std::string typeOf(const AtNode *node)
{
    return AiNodeEntryGetName(AiNodeGetNodeEntry(node));
}

/// The shape a "ginstance" draws, through instances of instances, with its placement in world space: each
/// node's own matrix where the instance that draws it inherits it. Null when the chain leads to no shape.
const AtNode *instancedShape(const AtNode *instance, Imath::M44f &placement)
{
    constexpr int deepest = 16;
    placement = nodeMatrix(instance);
    const AtNode *node = instance;
    for (int depth = 0; node && typeOf(node) == "ginstance"; ++depth)
    {
        if (depth == deepest)
        {
            return nullptr;
        }
        const bool inherits = AiNodeGetBool(node, AtString("inherit_xform"));
        node = static_cast<const AtNode *>(AiNodeGetPtr(node, AtString("node")));
        if (node && inherits)
        {
            placement = nodeMatrix(node) * placement;
        }
    }
    return node && AiNodeEntryGetType(AiNodeGetNodeEntry(node)) == AI_NODE_SHAPE ? node : nullptr;
}

/// The bounds of every visible shape in the universe, in world space: instances by the shapes they draw,
/// and hidden shapes (such as the prototypes of instances) left out.
Imath::Box3f sceneBounds()
{
    Imath::Box3f bounds;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_SHAPE);
    while (!AiNodeIteratorFinished(iterator))
    {
        const AtNode *shape = AiNodeIteratorGetNext(iterator);
        if (!shape || !AiNodeGetByte(shape, AtString("visibility")))
        {
            continue;
        }
        Imath::M44f matrix = nodeMatrix(shape);
        const AtNode *node = typeOf(shape) == "ginstance" ? instancedShape(shape, matrix) : shape;
        const std::string type = node ? typeOf(node) : "";
        if (type == "polymesh")
        {
            extendBy(bounds, matrix, AiNodeGetArray(node, AtString("vlist")));
        }
        else if (type == "curves" || type == "points")
        {
            extendBy(bounds, matrix, AiNodeGetArray(node, AtString("points")));
        }
        else if (type == "sphere")
        {
            const AtVector c = AiNodeGetVec(node, AtString("center"));
            const float r = std::abs(AiNodeGetFlt(node, AtString("radius")));
            const AtVector corners[] = {{c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r}};
            AtArray *array = AiArrayConvert(2, 1, AI_TYPE_VECTOR, corners);
            extendBy(bounds, matrix, array);
            AiArrayDestroy(array);
        }
    }
    AiNodeIteratorDestroy(iterator);
    return bounds;
}

/// The framing camera's frame: it looks at the scene from the right, the front and above, with the world's
/// up axis (y, or z) up in the picture.
Imath::M44f viewerFrame(char up)
{
    const Imath::V3f yUp = Imath::V3f(1.0f, 0.75f, 1.3f).normalized();
    const Imath::V3f z = up == 'z' ? Imath::V3f(yUp.x, -yUp.z, yUp.y) : yUp;
    const Imath::V3f x = (up == 'z' ? Imath::V3f(0, 0, 1) : Imath::V3f(0, 1, 0)).cross(z).normalized();
    const Imath::V3f y = z.cross(x);
    return Imath::M44f(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1);
}

/// How far from the centre of `bounds` along the frame's z axis the framing camera must stand for every
/// corner of the bounds to fall within `fill` of the picture's half width and half height.
double framingDistance(const Imath::Box3f &bounds, const Imath::M44f &frame, double tanHalfWidth,
                       double tanHalfHeight)
{
    const Imath::V3f centre = bounds.center();
    const Imath::V3d axes[] = {Imath::V3d(frame[0][0], frame[0][1], frame[0][2]),
                               Imath::V3d(frame[1][0], frame[1][1], frame[1][2]),
                               Imath::V3d(frame[2][0], frame[2][1], frame[2][2])};
    double distance = 0;
    for (int corner = 0; corner < 8; ++corner)
    {
        const Imath::V3d offset((corner & 1 ? bounds.max.x : bounds.min.x) - double(centre.x),
                                (corner & 2 ? bounds.max.y : bounds.min.y) - double(centre.y),
                                (corner & 4 ? bounds.max.z : bounds.min.z) - double(centre.z));
        // Seen from the distance d, the corner is at depth d - qz and must satisfy |qx| <= tan * (d - qz).
        const double qx = offset.dot(axes[0]), qy = offset.dot(axes[1]), qz = offset.dot(axes[2]);
        distance =
            std::max(distance, qz + std::max(std::abs(qx) / tanHalfWidth, std::abs(qy) / tanHalfHeight));
    }
    return distance;
}

/// A perspective camera looking at the centre of `bounds` from the right, the front and above, as near as it
/// can be for the bounds to fill the picture but its margin.
AtNode *viewerCamera(const Imath::Box3f &bounds, const TovlinArnoldTool::RenderSettings &settings)
{
    const Imath::Box3f framed = bounds.isEmpty() ? Imath::Box3f(Imath::V3f(-1), Imath::V3f(1)) : bounds;
    const double radius = std::max(1e-3, 0.5 * double(framed.size().length()));
    // The fov spans the picture's width; the bounds' corners stay within the fill of either side.
    const double tanHalfWidth = std::tan(0.5 * g_viewerFov * M_PI / 180.0) * g_framingFill;
    const double tanHalfHeight = tanHalfWidth * double(settings.height) / double(settings.width);
    const Imath::M44f frame = viewerFrame(settings.up);
    const double distance =
        std::max(radius * 1e-3, framingDistance(framed, frame, tanHalfWidth, tanHalfHeight));

    const Imath::V3f position =
        framed.center() + Imath::V3f(frame[2][0], frame[2][1], frame[2][2]) * float(distance);
    AtMatrix matrix;
    std::memcpy(&matrix, frame.getValue(), sizeof(matrix));
    matrix.data[3][0] = position.x;
    matrix.data[3][1] = position.y;
    matrix.data[3][2] = position.z;
    AtNode *camera = AiNode(nullptr, AtString("persp_camera"), AtString("/tovlinArnold/viewerCamera"));
    AiNodeSetArray(camera, AtString("matrix"), AiArrayConvert(1, 1, AI_TYPE_MATRIX, &matrix));
    AiNodeSetFlt(camera, AtString("fov"), g_viewerFov);
    AiNodeSetFlt(camera, AtString("near_clip"), float(std::max(1e-4, 1e-3 * distance)));
    AiNodeSetFlt(camera, AtString("far_clip"), float(10.0 * (distance + radius)));
    AiNodeSetFlt(camera, AtString("shutter_start"), settings.shutterStart);
    AiNodeSetFlt(camera, AtString("shutter_end"), settings.shutterEnd);
    return camera;
}

const TovlinScene::Camera *cameraOf(const TovlinArnoldTool::SceneObject &object)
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
int heightFor(const TovlinScene::Camera &camera, const TovlinArnoldTool::RenderSettings &settings)
{
    const Imath::V2i resolution = camera.getResolution();
    const double aspect = double(camera.getPixelAspectRatio()) * resolution.x / resolution.y;
    return std::isfinite(aspect) && aspect > 0
               ? std::clamp(int(std::lround(settings.width / aspect)), 1, 16384)
               : settings.height;
}

void setShader(AtNode *shape, AtNode *shader)
{
    AiNodeSetArray(shape, AtString("shader"), AiArrayConvert(1, 1, AI_TYPE_NODE, &shader));
}

/// The file of a material's texture: the file it names, or its embedded texture as a file.
std::string textureFile(const TovlinArnoldTool::SceneObject &object,
                        const TovlinArnoldTool::Material &material,
                        TovlinArnoldTool::EmbeddedTextureFiles &embedded)
{
    return material.embeddedTexture ? embedded.file(*material.embeddedTexture, object.name)
                                    : material.diffuseTexture;
}

/// An "image" of the texture file, with the material's uv transform.
AtNode *imageShader(const TovlinArnoldTool::SceneObject &object, const TovlinArnoldTool::Material &material,
                    const std::string &file)
{
    AtNode *image = AiNode(nullptr, AtString("image"), nodeName(object.name + ":texture"));
    AiNodeSetStr(image, AtString("filename"), AtString(file.c_str()));
    AiNodeSetFlt(image, AtString("sscale"), material.textureScale.x);
    AiNodeSetFlt(image, AtString("tscale"), material.textureScale.y);
    AiNodeSetFlt(image, AtString("soffset"), material.textureOffset.x);
    AiNodeSetFlt(image, AtString("toffset"), material.textureOffset.y);
    return image;
}

/// A mesh's look: its material's colour, texture or vertex colours.
AtNode *meshShader(const TovlinArnoldTool::SceneObject &object,
                   TovlinArnoldTool::EmbeddedTextureFiles &embedded)
{
    AtNode *surface = AiNode(nullptr, AtString("standard_surface"), nodeName(object.name + ":surface"));
    const TovlinArnoldTool::Material material = object.material.value_or(TovlinArnoldTool::Material());
    AiNodeSetFlt(surface, AtString("base"), 1.0f);
    AiNodeSetRGB(surface, AtString("base_color"), material.diffuse.x, material.diffuse.y, material.diffuse.z);
    const auto *mesh = Tovlin::runTimeCast<const TovlinScene::MeshPrimitive>(object.samples[0].get());
    if (const std::string file = textureFile(object, material, embedded); !file.empty())
    {
        AiNodeLink(imageShader(object, material, file), "base_color", surface);
    }
    else if (mesh && mesh->variables.count("Cs"))
    {
        AtNode *colours = AiNode(nullptr, AtString("user_data_rgb"), nodeName(object.name + ":Cs"));
        AiNodeSetStr(colours, AtString("attribute"), AtString("Cs"));
        AiNodeSetRGB(colours, AtString("default"), material.diffuse.x, material.diffuse.y,
                     material.diffuse.z);
        AiNodeLink(colours, "base_color", surface);
    }
    return surface;
}

void assignShaders(const TovlinArnoldTool::HostScene &scene, TovlinArnoldTool::EmbeddedTextureFiles &embedded)
{
    AtNode *plain = AiNode(nullptr, AtString("standard_surface"), AtString("/tovlinArnold/surface"));
    AiNodeSetFlt(plain, AtString("base"), 1.0f);
    AiNodeSetRGB(plain, AtString("base_color"), 0.8f, 0.8f, 0.8f);
    for (const TovlinArnoldTool::SceneObject &object : scene.objects)
    {
        AtNode *node = AiNodeLookUpByName(nullptr, nodeName(object.name));
        if (!node || object.samples.empty() || AiNodeEntryGetType(AiNodeGetNodeEntry(node)) != AI_NODE_SHAPE)
        {
            continue;
        }
        const bool mesh = object.samples[0]->isInstanceOf(TovlinScene::MeshPrimitive::staticTypeId());
        setShader(node, mesh ? meshShader(object, embedded) : plain);
    }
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

std::string driverFile(const AtNode *driver)
{
    return AiNodeGetStr(driver, AtString("filename")).c_str();
}

/// The files of the options' own outputs, for --outputs. Throws std::invalid_argument when there are none,
/// or when a driver would write over a protected file (an input, the scene text written).
std::vector<std::string> sceneOutputFiles(const AtNode *options,
                                          const TovlinArnoldTool::RenderSettings &settings)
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
            std::error_code error;
            if (!file.empty() && std::filesystem::equivalent(file, kept, error))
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
    const std::string type = TovlinArnoldTool::driverForFile(file);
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

/// Sets the options to render through `camera`; returns the files rendered.
std::vector<std::string> setOptions(AtNode *camera, const TovlinArnoldTool::RenderSettings &settings)
{
    AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
    AiNodeSetInt(options, AtString("xres"), settings.width);
    AiNodeSetInt(options, AtString("yres"), settings.height);
    AiNodeSetInt(options, AtString("AA_samples"), settings.samples);
    AiNodeSetPtr(options, AtString("camera"), camera);
    std::vector<std::string> files =
        settings.sceneOutputs ? sceneOutputFiles(options, settings) : std::vector<std::string>();
    std::vector<AtString> outputs;
    const AtArray *entries = AiNodeGetArray(options, AtString("outputs"));
    for (uint32_t i = 0; settings.sceneOutputs && entries && i < AiArrayGetNumElements(entries); ++i)
    {
        outputs.push_back(AiArrayGetStr(entries, i));
    }
    if (!settings.output.empty())
    {
        if (!AiNodeLookUpByName(nullptr, AtString("/tovlinArnold/filter")))
        {
            AiNode(nullptr, AtString("gaussian_filter"), AtString("/tovlinArnold/filter"));
        }
        const AtNode *driver = commandDriver(settings.output, settings.sceneOutputs);
        // Pictures for display are opaque, over black; the others keep the coverage as alpha.
        const std::string type = AiNodeEntryGetName(AiNodeGetNodeEntry(driver));
        const bool display = type == "driver_png" || type == "driver_jpeg";
        outputs.emplace_back(
            ((display ? "RGB RGB /tovlinArnold/filter " : "RGBA RGBA /tovlinArnold/filter ") +
             std::string(AiNodeGetName(driver)))
                .c_str());
        files.insert(files.begin(), settings.output);
    }
    AiNodeSetArray(options, AtString("outputs"),
                   AiArrayConvert(uint32_t(outputs.size()), 1, AI_TYPE_STRING, outputs.data()));
    return files;
}

/// Takes into `settings` the resolution and samples of a loaded scene file's options that the command line
/// does not choose; returns the camera they name, null when they name none or the command line chose one.
AtNode *takeSceneOptions(TovlinArnoldTool::RenderSettings &settings)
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

/// Passes the renderer's messages on during a render: warnings and errors to the reporter (and not to the
/// console), "N% done" to the progress.
class MessageForwarder
{
public:
    explicit MessageForwarder(const TovlinArnoldTool::RenderReporter &reporter)
        : m_reporter(reporter), m_consoleFlags(AiMsgGetConsoleFlags()),
          m_id(AiMsgRegisterCallback(receive, AI_LOG_INFO | AI_LOG_WARNINGS | AI_LOG_ERRORS, this))
    {
        AiMsgSetConsoleFlags(AI_LOG_NONE);
    }
    ~MessageForwarder()
    {
        AiMsgDeregisterCallback(m_id);
        AiMsgSetConsoleFlags(m_consoleFlags);
    }
    MessageForwarder(const MessageForwarder &) = delete;
    MessageForwarder &operator=(const MessageForwarder &) = delete;

private:
    static void receive(int kind, int, const char *text, AtParamValueMap *, void *self)
    {
        const auto &reporter = static_cast<MessageForwarder *>(self)->m_reporter;
        if (kind == AI_LOG_INFO)
        {
            int percent = 0;
            char rest[8] = {};
            if (reporter.progress && std::sscanf(text, "%d%% %5s", &percent, rest) == 2 &&
                std::strcmp(rest, "done") == 0)
            {
                reporter.progress(percent);
            }
        }
        else if (reporter.message)
        {
            reporter.message(kind == AI_LOG_ERRORS ? Tovlin::Msg::Error : Tovlin::Msg::Warning, text);
        }
    }

    const TovlinArnoldTool::RenderReporter &m_reporter;
    const int m_consoleFlags;
    const unsigned m_id;
};

/// "Rendering [=====     ] 50%" on stderr while a render runs, when stderr is a terminal.
class ProgressBar
{
public:
    ProgressBar() : m_enabled(isatty(STDERR_FILENO)) {}

    /// Redraws the bar; thread safe.
    void update(int percent);
    /// Clears the bar, before other messages are printed.
    void finish();

private:
    const bool m_enabled;
    bool m_shown = false;
    std::mutex m_mutex;
};

void ProgressBar::update(int percent)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_enabled)
    {
        return;
    }
    const int width = 40, filled = std::clamp(percent, 0, 100) * width / 100;
    std::cerr << "\rRendering [" << std::string(size_t(filled), '=')
              << std::string(size_t(width - filled), ' ') << "] " << percent << "%" << std::flush;
    m_shown = true;
}

void ProgressBar::finish()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shown)
    {
        std::cerr << "\r\33[2K" << std::flush;
    }
}

/// The texts as a list in words: "A", "A and B", "A, B and C", each quoted when `quote` is.
std::string listed(const std::vector<std::string> &texts, bool quote)
{
    std::string result;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        result += (i == 0                  ? ""
                   : i + 1 == texts.size() ? " and "
                                           : ", ") +
                  (quote ? "\"" + texts[i] + "\"" : texts[i]);
    }
    return result;
}

} // namespace

const TovlinArnoldTool::SceneObject *TovlinArnoldTool::chosenCamera(const HostScene &scene,
                                                                    const std::string &request)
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
    throw std::invalid_argument("--camera \"" + request +
                                "\": the scene has no camera of that name or path (" +
                                (names.empty() ? "it has no cameras" : "its cameras: " + names) +
                                "; \"frame\" chooses the framing camera)");
}

TovlinArnoldTool::RenderResult TovlinArnoldTool::renderScene(const HostScene &scene,
                                                             const RenderSettings &settings,
                                                             const RenderReporter &reporter)
{
    const auto start = std::chrono::steady_clock::now();
    RenderSettings sized = settings;
    AtNode *const fileCamera = settings.sceneOptions ? takeSceneOptions(sized) : nullptr;
    const SceneObject *chosen = fileCamera ? nullptr : chosenCamera(scene, settings.camera);
    AtNode *camera = chosen ? AiNodeLookUpByName(nullptr, nodeName(chosen->name)) : fileCamera;
    if (camera && AiNodeEntryGetType(AiNodeGetNodeEntry(camera)) != AI_NODE_CAMERA)
    {
        camera = nullptr;
    }
    if (camera && !sized.sizeChosen)
    {
        sized.height = heightFor(*cameraOf(*chosen), settings);
    }
    RenderResult result;
    result.camera = !camera  ? "the framing camera"
                    : chosen ? "\"" + chosen->name + "\""
                             : std::string("\"") + AiNodeGetName(camera) + "\"";
    if (!camera)
    {
        camera = viewerCamera(sceneBounds(), sized);
    }
    EmbeddedTextureFiles embedded;
    assignShaders(scene, embedded);
    result.files = setOptions(camera, sized);
    {
        const MessageForwarder forwarder(reporter);
        result.code = AiRender();
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.rays = AiStatsGet().lastRenderRays;
    return result;
}

std::string TovlinArnoldTool::renderForSummary(const HostScene &scene, const RenderSettings &settings,
                                               const MessageReport &report)
{
    ProgressBar bar;
    RenderReporter reporter;
    reporter.message = [&](Tovlin::Msg::Level level, const std::string &message)
    {
        bar.finish();
        report(level, "renderer", message);
    };
    reporter.progress = [&bar](int percent) { bar.update(percent); };
    RenderResult result;
    try
    {
        result = renderScene(scene, settings, reporter);
    }
    catch (const std::invalid_argument &e)
    {
        report(Tovlin::Msg::Error, "tovlin-arnold", e.what());
        return "";
    }
    bar.finish();
    if (result.code != AI_SUCCESS)
    {
        report(Tovlin::Msg::Error, "tovlin-arnold", "Cannot render " + listed(result.files, true) + ".");
        return "";
    }
    char text[64];
    std::snprintf(text, sizeof(text), " in %.2f seconds at %.1f million rays per second", result.seconds,
                  double(result.rays) / std::max(result.seconds, 1e-9) * 1e-6);
    return ", " + listed(result.files, false) + " rendered through " + result.camera + text;
}
