#pragma once
// Text from the release feed as the update controller shows it: UTF-8 in, UTF-8 out.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Without the white space (as Unicode defines it) at either end.
std::string trimmed(std::string_view text);

// The length in bytes of the longest start of `text` that holds at most `longest` UTF-16 code
// units (characters, as a desktop counts them). Never cuts inside a character.
std::size_t startWithin(std::string_view text, std::size_t longest);

// What stands in for the rest of a text that was cut.
inline constexpr std::string_view kEllipsis = "\u2026";

// Notification bodies may carry markup that servers render; everything we show is plain text.
// Only the three characters markup needs are escaped: servers without markup show the rest as is.
std::string escapeMarkup(std::string_view text);

} // namespace orvane
