/*
 * Builds a station's object path from its title, one byte at a time, so equal titles give equal
 * ids.
 */
#include "mpris/TrackId.h"

namespace orvane::os {

std::string stationTrackId(const std::string& title)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string path = kStationTrackIdPrefix;
    if (title.empty())
        return path + "_";
    // Unsigned keeps the shift below non-negative: byte 0xc3 gives index 12 and is written "_c3".
    for (const unsigned char c : title) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (plain) {
            path += char(c);
        } else {
            path += '_';
            path += kHex[c >> 4];
            path += kHex[c & 0xf];
        }
    }
    return path;
}

} // namespace orvane::os
