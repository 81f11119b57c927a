/*
 * Holds the built-in list of stations and the lookups that work on any such list. The list is
 * built once and shared by reference, while lookups by position, id or category hand back copies,
 * so a station found this way does not depend on the list staying alive. The id ties the pieces
 * together: it finds the row and forms the playlist address. A lookup that finds nothing returns
 * an empty optional or vector.
 */
#include "catalogue/OrvaneChannel.h"

namespace orvane {

namespace {

// Colours travel with every copy of a station and nothing reads them. Most regional stations
// share one house colour, two nations stations another, the two matchday services a third.
constexpr const char* kRegionalColor = "5b6b7a";
constexpr const char* kNationsColor = "2f7d5c";
constexpr const char* kMatchdayColor = "f2a900";

// Row order matters: menus show stations in this order within each category, and positions serve
// as indexes. Rows 0 to 5 are national, 6 to 9 extra, 10 to 14 nations and 15 to 52 local. Ids are
// also what shortcut slots store, so changing one leaves slots that hold the old id pointing at no
// station.
std::vector<OrvaneChannel> makeCatalogue()
{
    using C = ChannelCategory;
    return {
        { "orvane_pulse", "Pulse", "e4187a", C::national },
        { "orvane_harbour", "Harbour", "f07d1e", C::national },
        { "orvane_concert", "Concert", "b5121b", C::national },
        { "orvane_spoken_fm", "Spoken", "1f6fbf", C::national },
        { "orvane_matchday_live", "Matchday Live", kMatchdayColor, C::national },
        { "orvane_7beat", "7 Beat", "ff5c39", C::national },
        { "orvane_spoken_archive", "Spoken Archive", "6a3d9a", C::extra },
        { "orvane_matchday_live_overflow", "Matchday Extra", kMatchdayColor, C::extra },
        { "orvane_diaspora_network", "Diaspora Network", "00a19c", C::extra },
        { "orvane_overseas_service", "Overseas Service", "8c1d40", C::extra },
        { "orvane_radio_nordvale_fm", "Radio Nordvale", kRegionalColor, C::nations },
        { "orvane_radio_westmark_fm", "Radio Westmark", kNationsColor, C::nations },
        { "orvane_radio_eastreach", "Radio Eastreach", kRegionalColor, C::nations },
        { "orvane_radio_vellan", "Radio Vellan", kNationsColor, C::nations },
        { "orvane_radio_na_fjalla", "Radio na Fjälla", kRegionalColor, C::nations },
        { "orvane_radio_ashmere", "Radio Ashmere", kRegionalColor, C::local },
        { "orvane_radio_brackwater", "Radio Brackwater", kRegionalColor, C::local },
        { "orvane_radio_caldershire", "Radio Caldershire", kRegionalColor, C::local },
        { "orvane_radio_dunhallow", "Radio Dunhallow", kRegionalColor, C::local },
        { "orvane_radio_elmsford_oakshire", "EOR", kRegionalColor, C::local },
        { "orvane_radio_fellmoor", "Radio Fellmoor", kRegionalColor, C::local },
        { "orvane_radio_glenby", "Radio Glenby", kRegionalColor, C::local },
        { "orvane_radio_harrowden", "Radio Harrowden", kRegionalColor, C::local },
        { "orvane_radio_ivelmouth", "Radio Ivelmouth", kRegionalColor, C::local },
        { "orvane_radio_kestonshire", "Radio Kestonshire", kRegionalColor, C::local },
        { "orvane_radio_lorne_mayfield", "Lorne & Mayfield", kRegionalColor, C::local },
        { "orvane_radio_marlstone", "Radio Marlstone", kRegionalColor, C::local },
        { "orvane_radio_nessby", "Radio Nessby", kRegionalColor, C::local },
        { "orvane_radio_oxleyshire", "Radio Oxleyshire", kRegionalColor, C::local },
        { "orvane_radio_penrick", "Radio Penrick", kRegionalColor, C::local },
        { "orvane_radio_quarrington", "Radio Quarrington", kRegionalColor, C::local },
        { "orvane_radio_redbarrow", "Radio Redbarrow", kRegionalColor, C::local },
        { "orvane_capital", "Orvane Capital", kRegionalColor, C::local },
        { "orvane_radio_saltwick", "Radio Saltwick", kRegionalColor, C::local },
        { "orvane_radio_tamberly", "Radio Tamberly", kRegionalColor, C::local },
        { "orvane_radio_ulverdale", "Radio Ulverdale", kRegionalColor, C::local },
        { "orvane_radio_vantry", "Radio Vantry", kRegionalColor, C::local },
        { "orvane_radio_wexhollow", "Radio Wexhollow", kRegionalColor, C::local },
        { "orvane_radio_yarrowby", "Radio Yarrowby", kRegionalColor, C::local },
        { "orvane_radio_alderwick", "Radio Alderwick", kRegionalColor, C::local },
        { "orvane_radio_birchcombe", "Radio Birchcombe", kRegionalColor, C::local },
        { "orvane_radio_corrisdale", "Radio Corrisdale", kRegionalColor, C::local },
        { "orvane_radio_driftmouth", "Radio Driftmouth", kRegionalColor, C::local },
        { "orvane_radio_eskmoor_sound", "Radio Eskmoor", kRegionalColor, C::local },
        { "orvane_radio_fenwold", "Radio Fenwold", kRegionalColor, C::local },
        { "orvane_radio_grayling", "Radio Grayling", kRegionalColor, C::local },
        { "orvane_radio_hexley", "Radio Hexley", kRegionalColor, C::local },
        { "orvane_radio_irwood", "Radio Irwood", kRegionalColor, C::local },
        { "orvane_radio_juniperdale", "Radio Juniperdale", kRegionalColor, C::local },
        { "orvane_radio_kirkwold", "Radio Kirkwold", kRegionalColor, C::local },
        { "orvane_lune", "Orvane Lune", kRegionalColor, C::local },
        { "orvane_four_vales_radio", "Four Vales Radio", kRegionalColor, C::local },
        { "orvane_nm", "Orvane NM", kRegionalColor, C::local },
    };
}

} // namespace

const std::vector<OrvaneChannel>& OrvaneChannel::allChannels()
{
    // Built on the first call and kept until the program exits, so the returned reference stays
    // good between calls. The language makes this first initialisation safe when several threads
    // arrive at once.
    static const std::vector<OrvaneChannel> catalogue = makeCatalogue();
    return catalogue;
}

std::optional<OrvaneChannel> channelAt(const std::vector<OrvaneChannel>& channels, long long index)
{
    // The sign is tested before the cast, so the unsigned comparison only sees real positions.
    // With 53 rows, 52 is the last valid index; 53 and -1 both give none, as does any index into
    // an empty list.
    if (index < 0 || static_cast<unsigned long long>(index) >= channels.size()) {
        return std::nullopt;
    }
    return channels[static_cast<std::size_t>(index)];
}

std::optional<std::size_t> indexOfChannel(const std::vector<OrvaneChannel>& channels, const std::string& id)
{
    // A plain scan from the front: the comparison is case-sensitive, and if two rows shared an id
    // the earlier one would win.
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].id == id) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<OrvaneChannel> channelWithId(const std::vector<OrvaneChannel>& channels, const std::string& id)
{
    // The index comes from the same unchanged vector, so it can be used without another range
    // check.
    if (auto index = indexOfChannel(channels, id)) {
        return channels[*index];
    }
    return std::nullopt;
}

std::vector<OrvaneChannel> channelsInCategory(const std::vector<OrvaneChannel>& channels, ChannelCategory category)
{
    // Rows are copied in the order they are met, so a category keeps its catalogue order even if
    // its rows are not next to each other. A category without stations gives an empty vector.
    std::vector<OrvaneChannel> rows;
    for (const auto& channel : channels) {
        if (channel.category == category) {
            rows.push_back(channel);
        }
    }
    return rows;
}

std::string masterPlaylistURL(const std::string& streamBaseURL, const OrvaneChannel& channel)
{
    // No slash is added and nothing is escaped, so the base must bring its own ending: "base/"
    // with orvane_pulse gives "base/orvane_pulse.m3u8", while "base" gives
    // "baseorvane_pulse.m3u8".
    return streamBaseURL + channel.id + ".m3u8";
}

const char* categoryName(ChannelCategory category)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a category is added.
    switch (category) {
    case ChannelCategory::national:
        return "national";
    case ChannelCategory::nations:
        return "nations";
    case ChannelCategory::extra:
        return "extra";
    case ChannelCategory::local:
        return "local";
    }
    // Reached only by a value that is none of the four enumerators, such as one cast from an
    // integer.
    return "unknown";
}

} // namespace orvane
