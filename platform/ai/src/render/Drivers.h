// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Drivers: the filtered pixels of a driver's outputs written as one picture file through OpenImageIO.
//
// The channels are converted on the calling thread to the file's own type (colours of integer files encoded
// for display), so that OpenImageIO converts nothing and starts no threads of its own. The file is written
// into a temporary file of the target's folder that takes the target's place once complete: an unnamed
// file (O_TMPFILE) that is only given a name when done, so that a process stopped meanwhile leaves nothing
// behind, or, on a file system without unnamed files, a file of a random name created exclusively, so that
// no link placed beforehand can redirect the write.

#include "ai.h"

#include <cstddef>
#include <string>
#include <vector>

namespace AiRenderCore
{

/// One channel of a picture: its name and its values, one per pixel, `stride` floats apart.
struct PictureChannel
{
    std::string name;
    const float *values;
    size_t stride;
    /// A colour, encoded for display (sRGB) in integer files.
    bool color;
};

/// The most channels the file of `driver` holds.
int driverMaxChannels(const AtNode *driver);

/// Writes `channels` as the file of `driver` ("filename"), `xres` by `yres` pixels, replacing any file of
/// that name only once complete. False after an error naming the driver, the file and the reason.
bool writePicture(const AtNode *driver, const std::vector<PictureChannel> &channels, int xres, int yres);

} // namespace AiRenderCore
