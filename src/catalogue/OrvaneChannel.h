#pragma once
// The fixed station catalogue and the station record.
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct OrvaneChannel {
    // Declared in this order; the catalogue lists its rows national, extra, nations, local.
    enum class ChannelCategory {
        national,
        nations,
        extra,
        local,
    };

    std::string id;
    std::string name;
    std::string color;
    ChannelCategory category = ChannelCategory::national;

    // The 53 stations, grouped national, extra, nations, local; a row's position is its index.
    static const std::vector<OrvaneChannel>& allChannels();
};

using ChannelCategory = OrvaneChannel::ChannelCategory;

// Row `index` of `channels`, or none when out of range.
std::optional<OrvaneChannel> channelAt(const std::vector<OrvaneChannel>& channels, long long index);
// The first row whose id equals `id` exactly, or none.
std::optional<OrvaneChannel> channelWithId(const std::vector<OrvaneChannel>& channels, const std::string& id);
// The index of that row, or none.
std::optional<std::size_t> indexOfChannel(const std::vector<OrvaneChannel>& channels, const std::string& id);
// The rows of one category, in catalogue order.
std::vector<OrvaneChannel> channelsInCategory(const std::vector<OrvaneChannel>& channels, ChannelCategory category);
// The category's name in data made for other programs: "national", "nations", "extra", "local".
const char* categoryName(ChannelCategory category);
// Stream base URL + id + ".m3u8", joined as plain text.
std::string masterPlaylistURL(const std::string& streamBaseURL, const OrvaneChannel& channel);

} // namespace orvane
