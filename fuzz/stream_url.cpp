// The stream-URL parser over any bytes. Stream URLs come from playlists on the network.
#include "Check.h"
#include "settings/Url.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string lowered(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = orvane::parseURL(text);
    if (!url)
        return 0;

    // What was accepted is the input itself, printable ASCII only.
    FUZZ_CHECK(url->text == text);
    FUZZ_CHECK(std::all_of(text.begin(), text.end(), [](unsigned char c) { return c > 0x20 && c < 0x7F; }));
    FUZZ_CHECK(url->scheme == "http" || url->scheme == "https");
    FUZZ_CHECK(lowered(text.substr(0, url->scheme.size() + 3)) == url->scheme + "://");
    FUZZ_CHECK(!url->host.empty() && text.find(url->host) != std::string_view::npos);
    FUZZ_CHECK(!url->port || (*url->port >= 1 && *url->port <= 65535));

    // The same text parses the same way again.
    const auto again = orvane::parseURL(url->text);
    FUZZ_CHECK(again && again->scheme == url->scheme && again->host == url->host && again->port == url->port
        && again->hasUserInfo == url->hasUserInfo);

    // Scheme, host and port put back together make a URL with the same parts.
    std::string rebuilt = url->scheme + "://" + url->host;
    if (url->port)
        rebuilt += ":" + std::to_string(*url->port);
    rebuilt += "/";
    const auto parts = orvane::parseURL(rebuilt);
    FUZZ_CHECK(parts && parts->scheme == url->scheme && parts->host == url->host && parts->port == url->port
        && !parts->hasUserInfo);
    return 0;
}
