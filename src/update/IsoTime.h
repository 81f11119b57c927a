#pragma once
// Points in time as the defaults store keeps them: ISO-8601 text in UTC.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// "2030-05-17T09:30:00Z": whole seconds, UTC.
std::string isoTimeText(std::chrono::system_clock::time_point time);

// Reads "YYYY-MM-DDTHH:MM[:SS[.fraction]]" followed by "Z" or an offset "±HH:MM"; none for
// anything else, including a date that does not exist.
std::optional<std::chrono::system_clock::time_point> parseIsoTime(std::string_view text);

} // namespace orvane
