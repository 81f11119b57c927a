#pragma once
// Through an outage, the relay answers a playlist it cannot fetch with the one it served last,
// for as long as the engine is still reading segments before that playlist's end: a skip back into
// the kept span then plays on from memory instead of failing with the server. Once the engine has
// asked for the last segment that playlist names, a failed fetch fails again, and the engine waits
// for the server as it does without the relay. Plain C++, unit tested without GLib.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvane::os {

class HeldPlaylists {
public:
    // `text` was served for the playlist at `url`; the newest segment it names is `lastSequence`.
    void keep(const std::string& url, std::string text, std::optional<int64_t> lastSequence);
    // The engine asked for the segment numbered `sequence`.
    void asked(int64_t sequence) { lastAsked_ = sequence; }
    // What to serve for `url` when it cannot be fetched: the playlist served last, while the
    // engine's latest segment lies before its end; none otherwise.
    std::optional<std::string> standIn(const std::string& url) const;
    // A station switch.
    void clear();

private:
    struct Held {
        std::string text;
        int64_t lastSequence = 0;
    };
    std::unordered_map<std::string, Held> held_;
    std::optional<int64_t> lastAsked_;
};

} // namespace orvane::os
