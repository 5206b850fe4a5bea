// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Drivers.h"

#include <OpenImageIO/imageio.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

namespace AiRenderCore
{

namespace
{

// The display encoding is read from a table of its values at this many even steps over [0, 1], between
// which it is close to straight: the error stays below a tenth of a 16-bit level.
constexpr int g_encodingSteps = 16384;
// PNG files are deflated at this level with each row stored as its difference from the row above: twice as
// fast as libpng's choice of a filter per row at level 6, for files a few percent larger.
constexpr int g_pngCompressionLevel = 4;
constexpr int g_pngFilter = 32; // PNG_FILTER_UP
// Attempts at a random temporary name before giving up.
constexpr int g_nameAttempts = 16;

struct DriverFormat
{
    const char *format;
    OIIO::TypeDesc type;
    int maxChannels;
};

DriverFormat driverFormat(const AtNode *driver)
{
    const std::string type = AiNodeEntryGetName(AiNodeGetNodeEntry(driver));
    if (type == "driver_exr")
    {
        return {"openexr",
                AiNodeGetBool(driver, AtString("half_precision")) ? OIIO::TypeDesc::HALF
                                                                  : OIIO::TypeDesc::FLOAT,
                1024};
    }
    if (type == "driver_tiff")
    {
        const AtString format = AiNodeGetStr(driver, AtString("format"));
        return {"tiff",
                format == "int16"   ? OIIO::TypeDesc::UINT16
                : format == "int32" ? OIIO::TypeDesc::UINT32
                : format == "float" ? OIIO::TypeDesc::FLOAT
                                    : OIIO::TypeDesc::UINT8,
                1024};
    }
    if (type == "driver_jpeg")
    {
        return {"jpeg", OIIO::TypeDesc::UINT8, 3};
    }
    return {"png",
            AiNodeGetStr(driver, AtString("format")) == "int16" ? OIIO::TypeDesc::UINT16
                                                                : OIIO::TypeDesc::UINT8,
            4};
}

float encodeSrgb(double c)
{
    return float(c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
}

/// The sRGB encoding of a linear value clamped to [0, 1], by straight lines between tabled values.
float displayEncoded(float linear)
{
    static const std::vector<float> table = []
    {
        std::vector<float> values(g_encodingSteps + 1);
        for (int i = 0; i <= g_encodingSteps; ++i)
        {
            values[i] = encodeSrgb(double(i) / g_encodingSteps);
        }
        return values;
    }();
    if (!(linear > 0.0f))
    {
        return 0.0f;
    }
    const float x = std::min(linear, 1.0f) * g_encodingSteps;
    const int i = std::min(int(x), g_encodingSteps - 1);
    return table[i] + (x - float(i)) * (table[i + 1] - table[i]);
}

/// The nearest level of T to `value` in [0, 1] (NaN as 0), as OpenImageIO rounds.
template<typename T>
T level(float value)
{
    constexpr double top = double(std::numeric_limits<T>::max());
    return value > 0.0f ? T(std::min(double(value), 1.0) * top + 0.5) : T(0);
}

/// Writes the channels interleaved into `pixels`: the integer levels of the values (encoded for display
/// where they are colours), or the values themselves for a float file.
template<typename T>
void interleave(const std::vector<PictureChannel> &channels, size_t pixelCount, T *pixels)
{
    const size_t count = channels.size();
    for (size_t c = 0; c < count; ++c)
    {
        const PictureChannel &channel = channels[c];
        T *out = pixels + c;
        const float *in = channel.values;
        for (size_t p = 0; p < pixelCount; ++p, out += count, in += channel.stride)
        {
            if constexpr (std::is_floating_point_v<T>)
            {
                *out = *in;
            }
            else
            {
                *out = level<T>(channel.color ? displayEncoded(*in) : *in);
            }
        }
    }
}

template<typename T>
std::vector<unsigned char> interleaved(const std::vector<PictureChannel> &channels, size_t pixelCount)
{
    std::vector<unsigned char> pixels(pixelCount * channels.size() * sizeof(T));
    interleave(channels, pixelCount, reinterpret_cast<T *>(pixels.data()));
    return pixels;
}

/// The pixels in the type the file holds as bytes, and that type as `given` (float for half files, which
/// OpenImageIO converts).
std::vector<unsigned char> filePixels(OIIO::TypeDesc type, const std::vector<PictureChannel> &channels,
                                      size_t pixelCount, OIIO::TypeDesc &given)
{
    given = type;
    if (type == OIIO::TypeDesc::UINT8)
    {
        return interleaved<uint8_t>(channels, pixelCount);
    }
    if (type == OIIO::TypeDesc::UINT16)
    {
        return interleaved<uint16_t>(channels, pixelCount);
    }
    if (type == OIIO::TypeDesc::UINT32)
    {
        return interleaved<uint32_t>(channels, pixelCount);
    }
    given = OIIO::TypeDesc::FLOAT;
    return interleaved<float>(channels, pixelCount);
}

std::string systemError(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

/// A name for a temporary file beside `target` that no other process can guess.
std::filesystem::path randomNameBeside(const std::filesystem::path &target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof(letters) - 2);
    std::string suffix(12, ' ');
    for (char &letter : suffix)
    {
        letter = letters[pick(random)];
    }
    return target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp");
}

/// The file a picture is written into before it replaces its target (see the header). Closed, and removed
/// when it has a name, unless it replaced the target.
class TemporaryPicture
{
public:
    /// Makes the file in the folder of `target`; `error()` says why when it cannot be made.
    explicit TemporaryPicture(const std::filesystem::path &target)
    {
        const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
        m_fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        for (int attempt = 0; m_fd < 0 && attempt < g_nameAttempts; ++attempt)
        {
            m_name = randomNameBeside(target);
            m_fd = open(m_name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0666);
            if (m_fd < 0 && errno != EEXIST)
            {
                break;
            }
        }
        if (m_fd < 0)
        {
            m_name.clear();
            m_error = systemError("the temporary file cannot be made");
        }
    }
    TemporaryPicture(const TemporaryPicture &) = delete;
    TemporaryPicture &operator=(const TemporaryPicture &) = delete;
    ~TemporaryPicture()
    {
        if (!m_name.empty())
        {
            unlink(m_name.c_str());
        }
        if (m_fd >= 0)
        {
            close(m_fd);
        }
    }

    const std::string &error() const { return m_error; }

    /// The path through which the file is opened again for writing: its descriptor, never its name.
    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

    /// Puts the complete file in the place of `target`; false with `error()` set when it cannot.
    bool replace(const std::filesystem::path &target)
    {
        if (m_name.empty() && !giveName(target))
        {
            return false;
        }
        if (std::rename(m_name.c_str(), target.c_str()) != 0)
        {
            m_error = systemError("the temporary file cannot be renamed");
            return false;
        }
        m_name.clear();
        return true;
    }

private:
    /// Links the unnamed file to a random name beside `target`.
    bool giveName(const std::filesystem::path &target)
    {
        for (int attempt = 0; attempt < g_nameAttempts; ++attempt)
        {
            const std::filesystem::path name = randomNameBeside(target);
            if (linkat(AT_FDCWD, path().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            {
                m_name = name;
                return true;
            }
            if (errno != EEXIST)
            {
                break;
            }
        }
        m_error = systemError("the temporary file cannot be named");
        return false;
    }

    int m_fd = -1;
    std::filesystem::path m_name;
    std::string m_error;
};

OIIO::ImageSpec pictureHeader(const AtNode *driver, const std::vector<PictureChannel> &channels, int xres,
                              int yres, OIIO::TypeDesc type)
{
    OIIO::ImageSpec header(xres, yres, int(channels.size()), type);
    header.alpha_channel = -1;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        header.channelnames[c] = channels[c].name;
        header.alpha_channel = channels[c].name == "A" ? int(c) : header.alpha_channel;
    }
    const std::string driverType = AiNodeEntryGetName(AiNodeGetNodeEntry(driver));
    if (driverType == "driver_jpeg")
    {
        header.attribute("Compression", "jpeg:" + std::to_string(std::clamp(
                                                      AiNodeGetInt(driver, AtString("quality")), 1, 100)));
    }
    else if (driverType == "driver_exr" || driverType == "driver_tiff")
    {
        header.attribute("compression", AiNodeGetStr(driver, AtString("compression")).c_str());
    }
    else
    {
        header.attribute("png:compressionLevel", g_pngCompressionLevel);
        header.attribute("png:filter", g_pngFilter);
    }
    return header;
}

/// Writes the image into `file`; the reason when it fails, else an empty text.
std::string writeInto(const TemporaryPicture &file, const DriverFormat &format, const OIIO::ImageSpec &header,
                      OIIO::TypeDesc given, const std::vector<unsigned char> &pixels)
{
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(format.format);
    if (!out)
    {
        return "OpenImageIO has no " + std::string(format.format) + " writer: " + OIIO::geterror();
    }
    out->threads(1);
    if (out->open(file.path(), header) && out->write_image(given, pixels.data()) && out->close())
    {
        return "";
    }
    return out->geterror();
}

} // namespace

int driverMaxChannels(const AtNode *driver)
{
    return driverFormat(driver).maxChannels;
}

bool writePicture(const AtNode *driver, const std::vector<PictureChannel> &channels, int xres, int yres)
{
    const std::string filename = AiNodeGetStr(driver, AtString("filename")).c_str();
    const auto fail = [&](const std::string &reason)
    {
        AiMsgError("[render] driver \"%s\" cannot write \"%s\": %s", AiNodeGetName(driver), filename.c_str(),
                   reason.c_str());
        return false;
    };
    if (filename.empty())
    {
        return fail("it has no filename");
    }
    const DriverFormat format = driverFormat(driver);
    OIIO::TypeDesc given;
    const std::vector<unsigned char> pixels = filePixels(format.type, channels, size_t(xres) * yres, given);
    const std::filesystem::path target(filename);
    TemporaryPicture file(target);
    if (!file.error().empty())
    {
        return fail(file.error());
    }
    const std::string failure =
        writeInto(file, format, pictureHeader(driver, channels, xres, yres, format.type), given, pixels);
    if (!failure.empty())
    {
        return fail(failure);
    }
    return file.replace(target) || fail(file.error());
}

} // namespace AiRenderCore
