#pragma once
// How every HTTP request of the program names it, the player's and our own alike.

namespace orvane::os {

inline constexpr const char* kUserAgent = "OrvaneMenu/" ORVANE_VERSION;

} // namespace orvane::os
