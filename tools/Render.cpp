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
#include <stdexcept>

namespace
{

const float g_viewerFov = 40.0f;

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

/// The bounds of every shape in the universe, in world space.
Imath::Box3f sceneBounds()
{
    Imath::Box3f bounds;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_SHAPE);
    while (!AiNodeIteratorFinished(iterator))
    {
        const AtNode *node = AiNodeIteratorGetNext(iterator);
        const Imath::M44f matrix = nodeMatrix(node);
        const std::string type = AiNodeEntryGetName(AiNodeGetNodeEntry(node));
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

/// A perspective camera looking at the centre of `bounds` from above, front and right, far enough away for
/// the bounding sphere to fit the picture.
AtNode *viewerCamera(const Imath::Box3f &bounds, const TovlinArnoldTool::RenderSettings &settings)
{
    const Imath::V3f centre = bounds.isEmpty() ? Imath::V3f(0.0f) : bounds.center();
    const float radius = bounds.isEmpty() ? 1.0f : std::max(1e-3f, 0.5f * bounds.size().length());
    const float halfFov = 0.5f * g_viewerFov * float(M_PI) / 180.0f;
    const float tanHalfVertical =
        std::tan(halfFov) * std::min(1.0f, float(settings.height) / float(settings.width));
    const float distance = 1.05f * radius / std::sin(std::atan(tanHalfVertical));

    const Imath::V3f z = Imath::V3f(1.0f, 0.75f, 1.3f).normalized();
    const Imath::V3f x = Imath::V3f(0, 1, 0).cross(z).normalized();
    const Imath::V3f y = z.cross(x);
    const Imath::V3f position = centre + z * distance;
    const AtMatrix matrix = {{{x.x, x.y, x.z, 0},
                              {y.x, y.y, y.z, 0},
                              {z.x, z.y, z.z, 0},
                              {position.x, position.y, position.z, 1}}};
    AtNode *camera = AiNode(nullptr, AtString("persp_camera"), AtString("/tovlinArnold/viewerCamera"));
    AiNodeSetArray(camera, AtString("matrix"), AiArrayConvert(1, 1, AI_TYPE_MATRIX, &matrix));
    AiNodeSetFlt(camera, AtString("fov"), g_viewerFov);
    AiNodeSetFlt(camera, AtString("near_clip"), std::max(1e-4f, 0.001f * distance));
    AiNodeSetFlt(camera, AtString("far_clip"), 10.0f * (distance + radius));
    AiNodeSetFlt(camera, AtString("shutter_start"), settings.shutterStart);
    AiNodeSetFlt(camera, AtString("shutter_end"), settings.shutterEnd);
    return camera;
}

/// The first camera of the scene and its node, or none.
std::pair<const TovlinScene::Camera *, AtNode *> sceneCamera(const TovlinArnoldTool::HostScene &scene)
{
    for (const TovlinArnoldTool::SceneObject &object : scene.objects)
    {
        const auto *camera = object.samples.empty()
                                 ? nullptr
                                 : Tovlin::runTimeCast<const TovlinScene::Camera>(object.samples[0].get());
        AtNode *node = camera ? AiNodeLookUpByName(nullptr, nodeName(object.name)) : nullptr;
        if (node && AiNodeEntryGetType(AiNodeGetNodeEntry(node)) == AI_NODE_CAMERA)
        {
            return {camera, node};
        }
    }
    return {nullptr, nullptr};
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

void setOptions(AtNode *camera, const TovlinArnoldTool::RenderSettings &settings)
{
    AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
    AiNodeSetInt(options, AtString("xres"), settings.width);
    AiNodeSetInt(options, AtString("yres"), settings.height);
    AiNodeSetInt(options, AtString("AA_samples"), settings.samples);
    AiNodeSetPtr(options, AtString("camera"), camera);
    AiNode(nullptr, AtString("gaussian_filter"), AtString("/tovlinArnold/filter"));
    const std::string driverType = TovlinArnoldTool::driverForFile(settings.output);
    AtNode *driver = AiNode(nullptr, AtString(driverType.c_str()), AtString("/tovlinArnold/driver"));
    AiNodeSetStr(driver, AtString("filename"), AtString(settings.output.c_str()));
    // Pictures for display are opaque, over black; the others keep the coverage as alpha.
    const bool display = driverType == "driver_png" || driverType == "driver_jpeg";
    const AtString output(display ? "RGB RGB /tovlinArnold/filter /tovlinArnold/driver"
                                  : "RGBA RGBA /tovlinArnold/filter /tovlinArnold/driver");
    AiNodeSetArray(options, AtString("outputs"), AiArrayConvert(1, 1, AI_TYPE_STRING, &output));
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

} // namespace

TovlinArnoldTool::RenderResult TovlinArnoldTool::renderScene(const HostScene &scene,
                                                             const RenderSettings &settings,
                                                             const RenderReporter &reporter)
{
    const auto start = std::chrono::steady_clock::now();
    RenderSettings sized = settings;
    auto [source, camera] = sceneCamera(scene);
    if (source && !settings.sizeChosen)
    {
        sized.height = heightFor(*source, settings);
    }
    if (!camera)
    {
        camera = viewerCamera(sceneBounds(), sized);
    }
    EmbeddedTextureFiles embedded;
    assignShaders(scene, embedded);
    setOptions(camera, sized);
    RenderResult result;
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
    const RenderResult result = renderScene(scene, settings, reporter);
    bar.finish();
    if (result.code != AI_SUCCESS)
    {
        report(Tovlin::Msg::Error, "tovlin-arnold", "Cannot render \"" + settings.output + "\".");
        return "";
    }
    char text[64];
    std::snprintf(text, sizeof(text), " rendered in %.2f seconds at %.1f million rays per second",
                  result.seconds, double(result.rays) / std::max(result.seconds, 1e-9) * 1e-6);
    return ", " + settings.output + text;
}
