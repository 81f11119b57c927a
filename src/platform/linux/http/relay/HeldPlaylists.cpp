#include "http/relay/HeldPlaylists.h"

namespace orvane::os {

void HeldPlaylists::keep(const std::string& url, std::string text, std::optional<int64_t> lastSequence)
{
    // Only media playlists, which name segments, stand in; a master changes nothing here.
    if (!lastSequence)
        return;
    held_[url] = Held { std::move(text), *lastSequence };
}

std::optional<std::string> HeldPlaylists::standIn(const std::string& url) const
{
    const auto found = held_.find(url);
    if (found == held_.end() || !lastAsked_ || *lastAsked_ >= found->second.lastSequence)
        return std::nullopt;
    return found->second.text;
}

void HeldPlaylists::clear()
{
    held_.clear();
    lastAsked_.reset();
}

} // namespace orvane::os
