// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Sequence.h"

#include <boost/format.hpp>

#include <chrono>
#include <ostream>
#include <vector>

using namespace TovlinArnoldTool;

namespace
{

// Runs a range of frames one after another and reports on them, and puts frame numbers into file
// names. renderSequence calls the given function for each frame, gathers the numbers of those that
// fail and sums them up in a last line through failures. On a terminal the bar is drawn after a
// frame and wiped before the next, so the frame's own output starts on a clear line.
const int g_barWidth = 30;
// The failed frames the last line names; it counts the others.
const size_t g_namedFailures = 10;

std::string padded(int frame, size_t width)
{
    // Widened before the sign is turned, since the lowest int has no positive counterpart in an
    // int.
    const std::string digits = std::to_string(frame < 0 ? -static_cast<long long>(frame) : frame);
    // The sign does not count towards the width: -5 at width 4 gives "-0005".
    return (frame < 0 ? "-" : "") + std::string(width > digits.size() ? width - digits.size() : 0, '0') +
           digits;
}

std::string progressBar(int done, int total)
{
    // total must not be 0. For 1 of 3 frames, 1 * 30 / 3 fills 10 places; the product is taken in
    // a long long so that large counts do not overflow.
    const int filled = static_cast<int>(static_cast<long long>(done) * g_barWidth / total);
    return boost::str(boost::format("\r[%s%s] %i of %i frames") % std::string(filled, '#') %
                      std::string(g_barWidth - filled, ' ') % done % total);
}

std::string failures(const std::vector<int> &failed)
{
    if (failed.empty())
    {
        return "0 failed";
    }
    std::string named;
    for (size_t i = 0; i < failed.size() && i < g_namedFailures; ++i)
    {
        // With 12 failures, the first 10 are named and " and 2 more" follows.
        named += (i ? ", " : "") + std::to_string(failed[i]);
    }
    if (failed.size() > g_namedFailures)
    {
        named += boost::str(boost::format(" and %i more") % (failed.size() - g_namedFailures));
    }
    return boost::str(boost::format("%i failed (frame%s %s)") % failed.size() %
                      (failed.size() == 1 ? "" : "s") % named);
}

} // namespace

bool TovlinArnoldTool::hasFrameNumber(const std::string &name)
{
    return name.find('#') != std::string::npos;
}

std::string TovlinArnoldTool::frameName(const std::string &name, int frame)
{
    std::string result;
    for (size_t at = 0; at < name.size();)
    {
        const bool hashes = name[at] == '#';
        // Each pass takes one stretch, either all '#' or free of them: "out.####.png" splits into
        // "out.", "####" and ".png". Several runs are each padded to their own length.
        const size_t found = hashes ? name.find_first_not_of('#', at) : name.find('#', at);
        const size_t end = found == std::string::npos ? name.size() : found;
        result += hashes ? padded(frame, end - at) : name.substr(at, end - at);
        at = end;
    }
    return result;
}

int TovlinArnoldTool::renderSequence(const FrameRange &frames, const FrameRun &runFrame, std::ostream &err,
                                     bool terminal)
{
    const auto start = std::chrono::steady_clock::now();
    const int total = frameCount(frames);
    std::vector<int> failed;
    for (int done = 0; done < total; ++done)
    {
        // Worked out in a long long, as done times step may pass the range of an int before first
        // is added.
        const int frame = static_cast<int>(frames.first + static_cast<long long>(done) * frames.step);
        if (terminal && done)
        {
            err << "\r\33[2K" << std::flush;
        }
        const std::string label =
            boost::str(boost::format("frame %i (%i of %i)") % frame % (done + 1) % total);
        // A failed frame is noted and the loop goes on; an exception from runFrame would end the
        // sequence.
        if (runFrame(frame, label) != 0)
        {
            failed.push_back(frame);
        }
        // No bar after the last frame, because the closing line comes next and nothing would wipe
        // it.
        if (terminal && done + 1 < total)
        {
            err << progressBar(done + 1, total) << std::flush;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    err << boost::format("tovlin-arnold: %i frame%s, %s, %.2f seconds") % total % (total == 1 ? "" : "s") %
               failures(failed) % seconds
        << std::endl;
    return failed.empty() ? 0 : 1;
}
