// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// AiRender: reads the options, builds the scene, traces the image in tiles on TBB, filters the samples
// into the outputs and writes them with their drivers.

#include "Outputs.h"
#include "Shading.h"

#include "../RenderCoreEntry.h"
#include "../StatsImpl.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace AiRenderCore;

namespace
{

constexpr int g_tileSize = 16;
// Keeps the tile count well within an int: 1024 tiles along each axis at most.
constexpr int g_maxResolution = 16384;
/// The most samples per pixel along each axis: a tile keeps all its samples at once.
constexpr int g_maxAASamples = 16;
/// Layers of non-opaque shapes a camera ray passes through at most.
constexpr int g_maxLayers = 16;

// True from the moment AiRender() claims the renderer until it is finished; it keeps a second
// render out and is what a blocking interrupt waits on.
std::atomic<bool> g_rendering{false};
// Raised by AiRenderInterrupt() and polled before each tile, so a tile that has begun is
// completed.
std::atomic<bool> g_interrupt{false};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Only reports: a render goes on after an Embree error unless the failing call's own result stops
// it.
void embreeError(void *, RTCError, const char *message)
{
    AiMsgError("[render] Embree: %s", message);
}

/// Checks which geometry types the Embree device supports, saying what is missing.
DeviceSupport deviceSupport(RTCDevice device)
{
    const auto supported = [&](RTCDeviceProperty property)
    { return rtcGetDeviceProperty(device, property) != 0; };
    DeviceSupport support;
    support.triangles = supported(RTC_DEVICE_PROPERTY_TRIANGLE_GEOMETRY_SUPPORTED);
    support.quads = supported(RTC_DEVICE_PROPERTY_QUAD_GEOMETRY_SUPPORTED);
    support.subdivision = supported(RTC_DEVICE_PROPERTY_SUBDIVISION_GEOMETRY_SUPPORTED);
    support.curves = supported(RTC_DEVICE_PROPERTY_CURVE_GEOMETRY_SUPPORTED);
    support.points = supported(RTC_DEVICE_PROPERTY_POINT_GEOMETRY_SUPPORTED);
    std::string missing;
    const std::pair<bool, const char *> kinds[] = {{support.triangles, "triangles (polymesh)"},
                                                   {support.quads, "quads (points in quad mode)"},
                                                   {support.subdivision, "subdivision surfaces (catclark)"},
                                                   {support.curves, "curves"},
                                                   {support.points, "points (points, sphere)"}};
    for (const auto &[present, name] : kinds)
    {
        if (!present)
        {
            missing += missing.empty() ? name : std::string(", ") + name;
        }
    }
    // Embree packs its version into one number: 40301 is 4.3.1.
    const long version = rtcGetDeviceProperty(device, RTC_DEVICE_PROPERTY_VERSION);
    if (missing.empty())
    {
        AiMsgDebug("[render] Embree %ld.%ld.%ld supports every geometry type", version / 10000,
                   version / 100 % 100, version % 100);
    }
    else
    {
        AiMsgWarning(
            "[render] this Embree (%ld.%ld.%ld) was built without %s: shapes of those types are not rendered",
            version / 10000, version / 100 % 100, version % 100, missing.c_str());
    }
    return support;
}

// The options' "camera" wins; otherwise the first camera the universe lists is used, and null
// means there is none.
const AtNode *renderCamera(const AtNode *options)
{
    if (const AtNode *camera = static_cast<const AtNode *>(AiNodeGetPtr(options, AtString("camera"))))
    {
        return camera;
    }
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_CAMERA);
    const AtNode *camera = AiNodeIteratorFinished(iterator) ? nullptr : AiNodeIteratorGetNext(iterator);
    AiNodeIteratorDestroy(iterator);
    return camera;
}

// Zero or less is counted from the number of cores: on 8 cores, 0 gives 8, -2 gives 6 and -10
// gives 1. The inner maximum covers hardware_concurrency() returning 0 when it cannot tell.
int threadCount(const AtNode *options)
{
    const int threads = AiNodeGetInt(options, AtString("threads"));
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return threads > 0 ? threads : std::max(1, cores + threads);
}

/// What a thread keeps from tile to tile: the samples and the rays of one tile.
struct TileBuffers
{
    std::vector<FilmSample> samples;
    std::vector<RTCRayHit> rays;
};

/// Renders one tile: traces the samples of its pixels, spread over the widest filter around each pixel's
/// centre, then filters them into the outputs.
class TileRenderer
{
public:
    TileRenderer(const Scene &scene, const Camera &camera, Outputs &outputs, int samples, unsigned seed)
        : m_scene(scene), m_camera(camera), m_outputs(outputs), m_strata(unsigned(samples)),
          m_samples(int(m_strata.count())), m_seed(seed), m_spread(2.0f * outputs.filterRadius())
    {
    }

    /// Renders the tile; returns the rays traced. `buffers` are the caller's, reused.
    uint64_t render(int x0, int y0, int x1, int y1, TileBuffers &buffers) const
    {
        const size_t count = size_t(x1 - x0) * (y1 - y0) * m_samples;
        std::vector<FilmSample> &samples = buffers.samples;
        std::vector<RTCRayHit> &rays = buffers.rays;
        samples.resize(count);
        rays.resize(count);
        // A still camera's ray maker copied here, where the rays written cannot change it.
        const Camera::RayMaker stillRays = m_camera.stillRays();
        const bool still = m_camera.still();
        SampleLanes pixelSamples[g_maxAASamples * g_maxAASamples];
        size_t i = 0;
        for (int y = y0; y < y1; ++y)
        {
            for (int x = x0; x < x1; ++x)
            {
                const int drawn = (x - x0) % samplerPixels;
                if (!drawn)
                {
                    PixelSamplers(key(x, y, 0), m_strata, m_camera.lens()).samples(pixelSamples);
                }
                const V2f centre(float(x) + 0.5f, float(y) + 0.5f);
                for (int s = 0; s < m_samples; ++s, ++i)
                {
                    const CameraSample sample = pixelSamples[s][drawn];
                    samples[i].position = centre + (sample.film - V2f(0.5f)) * m_spread;
                    // Made in place: a copy of a ray just written stalls on reading it back.
                    new (&rays[i])
                        RTCRayHit(Scene::embreeRay(still ? stillRays(samples[i].position, sample)
                                                         : m_camera.ray(samples[i].position, sample)));
                }
            }
        }
        m_scene.intersect(rays);
        uint64_t traced = count;
        i = 0;
        for (int y = y0; y < y1; ++y)
        {
            for (int x = x0; x < x1; ++x)
            {
                for (int s = 0; s < m_samples; ++s, ++i)
                {
                    shade(rays[i], key(x, y, s), samples[i].values, traced);
                }
            }
        }
        m_outputs.filter(x0, y0, x1, y1, samples, m_samples);
        return traced;
    }

private:
    SampleKey key(int x, int y, int s) const
    {
        return SampleKey{x, y, unsigned(s), unsigned(m_samples), m_seed};
    }

    /// Shades a traced camera ray, following it through shapes that are not opaque.
    void shade(const RTCRayHit &first, const SampleKey &key, SampleValues &out, uint64_t &rays) const
    {
        std::fill(out.value, out.value + SampleValues::Count, 0.0f);
        out.value[SampleValues::Z] = backgroundDepth;
        if (first.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        {
            return;
        }
        // The first layer's values come from the traced ray rather than from a Hit, which the shaders read
        // from memory and which one opaque layer of a plain look does without.
        const V3f direction(first.ray.dir_x, first.ray.dir_y, first.ray.dir_z);
        const V3f P = V3f(first.ray.org_x, first.ray.org_y, first.ray.org_z) + direction * first.ray.tfar;
        const V3f Ng = unitNormal(V3f(first.hit.Ng_x, first.hit.Ng_y, first.hit.Ng_z), direction);
        const Shape &shape = *m_scene.shape(Scene::shapeOf(first));
        out.value[SampleValues::Z] = first.ray.tfar * direction.length();
        std::copy(&P.x, &P.x + 3, out.value + SampleValues::Px);
        out.value[SampleValues::ID] = float(shape.id);
        if (shape.opaque && shape.plain && shape.shader->plain)
        {
            add((*shape.shader->plain)(Ng, direction), 1.0f, out);
            std::copy(&Ng.x, &Ng.x + 3, out.value + SampleValues::Nx);
            return;
        }
        Hit hit;
        Scene::hitOf(first, hit);
        const ShadingContext context{m_scene, m_camera, key, rays};
        V3f N;
        float transmission = 1.0f - layer(hit, P, Ng, direction, context, 1.0f, out, N);
        std::copy(&N.x, &N.x + 3, out.value + SampleValues::Nx);
        Ray ray{V3f(first.ray.org_x, first.ray.org_y, first.ray.org_z), direction, first.ray.tnear,
                m_camera.farClip(), first.ray.time};
        for (int layer = 1; layer < g_maxLayers && transmission > 1e-3f; ++layer)
        {
            ray.tnear = hit.t + 1e-4f * std::max(1.0f, hit.t);
            // The next layer's ray, while its start stays one that Embree takes.
            if (!(ray.tnear <= ray.tfar && inRange(ray.tnear)))
            {
                return;
            }
            ++rays;
            if (!m_scene.intersect(ray, hit))
            {
                return;
            }
            transmission *= 1.0f - this->layer(hit, hit.P, unitNormal(hit.Ng, direction), direction, context,
                                               transmission, out, N);
        }
    }

    /// The unit geometric normal of a hit, or the reverse of the ray where the hit has none.
    static V3f unitNormal(const V3f &Ng, const V3f &direction)
    {
        const float length = Ng.length();
        return length > 0.0f ? V3f(Ng.x / length, Ng.y / length, Ng.z / length) : -direction.normalized();
    }

    /// Shades one layer of a sample, seen through `transmission`, into its colour and alpha, and sets `N` to
    /// its shading normal; returns its opacity.
    float layer(const Hit &hit, const V3f &P, const V3f &Ng, const V3f &direction,
                const ShadingContext &context, float transmission, SampleValues &out, V3f &N) const
    {
        const Shape *shape = m_scene.shape(hit.geomID);
        N = Ng;
        const AtRGB color = shape->plain && shape->shader->plain
                                ? (*shape->shader->plain)(Ng, direction)
                                : evaluate(*shape, hit, P, Ng, direction, context, N);
        const float opacity = shape->opaque ? 1.0f : shape->shader->opacity();
        add(color, transmission * opacity, out);
        return opacity;
    }

    /// Adds a layer's colour of `weight` (its opacity seen through the layers before) and its weight as
    /// alpha; a colour that is not finite adds black.
    static void add(const AtRGB &color, float weight, SampleValues &out)
    {
        const bool shown = finite(color.r) && finite(color.g) && finite(color.b);
        out.value[SampleValues::R] += shown ? weight * color.r : 0.0f;
        out.value[SampleValues::G] += shown ? weight * color.g : 0.0f;
        out.value[SampleValues::B] += shown ? weight * color.b : 0.0f;
        out.value[SampleValues::A] += weight;
    }

    /// The colour of a hit by its shape's shader, setting `N` to the shading normal.
    static AtRGB evaluate(const Shape &shape, const Hit &hit, const V3f &P, const V3f &Ng,
                          const V3f &direction, const ShadingContext &context, V3f &N)
    {
        SurfacePoint point;
        point.P = P;
        point.Ng = Ng;
        point.N = Ng;
        point.uv = V2f(hit.u, hit.v);
        point.direction = direction;
        point.shape = &shape;
        point.hit = &hit;
        shape.surface(hit, point);
        N = point.N;
        return shape.shader->evaluate(point, context);
    }

    const Scene &m_scene;
    const Camera &m_camera;
    Outputs &m_outputs;
    const SampleStrata m_strata;
    int m_samples;
    unsigned m_seed;
    float m_spread;
};

/// Reports "N% done" at every 5% of the tiles.
class Progress
{
public:
    explicit Progress(size_t tiles) : m_tiles(tiles) {}

    // Called by the worker threads, so the lock covers both the count and the message, and
    // percentages come out in rising order.
    void tileDone()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int percent = int(++m_done * 100 / m_tiles);
        // Compares steps of 5%, not percentages, so several steps passed at once give one message:
        // with three tiles it reports 30, 65 and 100.
        if (percent / 5 > m_reported / 5)
        {
            m_reported = percent - percent % 5;
            AiMsgInfo("%d%% done", m_reported);
        }
    }

private:
    std::mutex m_mutex;
    const size_t m_tiles;
    size_t m_done = 0;
    int m_reported = 0;
};

struct DeviceDeleter
{
    void operator()(RTCDevice device) const { rtcReleaseDevice(device); }
};

int render(const AtNode *options, Clock::time_point start)
{
    const int xres = AiNodeGetInt(options, AtString("xres")), yres = AiNodeGetInt(options, AtString("yres"));
    if (xres < 1 || yres < 1 || xres > g_maxResolution || yres > g_maxResolution)
    {
        AiMsgError("[render] the resolution %d by %d is not within 1 to %d", xres, yres, g_maxResolution);
        return AI_ERROR;
    }
    const float pixelAspect = AiNodeGetFlt(options, AtString("pixel_aspect_ratio"));
    if (!(pixelAspect > 0.0f) || !finite(pixelAspect))
    {
        AiMsgError("[render] the pixel aspect ratio must be positive");
        return AI_ERROR;
    }
    const AtNode *cameraNode = renderCamera(options);
    if (!cameraNode)
    {
        AiMsgError("[render] there is no camera to render from");
        return AI_ERROR_NO_CAMERA;
    }
    const std::unique_ptr<Camera> camera = Camera::make(cameraNode, xres, yres, pixelAspect);
    if (!camera)
    {
        return AI_ERROR_BAD_CAMERA;
    }
    Outputs outputs(options, cameraNode, xres, yres);
    if (outputs.empty())
    {
        AiMsgError("[render] there are no outputs to render");
        return AI_ERROR_NO_OUTPUTS;
    }
    const std::unique_ptr<RTCDeviceTy, DeviceDeleter> device(rtcNewDevice(nullptr));
    if (!device)
    {
        AiMsgError("[render] Embree cannot make a device");
        return AI_ERROR;
    }
    rtcSetDeviceErrorFunction(device.get(), embreeError, nullptr);
    const DeviceSupport support = deviceSupport(device.get());

    const int aa = AiNodeGetInt(options, AtString("AA_samples"));
    if (aa > g_maxAASamples)
    {
        AiMsgWarning("[render] AA_samples %d renders as %d, the most this renderer takes", aa,
                     g_maxAASamples);
    }
    const int side = std::clamp(aa, 1, g_maxAASamples);
    const int samples = side * side;
    const unsigned seed = unsigned(AiNodeGetInt(options, AtString("AA_seed")));
    const int threads = threadCount(options);

    tbb::task_arena arena(threads);
    Shaders shaders;
    std::unique_ptr<Scene> scene;
    arena.execute([&] { scene = std::make_unique<Scene>(device.get(), support, *camera, shaders); });
    const double sceneSeconds = secondsSince(start);
    AiMsgInfo("[render] %d by %d pixels, %d samples each, %d threads; scene built in %.3f seconds", xres,
              yres, samples, threads, sceneSeconds);

    const TileRenderer tiles(*scene, *camera, outputs, samples, seed);
    const int tilesX = (xres + g_tileSize - 1) / g_tileSize, tilesY = (yres + g_tileSize - 1) / g_tileSize;
    Progress progress(size_t(tilesX) * tilesY);
    std::atomic<uint64_t> traced{0};
    // Each thread's buffers, reused from tile to tile. (A thread_local here made the compiler look up the
    // thread's storage at every sample of the tile loops it inlined them into.)
    tbb::enumerable_thread_specific<TileBuffers> buffers;
    const Clock::time_point tracing = Clock::now();
    arena.execute(
        [&]
        {
            tbb::parallel_for(tbb::blocked_range<int>(0, tilesX * tilesY, 1),
                              [&](const tbb::blocked_range<int> &range)
                              {
                                  TileBuffers &mine = buffers.local();
                                  for (int tile = range.begin(); tile != range.end(); ++tile)
                                  {
                                      if (g_interrupt)
                                      {
                                          return;
                                      }
                                      const int x0 = tile % tilesX * g_tileSize,
                                                y0 = tile / tilesX * g_tileSize;
                                      traced += tiles.render(x0, y0, std::min(xres, x0 + g_tileSize),
                                                             std::min(yres, y0 + g_tileSize), mine);
                                      progress.tileDone();
                                  }
                              });
        });
    AiInternal::recordStats(
        [&](AtStats &stats)
        {
            ++stats.renders;
            stats.lastRenderRays = traced;
            stats.lastRenderSceneSeconds = sceneSeconds;
            stats.lastRenderTraceSeconds = secondsSince(tracing);
        });
    if (g_interrupt)
    {
        AiMsgInfo("[render] interrupted");
        return AI_INTERRUPT;
    }
    const Clock::time_point writing = Clock::now();
    const bool written = outputs.write();
    AiInternal::recordStats(
        [&](AtStats &stats)
        {
            stats.lastRenderWriteSeconds = secondsSince(writing);
            stats.lastRenderSeconds = secondsSince(start);
        });
    return written ? AI_SUCCESS : AI_ERROR;
}

int renderUniverse(AtRenderMode mode)
{
    const Clock::time_point start = Clock::now();
    if (mode != AI_RENDER_MODE_CAMERA)
    {
        AiMsgError("AiRender: only AI_RENDER_MODE_CAMERA is supported");
        return AI_ERROR;
    }
    if (!AiUniverseIsActive())
    {
        AiMsgError("AiRender: the universe is not active");
        return AI_ERROR;
    }
    if (g_rendering.exchange(true))
    {
        AiMsgError("AiRender: a render is already running");
        return AI_ERROR;
    }
    g_interrupt = false;
    int result = AI_ERROR;
    try
    {
        const AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
        result = options ? render(options, start) : AI_ERROR;
    }
    catch (const std::exception &e)
    {
        AiMsgError("AiRender: %s", e.what());
    }
    g_rendering = false;
    return result;
}

void interruptRender(AtBlockingCall blocking)
{
    if (!g_rendering)
    {
        return;
    }
    g_interrupt = true;
    while (blocking == AI_BLOCKING && g_rendering)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool isRendering()
{
    return g_rendering;
}

} // namespace

extern "C" AI_API const AiRenderCoreEntry *AiRenderCoreEntryPoint()
{
    static const AiRenderCoreEntry entry{renderUniverse, interruptRender, isRendering};
    return &entry;
}
