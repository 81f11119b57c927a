// The marker scan of stream resolution over any master playlist: the first byte sets how long
// the marker is, the marker follows, the rest is the playlist body.
#include "Check.h"
#include "playback/StreamResolution.h"
#include "settings/Url.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool hasLineBreak(std::string_view s)
{
    for (const char c : s) {
        if (c >= 0x0A && c <= 0x0D)
            return true;
    }
    return s.find("\xC2\x85") != std::string_view::npos || s.find("\xE2\x80\xA8") != std::string_view::npos
        || s.find("\xE2\x80\xA9") != std::string_view::npos;
}

std::string replaced(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string_view::npos; start = found + from.size())
        out.append(text.substr(start, found - start)).append(to);
    return out.append(text.substr(start));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t markerLength = std::min<std::size_t>(data[0] % 32, input.size());
    const std::string_view marker = input.substr(0, markerLength);
    const std::string_view body = input.substr(markerLength);

    const auto found = orvane::rewindableURLFromPlaylist(body, marker);
    if (!found)
        return 0;
    // One whole line of the body, an http(s) URL.
    FUZZ_CHECK(!marker.empty());
    FUZZ_CHECK(!hasLineBreak(*found));
    FUZZ_CHECK(orvane::parseURL(*found).has_value());

    // In a playlist of plain ASCII lines split by LF alone, the answer is the first line that
    // holds the marker, with the no-rewind suffix swapped.
    const bool plain = body.find_first_of("\x0B\x0C\x0D") == std::string_view::npos
        && std::all_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (plain) {
        std::size_t start = 0;
        while (true) {
            const std::size_t end = body.find('\n', start);
            const std::string_view line = body.substr(start, end == std::string_view::npos ? end : end - start);
            if (line.find(marker) != std::string_view::npos) {
                FUZZ_CHECK(*found == replaced(line, ".norewind.m3u8", ".m3u8"));
                break;
            }
            FUZZ_CHECK(end != std::string_view::npos);
            start = end + 1;
        }
    }
    return 0;
}
