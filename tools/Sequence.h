// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "Submit.h"

#include <functional>
#include <iosfwd>
#include <string>

/// Rendering a sequence of frames, as tovlin-arnold --frames does.
///
/// File names name their frame with a run of '#', which gives the frame number padded with zeros to the
/// run's length. Each frame is one whole run of the command; a frame that fails is counted and the others
/// still run. While the sequence runs on a terminal, a progress bar over it shows between the frames.
namespace TovlinArnoldTool
{

/// True when `name` holds a '#' for the frame number.
bool hasFrameNumber(const std::string &name);

/// `name` with each run of '#' replaced by `frame`, padded with zeros to the run's length (a wider number is
/// written whole, a negative one with its sign first): "out.####.png" gives "out.0012.png" for frame 12.
std::string frameName(const std::string &name, int frame);

/// Runs a frame and returns its exit code; `label` names it for its line, as "frame 12 (2 of 3)".
using FrameRun = std::function<int(int frame, const std::string &label)>;

/// Runs `runFrame` for each frame of `frames` in order, drawing the progress bar on `err` between frames
/// when `terminal`, and ends with the line "tovlin-arnold: 3 frames, 1 failed (frame 2), 4.20 seconds".
/// Returns 0 when every frame gave 0, else 1.
int renderSequence(const FrameRange &frames, const FrameRun &runFrame, std::ostream &err, bool terminal);

} // namespace TovlinArnoldTool
