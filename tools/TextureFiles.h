// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "RenderSetup.h"

#include <filesystem>
#include <map>
#include <string>

namespace TovlinArnoldTool
{

/// The embedded textures of one run as files for the renderer's "image" shader, which reads files: each is
/// decoded through OpenImageIO from memory (an image file's bytes, or raw pixels) and written once, as TIFF.
///
/// Beside a scene file the command writes, "DIR/NAME.ass", they are "DIR/NAME.texture0.tif",
/// "DIR/NAME.texture1.tif", ... (names made from the scene file's, never from the model), each written
/// whole or not at all and kept. A regular file of that name (from an earlier write of the same scene) is
/// replaced; anything else there (a link, a folder) is left as it is, with a warning, and the texture is
/// left out. Otherwise they go to a folder of their own under the temporary directory, removed with this
/// object.
class EmbeddedTextureFiles : public TextureFileSource
{
public:
    /// Files in a temporary folder.
    EmbeddedTextureFiles() = default;
    /// Files beside the scene file `scene` (an absolute path).
    explicit EmbeddedTextureFiles(const std::filesystem::path &scene);
    EmbeddedTextureFiles(const EmbeddedTextureFiles &) = delete;
    EmbeddedTextureFiles &operator=(const EmbeddedTextureFiles &) = delete;
    ~EmbeddedTextureFiles() override;

    /// The file (an absolute path) that holds `texture`, of the object `objectName` (named in messages).
    /// Empty, with a Tovlin::msg warning (context "Render"), when the texture cannot be decoded or written.
    std::string file(const EmbeddedTexture &texture, const std::string &objectName) override;

private:
    /// The path of the next file; empty with the reason in `error` when there is none.
    std::filesystem::path nextFile(std::string &error);

    std::filesystem::path m_folder;
    /// The scene file's name without its extension, for files beside it; empty for a temporary folder.
    std::string m_sceneStem;
    std::map<const EmbeddedTexture *, std::string> m_files;
};

} // namespace TovlinArnoldTool
