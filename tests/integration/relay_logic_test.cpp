// The relay's plain C++ parts: URL resolution, playlist rewriting, the route table and the
// segment cache's bookkeeping.
#include "http/relay/HeldPlaylists.h"
#include "http/relay/PlaylistRewriter.h"
#include "http/relay/RelayRoutes.h"
#include "http/relay/RelayUrl.h"
#include "http/relay/SegmentCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace orvane::os;

// Every row shares one base whose path ends in "d;p" and whose query is "q". A relative path
// replaces that last segment and drops the query, so "g" gives /b/c/g. "?y" keeps "d;p" and swaps
// the query.
TEST(RelayUrlTest, ResolvesReferencesAsRfc3986Says)
{
    // RFC 3986 section 5.4's examples, and what playlists hold.
    const std::string base = "http://a/b/c/d;p?q";
    // The edge rows: "#s" and the empty reference both give back the base with its query, since a
    // fragment is not part of what is requested, and "../../../g" climbs one level more than the
    // path has and stops at the root.
    const struct {
        const char* reference;
        const char* resolved;
    } cases[] = {
        { "g", "http://a/b/c/g" },
        { "./g", "http://a/b/c/g" },
        { "g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" },
        { "//g", "http://g" },
        { "?y", "http://a/b/c/d;p?y" },
        { "g?y", "http://a/b/c/g?y" },
        { "#s", "http://a/b/c/d;p?q" },
        { "g#s", "http://a/b/c/g" },
        { "", "http://a/b/c/d;p?q" },
        { ".", "http://a/b/c/" },
        { "..", "http://a/b/" },
        { "../g", "http://a/b/g" },
        { "../..", "http://a/" },
        { "../../../g", "http://a/g" },
        { "/./g", "http://a/g" },
        { "g/../h", "http://a/b/c/h" },
        { "https://cdn.example:8443/x/../seg1.ts?t=1", "https://cdn.example:8443/seg1.ts?t=1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveReference(base, c.reference), c.resolved) << c.reference;
    // The base's "?token=x" is not passed on to the segment, and the space stays a space:
    // resolving does not percent-encode.
    EXPECT_EQ(resolveReference("http://h:1/live/a.m3u8?token=x", "seg 1.ts"), "http://h:1/live/seg 1.ts");
    // A base with no path at all still needs the slash between host and file name.
    EXPECT_EQ(resolveReference("http://h", "a.ts"), "http://h/a.ts");
    // URL schemes compare without regard to case.
    EXPECT_TRUE(isHttpURL("HTTPS://x/"));
    EXPECT_FALSE(isHttpURL("skd://key"));
    EXPECT_FALSE(isHttpURL("data:,x"));
}

// What route() saw, and the replacement it gave.
struct Seen {
    std::vector<PlaylistReference> references;
    // Calls on one Seen share the vector, so the numbering would run on from one playlist to the
    // next.
    std::string rewrite(std::string_view text, std::string_view base)
    {
        return rewritePlaylist(text, base, [this](const PlaylistReference& r) {
            // Pushed before the size is read, so the first reference becomes R1 and references[i]
            // belongs to the replacement R(i+1).
            references.push_back(r);
            return "R" + std::to_string(references.size());
        });
    }
};

// The rewritten text is compared whole, so the rows also fix the small print: CRLF comes out as
// LF, a leading byte order mark is dropped, and a blank line survives.
TEST(RelayPlaylistTest, RoutesEveryUriOfEachPlaylistForm)
{
    // The kind follows from the tag in front: a plain line after EXTINF is a segment, one after
    // EXT-X-STREAM-INF a playlist. GROUP-ID="a,b" holds a comma inside quotes, which must not end
    // the attribute, or the URI after it would be misread.
    const struct {
        const char* name;
        const char* base;
        const char* text;
        const char* rewritten;
        // Expected in playlist order. The skd key is absent because route() is not asked about it,
        // so the http key after it is R1.
        std::vector<std::pair<std::string, ReferenceKind>> references;
    } cases[] = {
        { "media, relative segments",
            "http://127.0.0.1:9/dvr/x/main.m3u8",
            "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:41\n#EXTINF:2.0,\n41.ts\n#EXTINF:2.0,\n../x/42.ts\n",
            "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:41\n#EXTINF:2.0,\nR1\n#EXTINF:2.0,\nR2\n",
            { { "http://127.0.0.1:9/dvr/x/41.ts", ReferenceKind::Segment },
                { "http://127.0.0.1:9/dvr/x/42.ts", ReferenceKind::Segment } } },
        { "master, absolute and relative variants, an alternative rendition",
            "https://cdn.example/hls/x.m3u8",
            "#EXTM3U\r\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a,b\",URI=\"alt/a.m3u8\",NAME=\"A\"\r\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"mp4a.40.2\"\r\nhttp://other.example/v.m3u8\r\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=2\r\nlow/v.m3u8\r\n",
            "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a,b\",URI=\"R1\",NAME=\"A\"\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"mp4a.40.2\"\nR2\n#EXT-X-STREAM-INF:BANDWIDTH=2\nR3\n",
            { { "https://cdn.example/hls/alt/a.m3u8", ReferenceKind::Playlist },
                { "http://other.example/v.m3u8", ReferenceKind::Playlist },
                { "https://cdn.example/hls/low/v.m3u8", ReferenceKind::Playlist } } },
        { "fragmented MP4 behind EXT-X-MAP, resolved against the URL after a redirect",
            "http://127.0.0.2:8/moved/media.m3u8",
            "\xEF\xBB\xBF#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:00Z\n"
            "#EXTINF:2.000,\nseg7.m4s\n\n",
            "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-MAP:URI=\"R1\"\n#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:00Z\n"
            "#EXTINF:2.000,\nR2\n\n",
            { { "http://127.0.0.2:8/moved/init.mp4", ReferenceKind::InitSection },
                { "http://127.0.0.2:8/moved/seg7.m4s", ReferenceKind::Segment } } },
        { "a key of another scheme stays, an http key is routed",
            "http://h/p/m.m3u8",
            "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x1\n"
            "#EXTINF:6,\ns.ts\n",
            "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"R1\",IV=0x1\n"
            "#EXTINF:6,\nR2\n",
            { { "http://h/p/k.bin", ReferenceKind::Other }, { "http://h/p/s.ts", ReferenceKind::Segment } } },
    };
    for (const auto& c : cases) {
        // A fresh one for each case, so the replacements start at R1 again.
        Seen seen;
        EXPECT_EQ(seen.rewrite(c.text, c.base), c.rewritten) << c.name;
        // Has to stop the test on a mismatch: the loop below indexes the seen references by the
        // expected count and would read past the end of a shorter list.
        ASSERT_EQ(seen.references.size(), c.references.size()) << c.name;
        for (size_t i = 0; i < c.references.size(); ++i) {
            EXPECT_EQ(seen.references[i].url, c.references[i].first) << c.name;
            EXPECT_EQ(seen.references[i].kind, c.references[i].second) << c.name << " #" << i;
        }
    }
}

TEST(RelayPlaylistTest, NumbersSegmentsAndTakesTheirDurations)
{
    Seen seen;
    // The first segment takes the media sequence number 7 and the next one 8, in spite of the
    // discontinuity between them. A duration ends at the comma or at the end of the line, so both
    // "1.5,title" and a bare "2.25" parse.
    seen.rewrite("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:1.5,title\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:2.25\nb.ts\n"
                 "#EXT-X-BYTERANGE:100@0\n#EXTINF:4,\nc.ts\n",
        "http://h/m.m3u8");
    ASSERT_EQ(seen.references.size(), 3u);
    EXPECT_EQ(seen.references[0].sequence, 7);
    EXPECT_DOUBLE_EQ(seen.references[0].seconds, 1.5);
    EXPECT_EQ(seen.references[1].sequence, 8);
    EXPECT_DOUBLE_EQ(seen.references[1].seconds, 2.25);
    // The byte range tag stands between b.ts and c.ts and counts for the segment after it only.
    EXPECT_FALSE(seen.references[1].byteRange);
    EXPECT_TRUE(seen.references[2].byteRange);
    EXPECT_TRUE(isPlaylist("\xEF\xBB\xBF#EXTM3U\n"));
    EXPECT_FALSE(isPlaylist("G@\x01"));
}

TEST(RelayRoutesTest, ServesOnlyPathsItHandedOutForTheCurrentStation)
{
    RelayRoutes routes(makeRelayToken());
    bool switched = false;
    const std::string entry = routes.enter("http://h/a/main.m3u8", switched);
    EXPECT_TRUE(switched);
    EXPECT_TRUE(entry.ends_with("/main.m3u8")) << entry;
    PlaylistReference segment { "http://h/a/41.ts", ReferenceKind::Segment, 41, 2.0, false };
    const std::string path = routes.add(segment);
    EXPECT_EQ(routes.add(segment), path) << "a reload must reuse the route";
    // A URL a server reuses under another sequence number is another segment.
    PlaylistReference reused = segment;
    reused.sequence = 141;
    EXPECT_NE(routes.add(reused), path);
    const auto found = routes.find(path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->reference.url, "http://h/a/41.ts");
    // Both routes have the same URL. With one shared key, the cached body of segment 41 would be
    // served for segment 141. The inner add() finds the route made above.
    EXPECT_NE(found->cacheKey(), routes.find(routes.add(reused))->cacheKey());

    // Another token, another id, another name, a made-up path: nothing.
    const std::string token = path.substr(1, path.find('/', 1) - 1);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_NE(token, makeRelayToken());
    std::string otherToken = path;
    // Swaps the first character of the token for one that is sure to differ, whatever the random
    // token starts with.
    otherToken[1] = otherToken[1] == 'a' ? 'b' : 'a';
    for (const std::string& bad : { otherToken, path + "x", path.substr(0, path.rfind('/')) + "/other.ts",
             "/" + token + "/999/41.ts", "/" + token + "/http://evil/", std::string("/"), std::string() })
        EXPECT_FALSE(routes.find(bad)) << bad;

    // The same entry again keeps the station; another drops every route of the one before.
    EXPECT_EQ(routes.enter("http://h/a/main.m3u8", switched), entry);
    // The flag still held true from the first call, so enter() has to write it when nothing
    // changes as well.
    EXPECT_FALSE(switched);
    routes.enter("http://h/b/main.m3u8", switched);
    EXPECT_TRUE(switched);
    EXPECT_FALSE(routes.find(path));
    EXPECT_FALSE(routes.find(entry));
    // Each pass has a new URL and number, so no add can reuse a route and the table has to bound
    // itself.
    for (int i = 0; i < 5000; ++i)
        routes.add({ "http://h/b/" + std::to_string(i) + ".ts", ReferenceKind::Segment, i, 2.0, false });
    EXPECT_LE(routes.size(), RelayRoutes::kMaxRoutes);
}

// The fill character tells two bodies of equal size apart.
SegmentCache::Entry bodyOf(size_t bytes, char fill = 'x')
{
    return { std::make_shared<const std::string>(bytes, fill), "video/mp2t" };
}

// 2,000 bytes over 2 s is 1,000 bytes a second, times the 10 s span makes 10,000 bytes, room for
// five bodies: s15 to s19.
TEST(SegmentCacheTest, KeepsTheSpanAtTheStreamsRateWithinTheCap)
{
    // 10 s of audio at 1,000 bytes a second: the budget is 10,000 bytes once a rate is known.
    SegmentCache cache(50'000, std::chrono::seconds(10));
    // With no segment seen there is no rate yet, so the cap alone is the budget.
    EXPECT_EQ(cache.budgetBytes(), 50'000u);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(cache.insert("s" + std::to_string(i), bodyOf(2'000), 2.0, i));
    EXPECT_EQ(cache.budgetBytes(), 10'000u);
    EXPECT_EQ(cache.bytes(), 10'000u);
    EXPECT_EQ(cache.entries(), 5u);
    EXPECT_FALSE(cache.find("s14")) << "the oldest go first";
    EXPECT_TRUE(cache.find("s15"));
    EXPECT_TRUE(cache.find("s19"));

    // An older segment fetched again (a skip back beyond the span) goes first, not the newest.
    EXPECT_FALSE(cache.insert("s3", bodyOf(2'000), 2.0, 3));
    EXPECT_TRUE(cache.find("s19"));

    // A second body for a kept key does not replace the first: that one was heard.
    EXPECT_FALSE(cache.insert("s19", bodyOf(2'000, 'y'), 2.0, 19));
    EXPECT_EQ(cache.find("s19")->body->front(), 'x');

    cache.clear();
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_FALSE(cache.find("s19"));
}

// 30,000 bytes per 2 s over 180 s would ask for 2,700,000 bytes, so the cap decides: three bodies
// make 90,000, a fourth would make 120,000.
TEST(SegmentCacheTest, NeverHoldsMoreThanItsCap)
{
    // A rich stream: 3 minutes would be far more than the cap.
    SegmentCache cache(100'000, std::chrono::seconds(180));
    size_t most = 0;
    for (int i = 0; i < 100; ++i) {
        cache.insert("s" + std::to_string(i), bodyOf(30'000), 2.0, i);
        // Taken after every insert, so an overshoot midway is caught even if later inserts bring
        // the size down again.
        most = std::max(most, cache.bytes());
    }
    EXPECT_LE(most, 100'000u);
    EXPECT_EQ(cache.entries(), 3u);
    // A segment larger than the cap is not kept, and leaves the rest as it was.
    EXPECT_FALSE(cache.insert("huge", bodyOf(100'001), 2.0, 1000));
    EXPECT_EQ(cache.entries(), 3u);
    // A duration of 0 gives no rate to work with, yet the body is accepted. It shares number 99
    // with the last segment, but under its own key.
    EXPECT_TRUE(cache.insert("init", bodyOf(500), 0, 99));
    EXPECT_LE(cache.bytes(), 100'000u);
}

TEST(HeldPlaylistsTest, StandsInOnlyWhileTheEngineReadsBeforeThePlaylistsEnd)
{
    HeldPlaylists held;
    // The last argument is the number of the playlist's last segment. A master playlist lists none
    // and passes nullopt, so it does not stand in even after a skip back.
    held.keep("http://h/m.m3u8", "#EXTM3U\nsegments 10 to 20\n", 20);
    held.keep("http://h/master.m3u8", "#EXTM3U\nvariants\n", std::nullopt);
    // Nothing asked yet: nothing heard that a stand-in could continue.
    EXPECT_FALSE(held.standIn("http://h/m.m3u8"));
    // At the live edge when the server went: it fails as without the relay.
    held.asked(20);
    // 20 is the last segment held, so the kept text has nothing after it to offer. The number
    // asked for must be below the last one.
    EXPECT_FALSE(held.standIn("http://h/m.m3u8"));
    // A skip back into the kept span: the playlist served last stands in, up to its last segment.
    held.asked(12);
    EXPECT_EQ(held.standIn("http://h/m.m3u8"), "#EXTM3U\nsegments 10 to 20\n");
    EXPECT_FALSE(held.standIn("http://h/master.m3u8"));
    EXPECT_FALSE(held.standIn("http://h/other.m3u8"));
    held.asked(20);
    // Only the latest number asked for counts: the earlier 12 no longer helps.
    EXPECT_FALSE(held.standIn("http://h/m.m3u8"));
    held.asked(15);
    held.clear();
    EXPECT_FALSE(held.standIn("http://h/m.m3u8"));
}

} // namespace
