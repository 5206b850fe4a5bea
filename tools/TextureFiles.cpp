// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TextureFiles.h"

#include "OutputFile.h"

#include "Tovlin/MessageHandler.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>

#include <boost/format.hpp>

#include <cstdlib>

using namespace TovlinArnoldTool;

namespace
{

// Turns textures held in memory into TIFF files and hands out their paths. A request first looks
// in a map keyed by the texture's address; on a miss the pixels are decoded, a path is chosen and
// the file is written, each step running only if the one before it succeeded. The outcome, good or
// bad, is stored in the map, whose size also numbers the next file. An empty scene stem selects
// the temporary folder, which the destructor removes.
const char *g_context = "Render";

/// The texture's pixels; an empty buffer with OpenImageIO's reason in `error` when they cannot be read.
OIIO::ImageBuf decode(const EmbeddedTexture &texture, std::string &error)
{
    if (texture.format.empty())
    {
        // Widened before multiplying so that large sizes do not overflow int; 2 by 2 pixels need
        // 16 bytes. A negative size gives a meaningless product here, but the next test rejects
        // it.
        const size_t expected = size_t(texture.width) * size_t(texture.height) * 4;
        if (texture.width <= 0 || texture.height <= 0 || texture.bytes.size() != expected)
        {
            error = "its size does not match its pixels";
            return {};
        }
        OIIO::ImageBuf pixels(OIIO::ImageSpec(texture.width, texture.height, 4, OIIO::TypeDesc::UINT8));
        pixels.set_pixels(pixels.roi(), OIIO::TypeDesc::UINT8, texture.bytes.data());
        return pixels;
    }
    OIIO::Filesystem::IOMemReader reader(texture.bytes.data(), texture.bytes.size());
    OIIO::ImageBuf image("embedded." + texture.format, 0, 0, nullptr, nullptr, &reader);
    // Forcing the read copies the pixels into the image now, while `reader` still exists; the
    // returned image outlives it.
    if (!image.read(0, 0, /* force */ true))
    {
        error = image.geterror();
        return {};
    }
    return image;
}

/// Writes `pixels` to `target` whole or not at all (see writeWhole), in the format of its extension; the
/// reason when it fails, else an empty text.
std::string writeWholePicture(const OIIO::ImageBuf &pixels, const std::filesystem::path &target)
{
    return writeWhole(target,
                      [&](const char *path)
                      {
                          // The temporary file's name has no extension to choose the format by.
                          return pixels.write(path, OIIO::TypeUnknown, "tiff") ? "" : pixels.geterror();
                      });
}

} // namespace

// An empty `scene` leaves both members empty, the same state as the default constructor's.
EmbeddedTextureFiles::EmbeddedTextureFiles(const std::filesystem::path &scene)
    : m_folder(scene.parent_path()), m_sceneStem(scene.stem().string())
{
}

EmbeddedTextureFiles::~EmbeddedTextureFiles()
{
    if (m_sceneStem.empty() && !m_folder.empty())
    {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
}

std::filesystem::path EmbeddedTextureFiles::nextFile(std::string &error)
{
    // Failed textures count too: if the first cannot be decoded, the second still gets index 1.
    const std::string index = std::to_string(m_files.size());
    if (m_sceneStem.empty())
    {
        std::error_code failure;
        std::string pattern =
            (std::filesystem::temp_directory_path(failure) / "tovlin-arnold-textures-XXXXXX").string();
        // Runs until a folder has been made; later textures share it.
        if (m_folder.empty() && !failure && mkdtemp(pattern.data()))
        {
            m_folder = pattern;
        }
        error = m_folder.empty() ? "no folder for it can be made" : "";
        return m_folder.empty() ? "" : m_folder / ("texture" + index + ".tif");
    }
    const std::filesystem::path file = m_folder / (m_sceneStem + ".texture" + index + ".tif");
    std::error_code failure;
    // Does not follow links, so a link to a regular file is refused as well.
    const std::filesystem::file_status status = std::filesystem::symlink_status(file, failure);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    {
        error = "\"" + file.string() + "\" is there and is not a regular file, which is left as it is";
        return "";
    }
    return file;
}

std::string EmbeddedTextureFiles::file(const EmbeddedTexture &texture, const std::string &objectName)
{
    // A stored empty path is returned too, so a failed texture is neither retried nor warned about
    // again. Textures must stay at their addresses while this object is in use.
    if (const auto found = m_files.find(&texture); found != m_files.end())
    {
        return found->second;
    }
    std::string error;
    std::filesystem::path path;
    const OIIO::ImageBuf pixels = decode(texture, error);
    // Kept because `error` is reused below; it picks the verb of the warning.
    const bool read = error.empty();
    if (read)
    {
        path = nextFile(error);
    }
    if (!path.empty())
    {
        error = writeWholePicture(pixels, path);
    }
    if (!error.empty())
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_context,
                    boost::format("Cannot %s the embedded texture \"%s\" of \"%s\": %s") %
                        (read ? "write" : "read") % texture.name % objectName % error);
        path.clear();
    }
    return m_files[&texture] = path.string();
}
