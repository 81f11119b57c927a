// Which playbin the engine plays through on each GStreamer, and what forcing one does.
#include "gst/EnginePath.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using orvane::os::chooseEnginePath;

TEST(EnginePath, FollowsTheVersionUnlessForcedAndIgnoresWhatNamesNoPlaybin)
{
    const struct {
        unsigned minor;
        std::optional<std::string> forced;
        const char* playbin;
        bool reported;
    } cases[] = {
        { 22, std::nullopt, "playbin", false },
        { 24, std::nullopt, "playbin", false },
        { 26, std::nullopt, "playbin", false },
        { 27, std::nullopt, "playbin3", false },
        { 28, std::nullopt, "playbin3", false },
        { 22, "playbin3", "playbin3", false },
        { 26, "playbin", "playbin", false },
        { 26, "", "playbin", false },
        { 26, "playbin3", "playbin3", false },
        { 22, "decodebin3", "playbin", true },
        { 28, "PLAYBIN", "playbin3", true },
    };
    for (const auto& c : cases) {
        std::string problem;
        const auto path = chooseEnginePath(1, c.minor, c.forced, problem);
        const std::string label = "1." + std::to_string(c.minor) + " forced " + c.forced.value_or("(unset)");
        EXPECT_EQ(path.playbin, c.playbin) << label;
        EXPECT_EQ(!problem.empty(), c.reported) << label << ": " << problem;
        // Each path gets the workarounds of its own demuxer, and only those.
        EXPECT_EQ(path.olderDemuxerProbes(), !path.isPlaybin3()) << label;
        EXPECT_EQ(path.seekSpacing(), path.isPlaybin3()) << label;
        EXPECT_EQ(path.demuxerStartGuard(), path.isPlaybin3()) << label;
    }
}

} // namespace
