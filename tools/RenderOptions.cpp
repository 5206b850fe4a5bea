// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The render options of the command line, which the command reads whether or not it renders.

#include "RenderSetup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

// Accepts the text only if std::stoi consumes all of it: "12x" stops after 2 of 3 characters and
// is refused, as are "0" and "-3".
int TovlinArnoldTool::positiveInteger(const std::string &option, const std::string &text)
{
    size_t end = 0;
    int value = 0;
    try
    {
        value = std::stoi(text, &end);
    }
    catch (const std::exception &)
    {
        // std::stoi throws both for text without a number and for one beyond int; either way, the
        // check below gives the same message.
        end = 0;
    }
    if (end == 0 || end != text.size() || value < 1)
    {
        throw std::invalid_argument(option + " needs a positive whole number, not \"" + text + "\"");
    }
    return value;
}

std::string TovlinArnoldTool::driverForFile(const std::string &path)
{
    // Only the last extension counts, so "a.exr.PNG" selects PNG. A bare ".png" has no extension
    // for std::filesystem and is refused.
    std::string extension = std::filesystem::path(path).extension().string();
    // Taking the character as unsigned char matters: std::tolower is undefined for negative values
    // other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".png")
    {
        return "driver_png";
    }
    if (extension == ".exr")
    {
        return "driver_exr";
    }
    if (extension == ".tif" || extension == ".tiff")
    {
        return "driver_tiff";
    }
    if (extension == ".jpg" || extension == ".jpeg")
    {
        return "driver_jpeg";
    }
    // The empty string means that no driver fits; applyRenderOption turns it into an error for
    // --render.
    return "";
}

void TovlinArnoldTool::applyRenderOption(const std::string &option, const std::string &value,
                                         RenderSettings &settings)
{
    if (option == "--render")
    {
        if (driverForFile(value).empty())
        {
            throw std::invalid_argument(
                "--render needs a file name ending in .png, .exr, .tif or .jpg, not \"" + value + "\"");
        }
        settings.output = value;
    }
    else if (option == "--resolution")
    {
        // "1920x1080" splits at 4 into "1920" and "1080". Without an 'x' the height is passed as
        // empty text, which positiveInteger refuses.
        const size_t x = value.find('x');
        try
        {
            const int width = positiveInteger(option, value.substr(0, x));
            const int height = positiveInteger(option, x == std::string::npos ? "" : value.substr(x + 1));
            // Both numbers are checked before either is stored, so a refused value leaves the
            // settings unchanged. A side over 16384 falls through to the throw below, as does a
            // number refused by positiveInteger, whose own message is replaced by one showing the
            // expected form.
            if (width <= 16384 && height <= 16384)
            {
                settings.width = width;
                settings.height = height;
                // Keeps prepareRender from replacing this size with that of the scene's options or
                // fitting the height to the camera.
                settings.sizeChosen = true;
                return;
            }
        }
        catch (const std::invalid_argument &)
        {
        }
        throw std::invalid_argument("--resolution needs WIDTHxHEIGHT, each from 1 to 16384, not \"" + value +
                                    "\"");
    }
    else if (option == "--camera")
    {
        if (value.empty())
        {
            throw std::invalid_argument("--camera needs the name or path of a camera, or \"frame\"");
        }
        settings.camera = value;
    }
    else if (option == "--up")
    {
        if (value != "y" && value != "z")
        {
            throw std::invalid_argument("--up needs y or z, not \"" + value + "\"");
        }
        settings.up = value[0];
    }
    else
    {
        // Every other option name ends here as a sample count, so callers must pass only names
        // meant for this function.
        settings.samples = positiveInteger(option, value);
        settings.samplesChosen = true;
    }
}
