/*
 * Pins the channel table that OrvaneChannel::allChannels() returns and the free functions that
 * search it. The first tests fix the table's shape: row count, category runs, unique ids, sample
 * names and colour groups. Several checks go by row index, so inserting or moving a row breaks
 * more than one test. The later tests put the lookups by id, index and category and the playlist
 * URL builder through hits, misses and edge values.
 */
#include "catalogue/OrvaneChannel.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Passes on a reference, so allChannels() must return one to a table that outlives the call.
const std::vector<OrvaneChannel>& catalogue()
{
    return OrvaneChannel::allChannels();
}

TEST(Catalogue, HoldsFiftyThreeRowsGroupedNationalExtraNationsLocal)
{
    // Stops the test here on a wrong count, because the checks of rows 15 and 52 below index
    // without a bounds check.
    ASSERT_EQ(catalogue().size(), 53u);

    // Runs of equal categories along the rows, in order.
    std::vector<std::pair<ChannelCategory, int>> runs;
    for (const auto& channel : catalogue()) {
        // A category that comes back after another one opens a second run, so a misplaced row
        // fails even when the totals per category are right.
        if (runs.empty() || runs.back().first != channel.category) {
            runs.emplace_back(channel.category, 0);
        }
        ++runs.back().second;
    }
    const std::vector<std::pair<ChannelCategory, int>> expected {
        { ChannelCategory::national, 6 },
        { ChannelCategory::extra, 4 },
        { ChannelCategory::nations, 5 },
        { ChannelCategory::local, 38 },
    };
    EXPECT_EQ(runs, expected);
    // The first local row: 6 + 4 + 5 = 15 rows come before it.
    EXPECT_EQ(catalogue()[15].name, "Radio Ashmere");
    EXPECT_EQ(catalogue()[52].name, "Orvane NM");
}

TEST(Catalogue, IdsAndNamesAreUniqueAndIdsAreWellFormed)
{
    std::set<std::string> ids;
    std::set<std::string> names;
    for (const auto& channel : catalogue()) {
        SCOPED_TRACE(channel.id);
        // A set drops duplicates, so one repeated id would leave 52 entries and fail the size
        // check after the loop.
        ids.insert(channel.id);
        names.insert(channel.name);
        // Both bounds are met exactly: "orvane_nm" has 9 characters and
        // "orvane_radio_elmsford_oakshire" has 30.
        EXPECT_GE(channel.id.size(), 9u);
        EXPECT_LE(channel.id.size(), 30u);
        for (const char c : channel.id) {
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << c;
        }
    }
    EXPECT_EQ(ids.size(), 53u);
    EXPECT_EQ(names.size(), 53u);
}

TEST(Catalogue, NamesAreDataNotDerivedFromIds)
{
    struct Row {
        std::size_t index;
        const char* id;
        const char* name;
    };
    // No single rule gives these names: "orvane_pulse" loses its prefix while "orvane_capital"
    // keeps it. The bytes C3 A4 are the UTF-8 form of one accented letter.
    const Row rows[] = {
        { 0, "orvane_pulse", "Pulse" },
        { 3, "orvane_spoken_fm", "Spoken" },
        { 5, "orvane_7beat", "7 Beat" },
        { 7, "orvane_matchday_live_overflow", "Matchday Extra" },
        { 10, "orvane_radio_nordvale_fm", "Radio Nordvale" },
        { 11, "orvane_radio_westmark_fm", "Radio Westmark" },
        { 14, "orvane_radio_na_fjalla", "Radio na Fj\xC3\xA4lla" },
        { 19, "orvane_radio_elmsford_oakshire", "EOR" },
        { 25, "orvane_radio_lorne_mayfield", "Lorne & Mayfield" },
        { 32, "orvane_capital", "Orvane Capital" },
        { 43, "orvane_radio_eskmoor_sound", "Radio Eskmoor" },
        { 50, "orvane_lune", "Orvane Lune" },
        { 51, "orvane_four_vales_radio", "Four Vales Radio" },
        { 52, "orvane_nm", "Orvane NM" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(catalogue()[row.index].id, row.id);
        EXPECT_EQ(catalogue()[row.index].name, row.name);
    }
}

TEST(Catalogue, ColoursAreSixLowercaseHexDigitsInElevenGroups)
{
    // Only the row sets are compared in the end, so the test fixes which rows share a colour but
    // not which colour it is.
    std::map<std::string, std::set<std::size_t>> rowsByColour;
    for (std::size_t i = 0; i < catalogue().size(); ++i) {
        const auto& colour = catalogue()[i].color;
        SCOPED_TRACE(i);
        ASSERT_EQ(colour.size(), 6u);
        for (const char c : colour) {
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
        }
        rowsByColour[colour].insert(i);
    }
    std::set<std::set<std::size_t>> groups;
    for (const auto& [colour, rows] : rowsByColour) {
        groups.insert(rows);
    }
    // Rows 10, 12 and 14 plus 15 to 52 make 41 rows. With two pairs and eight single rows that
    // covers all 53.
    std::set<std::size_t> shared { 10, 12, 14 };
    for (std::size_t i = 15; i < 53; ++i) {
        shared.insert(i);
    }
    const std::set<std::set<std::size_t>> expected {
        shared,
        { 11, 13 },
        { 4, 7 },
        { 0 },
        { 1 },
        { 2 },
        { 3 },
        { 5 },
        { 6 },
        { 8 },
        { 9 },
    };
    EXPECT_EQ(groups, expected);
}

TEST(Catalogue, LookupByIdComparesWholeStrings)
{
    const auto spoken = channelWithId(catalogue(), "orvane_spoken_fm");
    // Guards the dereference below, which needs a channel to have been found.
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->name, "Spoken");
    EXPECT_EQ(indexOfChannel(catalogue(), "orvane_spoken_fm"), 3u);
    // Row 0 is a hit, so it must stay distinct from the empty result that the strangers below get.
    EXPECT_EQ(indexOfChannel(catalogue(), "orvane_pulse"), 0u);

    // Near misses: wrong case, a space at either end, a missing last letter, nothing at all, and a
    // bare prefix.
    for (const char* stranger : { "Orvane_pulse", "orvane_pulse ", "orvane_puls", " orvane_pulse", "", "orvane" }) {
        SCOPED_TRACE(stranger);
        EXPECT_FALSE(channelWithId(catalogue(), stranger));
        EXPECT_FALSE(indexOfChannel(catalogue(), stranger));
    }
}

TEST(Catalogue, LookupByIndexChecksBounds)
{
    EXPECT_EQ(channelAt(catalogue(), 0)->id, "orvane_pulse");
    EXPECT_EQ(channelAt(catalogue(), 52)->id, "orvane_nm");
    // One past the last row, 52.
    EXPECT_FALSE(channelAt(catalogue(), 53));
    EXPECT_FALSE(channelAt(catalogue(), -1));
    EXPECT_FALSE(channelAt(catalogue(), -53));
    // The low 32 bits of this value are all zero, so an index cut down to 32 bits would wrongly
    // find row 0.
    EXPECT_FALSE(channelAt(catalogue(), (1LL << 62)));
    EXPECT_FALSE(channelAt({}, 0));
}

TEST(Catalogue, CategorySelectionKeepsCatalogueOrderWhereverRowsLie)
{
    // The national row parts the two local ones, so a selection that stopped at the end of the
    // first run would miss "c_local".
    const std::vector<OrvaneChannel> mixed {
        { "b_local", "B", "000000", ChannelCategory::local },
        { "a_national", "A", "000000", ChannelCategory::national },
        { "c_local", "C", "000000", ChannelCategory::local },
    };
    const auto locals = channelsInCategory(mixed, ChannelCategory::local);
    ASSERT_EQ(locals.size(), 2u);
    EXPECT_EQ(locals[0].id, "b_local");
    EXPECT_EQ(locals[1].id, "c_local");
    EXPECT_TRUE(channelsInCategory(mixed, ChannelCategory::extra).empty());

    const auto nations = channelsInCategory(catalogue(), ChannelCategory::nations);
    ASSERT_EQ(nations.size(), 5u);
    // The nations are rows 10 to 14, so front and back are the two ends of that run.
    EXPECT_EQ(nations.front().id, "orvane_radio_nordvale_fm");
    EXPECT_EQ(nations.back().name, "Radio na Fj\xC3\xA4lla");
}

TEST(Catalogue, MasterPlaylistURLJoinsBaseIdAndSuffixAsText)
{
    const std::string base = "https://streams.example.test/live/hls/";
    const auto url = masterPlaylistURL(base, catalogue()[0]);
    EXPECT_EQ(url, base + "orvane_pulse.m3u8");
    // The search starts just past the base, whose own slashes would otherwise be found.
    EXPECT_EQ(url.find('/', base.size()), std::string::npos) << "no '/' inserted after the base";
}

} // namespace
} // namespace orvane
