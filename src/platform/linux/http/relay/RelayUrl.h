#pragma once
// URL reference resolution (RFC 3986, section 5), for the URIs of a playlist against the URL the
// playlist finally came from. Plain C++: the relay's rewriting is unit tested without GLib.
#include <string>
#include <string_view>

namespace orvane::os {

// `reference` resolved against the absolute URL `base`; a reference with a scheme of its own is
// taken as it is (its dot segments removed). The fragment of either is dropped: nothing fetched
// carries one.
std::string resolveReference(std::string_view base, std::string_view reference);

// Whether `url` starts with "http://" or "https://" (any case): the only URLs the relay fetches.
bool isHttpURL(std::string_view url);

} // namespace orvane::os
