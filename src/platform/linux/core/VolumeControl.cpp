#include "core/VolumeControl.h"

#include "core/JsonDefaultsStore.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace orvane::os {

namespace {

bool isVertical(std::string_view orientation)
{
    constexpr std::string_view kVertical = "vertical";
    return orientation.size() == kVertical.size()
        && std::equal(orientation.begin(), orientation.end(), kVertical.begin(),
            [](char a, char b) { return g_ascii_tolower(a) == b; });
}

} // namespace

VolumeControl::VolumeControl(JsonDefaultsStore& defaults)
    : defaults_(defaults)
{
    const std::optional<double> stored = defaults_.numberForKey(kDefaultsKey);
    if (stored && *stored >= 0.0 && *stored <= 1.0)
        volume_ = *stored;
}

void VolumeControl::setVolume(double volume)
{
    if (std::isnan(volume))
        return;
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == volume_)
        return;
    volume_ = volume;
    defaults_.setNumber(kDefaultsKey, volume_);
    // A listener may add or remove listeners: tell the ones there were when the volume changed
    // and are still there when their turn comes.
    std::vector<std::size_t> ids;
    ids.reserve(listeners_.size());
    for (const auto& entry : listeners_)
        ids.push_back(entry.first);
    for (const std::size_t id : ids) {
        const auto found = listeners_.find(id);
        if (found == listeners_.end())
            continue;
        const Listener listener = found->second;
        listener(volume_);
    }
}

void VolumeControl::scroll(int delta, std::string_view orientation)
{
    if (delta == 0 || !isVertical(orientation))
        return;
    // Hosts with smooth wheels send parts of a notch; each part still moves the volume a notch.
    const long long size = std::llabs(static_cast<long long>(delta));
    const long long notches = (size + kDeltaPerNotch - 1) / kDeltaPerNotch;
    const double step = static_cast<double>(delta > 0 ? notches : -notches) * kNotchStep;
    // Whole percents, so that steps up and down come back to the same value.
    setVolume(std::round((volume_ + step) * 100.0) / 100.0);
}

std::size_t VolumeControl::addListener(Listener listener)
{
    const std::size_t id = nextListenerId_++;
    if (listener)
        listeners_.emplace(id, std::move(listener));
    return id;
}

void VolumeControl::removeListener(std::size_t id)
{
    listeners_.erase(id);
}

} // namespace orvane::os
