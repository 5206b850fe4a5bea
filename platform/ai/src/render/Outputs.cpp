// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Outputs.h"

#include "Drivers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>

namespace AiRenderCore
{

namespace
{

// Ties an AOV name in an output entry to the run of floats that holds it in each film sample.
struct AovInfo
{
    const char *name;
    // The run starts at `first` in the sample's value array; `count` is at most 4, the size of the
    // sums in Outputs::filter().
    int first, count;
    /// Colour channels, encoded for display in integer files.
    bool color;
    /// Values that do not blend (depths, ids): the sample nearest the pixel's centre is kept.
    bool nearest;
    const char *channelNames[4];
};

const AovInfo g_aovs[] = {
    {"RGBA", SampleValues::R, 4, true, false, {"R", "G", "B", "A"}},
    {"RGB", SampleValues::R, 3, true, false, {"R", "G", "B"}},
    {"A", SampleValues::A, 1, false, false, {"A"}},
    {"Z", SampleValues::Z, 1, false, true, {"Z"}},
    {"N", SampleValues::Nx, 3, false, false, {"N.x", "N.y", "N.z"}},
    {"P", SampleValues::Px, 3, false, false, {"P.x", "P.y", "P.z"}},
    {"ID", SampleValues::ID, 1, false, true, {"ID"}},
};

/// An AOV this core does not have: written with zeros.
const AovInfo g_emptyAov = {"", SampleValues::R, 0, false, false, {}};

/// The filter types drawn as a box; the others of the renderer are drawn as a gaussian.
const char *const g_boxLikeFilters[] = {"box_filter",  "closest_filter", "farthest_filter",
                                        "disk_filter", "heatmap_filter", "variance_filter"};

// Channels that the type part of an entry asks for, whatever the AOV holds; 0 marks an unknown
// type, which the constructor refuses.
int typeChannels(const std::string &type)
{
    if (type == "RGBA")
    {
        return 4;
    }
    if (type == "RGB" || type == "VECTOR")
    {
        return 3;
    }
    if (type == "FLOAT" || type == "INT" || type == "UINT")
    {
        return 1;
    }
    return 0;
}

} // namespace

struct Outputs::Output
{
    std::string entry;
    std::string aovName;
    const AovInfo *aov;
    int channels;
    bool gaussian;
    float width;
    const AtNode *driver;
    // Row by row, with the `channels` floats of a pixel side by side.
    std::vector<float> pixels;

    static constexpr int gaussianSteps = 1024;

    /// exp(-2 t²) - exp(-2) for t (in half widths) from 0 to 1 in gaussianSteps steps, as a table: the
    /// filter weighs every sample.
    static const std::vector<float> &gaussianWeights()
    {
        static const std::vector<float> table = []
        {
            std::vector<float> weights(gaussianSteps + 1);
            for (int i = 0; i <= gaussianSteps; ++i)
            {
                const float t = std::min(1.0f, (float(i) + 0.5f) / gaussianSteps);
                weights[i] = std::exp(-2.0f * t * t) - std::exp(-2.0f);
            }
            return weights;
        }();
        return table;
    }
};

namespace
{

/// The box filter's value at offset (dx, dy) from the pixel's centre: 1 within the half width `half` along
/// both axes. The same as |d| / half <= 1 without the division: a correctly rounded quotient of a number
/// above `half` is above 1.
struct BoxWeight
{
    float half;

    float operator()(float dx, float dy) const
    {
        return half > 0.0f && std::abs(dx) <= half && std::abs(dy) <= half ? 1.0f : 0.0f;
    }
};

/// The gaussian filter's value at offset (dx, dy) from the pixel's centre: exp(-2 x² / h²) of each axis's
/// offset x over the half width h, less its value at h so that it falls to zero there.
struct GaussianWeight
{
    float half;
    const std::vector<float> &table;

    float operator()(float dx, float dy) const
    {
        const float tx = std::abs(dx) / half, ty = std::abs(dy) / half;
        if (!(tx <= 1.0f && ty <= 1.0f))
        {
            return 0.0f;
        }
        return table[size_t(tx * Outputs::Output::gaussianSteps)] *
               table[size_t(ty * Outputs::Output::gaussianSteps)];
    }
};

/// The first of the samples nearest the centre, or null when none is nearer than 1e15 pixels.
const FilmSample *nearestSample(const V2f &centre, const FilmSample *samples, int count)
{
    float nearestDistance = 1e30f;
    const FilmSample *nearest = nullptr;
    for (int s = 0; s < count; ++s)
    {
        const float distance = (samples[s].position - centre).length2();
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = &samples[s];
        }
    }
    return nearest;
}

/// Filters the `count` samples of the pixel at `centre` into `out`, each weighed by `weight` at its offset
/// from the centre.
template<class Weight>
void filterPixel(const Outputs::Output &output, const Weight &weight, const V2f &centre,
                 const FilmSample *samples, int count, float *out)
{
    const AovInfo &aov = *output.aov;
    float sum[4] = {0, 0, 0, 0}, total = 0.0f;
    for (int s = 0; !aov.nearest && s < count; ++s)
    {
        const V2f d = samples[s].position - centre;
        const float *values = samples[s].values.value + aov.first;
        const float w = weight(d.x, d.y);
        for (int c = 0; c < aov.count; ++c)
        {
            sum[c] += w * values[c];
        }
        total += w;
    }
    // Depths and ids, and a pixel whose filter none of its samples reach (a narrow filter beside a wide
    // one), take the sample nearest the centre.
    if (!(total > 0.0f))
    {
        if (const FilmSample *nearest = nearestSample(centre, samples, count))
        {
            std::copy(nearest->values.value + aov.first, nearest->values.value + aov.first + aov.count, sum);
            total = 1.0f;
        }
    }
    for (int c = 0; c < output.channels; ++c)
    {
        out[c] = c < aov.count && total > 0.0f ? sum[c] / total : 0.0f;
    }
}

/// Filters the pixels of [x0, x1) by [y0, y1) of one output, its filter's set-up done once for them all.
template<class Weight>
void filterTile(Outputs::Output &output, const Weight &weight, int x0, int y0, int x1, int y1, int xres,
                const std::vector<FilmSample> &samples, int perPixel)
{
    for (int y = y0; y < y1; ++y)
    {
        for (int x = x0; x < x1; ++x)
        {
            const V2f centre(float(x) + 0.5f, float(y) + 0.5f);
            filterPixel(output, weight, centre, &samples[(size_t(y - y0) * (x1 - x0) + (x - x0)) * perPixel],
                        perPixel, &output.pixels[(size_t(y) * xres + x) * output.channels]);
        }
    }
}

/// The words of an "outputs" entry, "[CAMERA] AOV TYPE FILTER DRIVER [WORD...]": a first word that names a
/// camera is the camera; the words after the driver (a layer name, a precision) are skipped. False when it
/// has too few words.
bool parseEntry(Outputs::Request &request)
{
    const std::string &entry = request.entry;
    std::istringstream in(entry);
    std::vector<std::string> all;
    for (std::string word; in >> word;)
    {
        all.push_back(word);
    }
    const AtNode *first = all.size() > 4 ? AiNodeLookUpByName(nullptr, AtString(all[0].c_str())) : nullptr;
    const size_t start = first && AiNodeEntryGetType(AiNodeGetNodeEntry(first)) == AI_NODE_CAMERA ? 0 : 1;
    if (all.size() + start < 5)
    {
        return false;
    }
    std::string *const words[] = {&request.camera, &request.aov, &request.type, &request.filter,
                                  &request.driver};
    for (size_t i = start; i < 5; ++i)
    {
        *words[i] = all[i - start];
    }
    return true;
}

std::string nameOf(const AtNode *node)
{
    return node ? AiNodeGetName(node) : "";
}

/// The render_output nodes of every driver.
std::vector<Outputs::Request> renderOutputNodes()
{
    std::vector<Outputs::Request> requests;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_DRIVER);
    while (!AiNodeIteratorFinished(iterator))
    {
        const AtNode *driver = AiNodeIteratorGetNext(iterator);
        const AtArray *nodes = driver ? AiNodeGetArray(driver, AtString("render_outputs")) : nullptr;
        for (uint32_t i = 0;
             nodes && AiArrayGetType(nodes) == AI_TYPE_NODE && i < AiArrayGetNumElements(nodes); ++i)
        {
            const AtNode *output = static_cast<const AtNode *>(AiArrayGetPtr(nodes, i));
            if (!output || std::string(AiNodeEntryGetName(AiNodeGetNodeEntry(output))) != "render_output")
            {
                continue;
            }
            std::string type = AiNodeGetStr(output, AtString("type")).c_str();
            std::transform(type.begin(), type.end(), type.begin(),
                           [](unsigned char c) { return std::toupper(c); });
            // Messages name it as the node.
            requests.push_back({nameOf(output),
                                nameOf(static_cast<const AtNode *>(AiNodeGetPtr(output, AtString("camera")))),
                                AiNodeGetStr(output, AtString("aov_name")).c_str(), type,
                                nameOf(static_cast<const AtNode *>(AiNodeGetPtr(output, AtString("filter")))),
                                nameOf(driver)});
        }
    }
    AiNodeIteratorDestroy(iterator);
    return requests;
}

} // namespace

Outputs::Outputs(const AtNode *options, const AtNode *camera, int xres, int yres) : m_xres(xres), m_yres(yres)
{
    const AtArray *entries = AiNodeGetArray(options, AtString("outputs"));
    const uint32_t count = entries ? AiArrayGetNumElements(entries) : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        Request request;
        request.entry = AiArrayGetStr(entries, i).c_str();
        if (parseEntry(request))
        {
            add(request, camera);
        }
        else
        {
            AiMsgError("[render] output \"%s\" is skipped: it is not \"[CAMERA] AOV TYPE FILTER DRIVER\"",
                       request.entry.c_str());
        }
    }
    for (const Request &request : renderOutputNodes())
    {
        add(request, camera);
    }
}

void Outputs::add(const Request &request, const AtNode *camera)
{
    const auto refuse = [&](const std::string &reason)
    { AiMsgError("[render] output \"%s\" is skipped: %s", request.entry.c_str(), reason.c_str()); };
    const AtNode *filter = AiNodeLookUpByName(nullptr, AtString(request.filter.c_str()));
    const AtNode *driver = AiNodeLookUpByName(nullptr, AtString(request.driver.c_str()));
    const int channels = typeChannels(request.type);
    if (!channels)
    {
        return refuse("no output type \"" + request.type + "\"");
    }
    if (!filter || AiNodeEntryGetType(AiNodeGetNodeEntry(filter)) != AI_NODE_FILTER)
    {
        return refuse("no filter \"" + request.filter + "\"");
    }
    if (!driver || AiNodeEntryGetType(AiNodeGetNodeEntry(driver)) != AI_NODE_DRIVER)
    {
        return refuse("no driver \"" + request.driver + "\"");
    }
    const float width = AiNodeGetFlt(filter, AtString("width"));
    if (!(width > 0.0f && width <= 16.0f))
    {
        return refuse("the width of filter \"" + request.filter + "\" is not between 0 and 16");
    }
    const AovInfo *aov = &g_emptyAov;
    for (const AovInfo &info : g_aovs)
    {
        aov = request.aov == info.name ? &info : aov;
    }
    if (aov == &g_emptyAov)
    {
        AiMsgWarning("[render] output \"%s\": this preview has no AOV \"%s\"; it is written empty",
                     request.entry.c_str(), request.aov.c_str());
    }
    if (!request.camera.empty() && request.camera != nameOf(camera))
    {
        AiMsgWarning(
            "[render] output \"%s\" is seen through camera \"%s\"; this preview renders every output "
            "through camera \"%s\"",
            request.entry.c_str(), request.camera.c_str(), nameOf(camera).c_str());
    }
    const std::string type = AiNodeEntryGetName(AiNodeGetNodeEntry(filter));
    const bool box = std::find(std::begin(g_boxLikeFilters), std::end(g_boxLikeFilters), type) !=
                     std::end(g_boxLikeFilters);
    const bool gaussian = !box;
    if (type != "box_filter" && type != "gaussian_filter" &&
        std::find(m_replacedFilters.begin(), m_replacedFilters.end(), filter) == m_replacedFilters.end())
    {
        m_replacedFilters.push_back(filter);
        AiMsgWarning("[render] filter \"%s\" is a %s, which this preview does not have; it is drawn as a %s "
                     "of width %g",
                     request.filter.c_str(), type.c_str(), box ? "box_filter" : "gaussian_filter", width);
    }
    m_outputs.push_back(
        std::make_unique<Output>(Output{request.entry, request.aov, aov, channels, gaussian, width, driver,
                                        std::vector<float>(size_t(m_xres) * m_yres * channels)}));
    m_radius = std::max(m_radius, aov->nearest ? 0.5f : 0.5f * width);
}

// Defined here because destroying the unique_ptrs needs the complete Output type.
Outputs::~Outputs() = default;

void Outputs::filter(int x0, int y0, int x1, int y1, const std::vector<FilmSample> &samples, int perPixel)
{
    for (const auto &output : m_outputs)
    {
        const float half = 0.5f * output->width;
        if (output->gaussian)
        {
            filterTile(*output, GaussianWeight{half, Output::gaussianWeights()}, x0, y0, x1, y1, m_xres,
                       samples, perPixel);
        }
        else
        {
            filterTile(*output, BoxWeight{half}, x0, y0, x1, y1, m_xres, samples, perPixel);
        }
    }
}

bool Outputs::write() const
{
    bool written = true;
    std::vector<const AtNode *> drivers;
    for (const auto &output : m_outputs)
    {
        if (std::find(drivers.begin(), drivers.end(), output->driver) == drivers.end())
        {
            drivers.push_back(output->driver);
        }
    }
    for (const AtNode *driver : drivers)
    {
        const int maxChannels = driverMaxChannels(driver);
        std::vector<PictureChannel> channels;
        for (const auto &output : m_outputs)
        {
            if (output->driver != driver)
            {
                continue;
            }
            const int count = std::min(output->channels, maxChannels - int(channels.size()));
            if (count < output->channels)
            {
                AiMsgWarning("[render] driver \"%s\" cannot hold all the channels of output \"%s\"; %s",
                             AiNodeGetName(driver), output->entry.c_str(),
                             count ? "the last are left out" : "it is left out");
            }
            for (int c = 0; c < count; ++c)
            {
                const AovInfo &aov = *output->aov;
                channels.push_back(
                    {c < aov.count ? aov.channelNames[c] : output->aovName + "." + std::to_string(c),
                     output->pixels.data() + c, size_t(output->channels), aov.color && c < 3});
            }
        }
        written = writePicture(driver, channels, m_xres, m_yres) && written;
    }
    return written;
}

} // namespace AiRenderCore
