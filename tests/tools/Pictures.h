// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace TovlinArnoldToolTest
{

/// A picture file's pixels as floats, channel after channel of each pixel, row after row from the top.
struct Picture
{
    int width = 0, height = 0, channels = 0;
    std::vector<float> pixels;

    float at(int x, int y, int c) const { return pixels[(size_t(y) * width + x) * channels + c]; }
};

/// The picture of `file`; an empty one, after a test failure, when it cannot be read.
inline Picture readPicture(const std::filesystem::path &file)
{
    Picture picture;
    auto in = OIIO::ImageInput::open(file.string());
    if (!in)
    {
        ADD_FAILURE() << "no picture " << file;
        return picture;
    }
    picture.width = in->spec().width;
    picture.height = in->spec().height;
    picture.channels = in->spec().nchannels;
    picture.pixels.resize(size_t(picture.width) * picture.height * picture.channels);
    in->read_image(0, 0, 0, picture.channels, OIIO::TypeDesc::FLOAT, picture.pixels.data());
    return picture;
}

} // namespace TovlinArnoldToolTest
