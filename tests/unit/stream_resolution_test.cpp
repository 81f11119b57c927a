/*
 * Checks how a rewindable stream URL is found in a master playlist, and how that playlist is
 * fetched. The first tests call rewindableURLFromPlaylist directly on literal bodies; the
 * ResolveDVRURL tests run the same search behind resolveDVRURL and a fake HTTP client that answers
 * a request only when the test tells it to. Failures of either kind, in the text or in the
 * transport, end as an empty optional.
 */
#include "fakes/FakeHttpClient.h"
#include "playback/StreamResolution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

const std::string kMarker = "rewind.cdn.example";
// The first line, with its newline, is 8 characters long, so kHead.substr(8) below yields only the
// stream tag line. Cases that put something of their own after #EXTM3U use that.
const std::string kHead = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=96000,CODECS=\"mp4a.40.2\"\n";

// An empty expected value means that the body yields no URL.
struct PlaylistCase {
    const char* name;
    std::string body;
    std::optional<std::string> expected;
};

// The first line containing the marker is the only candidate: once chosen, it either parses as an
// acceptable URL or the result is none, and no later line is tried. Matching is case-sensitive,
// and spaces or tabs at the end of the line stay part of it, which makes the URL invalid. The
// replacement does not rescan its own output: y.norewind.norewind.m3u8.m3u8 becomes
// y.norewind.m3u8.m3u8, although that text contains a replaceable piece again.
TEST(StreamResolution, PicksTheFirstMarkerLine)
{
    const std::vector<PlaylistCase> cases = {
        { "norewind becomes m3u8", kHead + "https://a.rewind.cdn.example/live/pulse.norewind.m3u8\n",
            "https://a.rewind.cdn.example/live/pulse.m3u8" },
        { "marker line without norewind is taken as it is",
            kHead + "https://a.rewind.cdn.example/live/pulse.m3u8?t=1\n",
            "https://a.rewind.cdn.example/live/pulse.m3u8?t=1" },
        { "lines without the marker are passed over",
            kHead + "https://plain.cdn.example/pulse.m3u8\n" + kHead.substr(8)
                + "https://b.rewind.cdn.example/p.norewind.m3u8",
            "https://b.rewind.cdn.example/p.m3u8" },
        { "first of two marker lines wins",
            kHead + "https://a.rewind.cdn.example/first.m3u8\nhttps://b.rewind.cdn.example/second.m3u8\n",
            "https://a.rewind.cdn.example/first.m3u8" },
        { "first marker line not a URL: the second is never tried",
            kHead + "https://a.rewind.cdn.example/bad path.m3u8\nhttps://b.rewind.cdn.example/good.m3u8\n",
            std::nullopt },
        { "marker in another letter case does not match", kHead + "https://a.REWIND.cdn.example/pulse.norewind.m3u8\n",
            std::nullopt },
        { "a tag line holding the marker is the line taken",
            "#EXTM3U\n#EXT-X-SESSION-DATA:DATA-ID=\"cdn\",VALUE=\"rewind.cdn.example\"\n" + kHead.substr(8)
                + "https://a.rewind.cdn.example/pulse.m3u8\n",
            std::nullopt },
        { "trailing space stays in the line", kHead + "https://a.rewind.cdn.example/pulse.norewind.m3u8 \n",
            std::nullopt },
        { "trailing tab stays in the line", kHead + "https://a.rewind.cdn.example/pulse.norewind.m3u8\t\n",
            std::nullopt },
        { "CR LF line ends",
            "#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=96000\r\nhttps://a.rewind.cdn.example/pulse.norewind.m3u8\r\n",
            "https://a.rewind.cdn.example/pulse.m3u8" },
        { "last line without a line end", kHead + "https://a.rewind.cdn.example/pulse.norewind.m3u8",
            "https://a.rewind.cdn.example/pulse.m3u8" },
        { "every occurrence is replaced, once, left to right",
            kHead + "https://a.rewind.cdn.example/x.norewind.m3u8/y.norewind.norewind.m3u8.m3u8\n",
            "https://a.rewind.cdn.example/x.m3u8/y.norewind.m3u8.m3u8" },
        { "non-ASCII text elsewhere is fine",
            "#EXTM3U\n# Gw\xC3\xAB\x6C \xE2\x98\x83 \xF0\x9F\x93\xBB\n" + kHead.substr(8)
                + "https://a.rewind.cdn.example/pulse.norewind.m3u8\n",
            "https://a.rewind.cdn.example/pulse.m3u8" },
        { "no marker anywhere", kHead + "https://plain.cdn.example/pulse.m3u8\n", std::nullopt },
        { "empty body", "", std::nullopt },
        { "file URL on a marker line", kHead + "file:///srv/rewind.cdn.example/pulse.m3u8\n", std::nullopt },
        { "data URL on a marker line", kHead + "data:audio/mpegurl,rewind.cdn.example\n", std::nullopt },
        { "pipeline-like text on a marker line", kHead + "souphttpsrc location=https://a.rewind.cdn.example/p.m3u8\n",
            std::nullopt },
    };
    for (const PlaylistCase& c : cases) {
        EXPECT_EQ(rewindableURLFromPlaylist(c.body, kMarker), c.expected) << c.name;
    }
}

// Splitting at LF alone would not do: VT, FF, a lone CR and the Unicode separators NEL, LS and PS
// end a line as well. The last three take two or three bytes in UTF-8, so they have to be
// recognised as characters, not as single bytes.
TEST(StreamResolution, EveryNewlineCharacterEndsALine)
{
    // Each separator sits right before and after the URL; unsplit, the URL would not parse.
    const std::vector<std::pair<const char*, std::string>> separators = {
        { "LF", "\n" },
        { "VT", "\v" },
        { "FF", "\f" },
        { "CR", "\r" },
        { "NEL", "\xC2\x85" },
        { "LS", "\xE2\x80\xA8" },
        { "PS", "\xE2\x80\xA9" },
    };
    for (const auto& [name, separator] : separators) {
        const std::string body
            = "#EXTM3U" + separator + "https://a.rewind.cdn.example/pulse.norewind.m3u8" + separator + "#EXT-X-ENDLIST";
        EXPECT_EQ(rewindableURLFromPlaylist(body, kMarker), "https://a.rewind.cdn.example/pulse.m3u8") << name;
    }
}

// Decoding is strict and covers the whole body, so one bad sequence in a comment line discards a
// usable URL elsewhere. Overlong forms are among the bad ones: C0 AF would spell the slash,
// U+002F, in two bytes where one is enough.
TEST(StreamResolution, InvalidUTF8AnywhereGivesNone)
{
    const std::string good = kHead + "https://a.rewind.cdn.example/pulse.norewind.m3u8\n";
    const std::vector<std::pair<const char*, std::string>> invalid = {
        { "overlong slash", "\xC0\xAF" },
        { "overlong three-byte", "\xE0\x80\xAF" },
        { "overlong four-byte", "\xF0\x80\x80\xAF" },
        { "surrogate", "\xED\xA0\x80" },
        { "above U+10FFFF", "\xF4\x90\x80\x80" },
        { "lead byte F5", "\xF5\x80\x80\x80" },
        { "byte FF", "\xFF" },
        { "lone continuation", "\x80" },
        { "truncated at the end", "\xE2\x82" },
        { "truncated before ASCII", "\xE2\x82x" },
    };
    // Without this guard the loop could pass for the wrong reason: if the good body gave no URL by
    // itself, every expectation of none below would hold.
    ASSERT_TRUE(rewindableURLFromPlaylist(good, kMarker).has_value());
    for (const auto& [name, bytes] : invalid) {
        // Before the marker line and after it: the whole body must decode.
        EXPECT_EQ(rewindableURLFromPlaylist("#" + bytes + "\n" + good, kMarker), std::nullopt) << name;
        // Nothing follows the bytes here, so the truncated sequence really is cut off by the end
        // of the body; in the check above it is cut off by a newline.
        EXPECT_EQ(rewindableURLFromPlaylist(good + "#" + bytes, kMarker), std::nullopt) << name;
    }
    // The largest code point and the last one before the surrogates are valid.
    EXPECT_TRUE(rewindableURLFromPlaylist("#\xF4\x8F\xBF\xBF\xED\x9F\xBF\n" + good, kMarker).has_value());
}

// A plain substring search finds the empty string in every line, so an empty marker needs its own
// answer. The URL in this body is a valid one, which leaves the marker as the only cause of the
// missing result.
TEST(StreamResolution, EmptyMarkerMatchesNothing)
{
    EXPECT_EQ(rewindableURLFromPlaylist("https://a.rewind.cdn.example/pulse.m3u8\n", ""), std::nullopt);
}

// Runs resolveDVRURL against the fake client. Starting more than once in a test adds requests to
// the same list, so the second resolution is answered under index 1.
class ResolveDVRURL : public ::testing::Test {
protected:
    // Starts a resolution and returns where its result lands.
    void start(const std::string& base = "https://streams.example.test/live/")
    {
        // The completion captures this, so it may run only while the fixture exists.
        resolveDVRURL(OrvaneChannel { "orvane_pulse", "Orvane Pulse", "112233", ChannelCategory::national },
            StreamSettings { base, kMarker }, http, [this](std::optional<std::string> url) {
                // The count separates a completion that delivered none from one that never ran,
                // since result is empty in both cases.
                ++completions;
                result = std::move(url);
            });
    }

    test::FakeHttpClient http;
    int completions = 0;
    std::optional<std::string> result;
};

// The address is the base, the channel id and .m3u8 joined as they are, which is why the base ends
// in a slash.
TEST_F(ResolveDVRURL, FetchesTheMasterPlaylistOnce)
{
    start();
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].url, "https://streams.example.test/live/orvane_pulse.m3u8");
    EXPECT_EQ(completions, 0);
    http.respond(0, kHead + "https://a.rewind.cdn.example/pulse.norewind.m3u8\n");
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(result, "https://a.rewind.cdn.example/pulse.m3u8");
    // The URL found in the playlist is handed over without being requested itself.
    EXPECT_EQ(http.requests.size(), 1u);
}

// The status code plays no part. The 503 gives none because its HTML contains no marker, while the
// 404 with a proper playlist gives its URL.
TEST_F(ResolveDVRURL, ScansTheBodyWhateverTheStatus)
{
    start();
    http.respond(0, "<html><body><h1>503 Service Unavailable</h1></body></html>", 503);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(result, std::nullopt);

    start();
    http.respond(1, kHead + "https://a.rewind.cdn.example/pulse.m3u8\n", 404);
    EXPECT_EQ(result, "https://a.rewind.cdn.example/pulse.m3u8");
}

TEST_F(ResolveDVRURL, TransportErrorGivesNone)
{
    start();
    // A value that must be overwritten: result starts out empty, so without it the check for none
    // would hold even if the completion left result alone.
    result = "unset";
    http.fail(0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(http.requests.size(), 1u); // no retry
}

// The base and the channel id do not form a URL here, so the completion has to come without any
// request. It has already run when start returns, as no answer from the fake client is needed.
TEST_F(ResolveDVRURL, BaseThatMakesNoURLFetchesNothing)
{
    start("not a url/");
    EXPECT_TRUE(http.requests.empty());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(result, std::nullopt);
}

} // namespace
} // namespace orvane
