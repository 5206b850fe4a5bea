// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "HostScene.h"

#include <filesystem>
#include <map>
#include <string>

namespace TovlinArnoldTool
{

/// The embedded textures of one render as files for the renderer's "image" shader, which reads files: each
/// is decoded through OpenImageIO from memory (an image file's bytes, or raw pixels) and written once, as
/// TIFF, into a folder of its own under the temporary directory, removed with this object.
class EmbeddedTextureFiles
{
public:
    EmbeddedTextureFiles() = default;
    EmbeddedTextureFiles(const EmbeddedTextureFiles &) = delete;
    EmbeddedTextureFiles &operator=(const EmbeddedTextureFiles &) = delete;
    ~EmbeddedTextureFiles();

    /// The file that holds `texture`, of the object `objectName` (named in messages). Empty, with a
    /// Tovlin::msg warning (context "Render"), when the texture cannot be decoded or written.
    std::string file(const EmbeddedTexture &texture, const std::string &objectName);

private:
    bool makeFolder();

    std::filesystem::path m_folder;
    std::map<const EmbeddedTexture *, std::string> m_files;
};

} // namespace TovlinArnoldTool
