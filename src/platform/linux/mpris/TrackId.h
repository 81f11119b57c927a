#pragma once
// Names a station as an MPRIS track: an object path of our own, outside the reserved /org/mpris/.
#include <string>

namespace orvane::os {

inline constexpr const char* kStationTrackIdPrefix = "/org/orvanemenu/station/";

// The track id of the station titled `title`. Object path elements allow only [A-Za-z0-9_], so
// every other byte, and "_" itself, is written as "_" and two lower-case hex digits: different
// titles never share an id. An empty title gives the element "_", which no escape produces.
std::string stationTrackId(const std::string& title);

} // namespace orvane::os
