// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TextureFiles.h"

#include "Tovlin/MessageHandler.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>

#include <boost/format.hpp>

#include <cstdlib>

using namespace TovlinArnoldTool;

namespace
{

const char *g_context = "Render";

/// The texture's pixels; an empty buffer with OpenImageIO's reason in `error` when they cannot be read.
OIIO::ImageBuf decode(const EmbeddedTexture &texture, std::string &error)
{
    if (texture.format.empty())
    {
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
    if (!image.read(0, 0, /* force */ true))
    {
        error = image.geterror();
        return {};
    }
    return image;
}

} // namespace

EmbeddedTextureFiles::~EmbeddedTextureFiles()
{
    if (!m_folder.empty())
    {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
}

bool EmbeddedTextureFiles::makeFolder()
{
    if (!m_folder.empty())
    {
        return true;
    }
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "tovlin-arnold-textures-XXXXXX").string();
    if (!error && mkdtemp(pattern.data()))
    {
        m_folder = pattern;
    }
    return !m_folder.empty();
}

std::string EmbeddedTextureFiles::file(const EmbeddedTexture &texture, const std::string &objectName)
{
    if (const auto found = m_files.find(&texture); found != m_files.end())
    {
        return found->second;
    }
    std::string error;
    std::string path;
    const OIIO::ImageBuf pixels = decode(texture, error);
    if (error.empty())
    {
        path =
            makeFolder() ? (m_folder / ("texture" + std::to_string(m_files.size()) + ".tif")).string() : "";
        if (path.empty() || !pixels.write(path))
        {
            error = path.empty() ? std::string("no folder for it can be made") : pixels.geterror();
            path.clear();
        }
    }
    if (!error.empty())
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_context,
                    boost::format("Cannot read the embedded texture \"%s\" of \"%s\": %s") % texture.name %
                        objectName % error);
    }
    return m_files[&texture] = path;
}
