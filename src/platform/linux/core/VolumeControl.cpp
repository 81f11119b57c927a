#include "core/VolumeControl.h"

#include "core/JsonDefaultsStore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvane::os {

VolumeControl::VolumeControl(JsonDefaultsStore& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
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
    Q_EMIT volumeChanged(volume_);
}

void VolumeControl::scroll(int delta, const QString& orientation)
{
    if (delta == 0 || orientation.compare(QLatin1String("vertical"), Qt::CaseInsensitive) != 0)
        return;
    // Hosts with smooth wheels send parts of a notch; each part still moves the volume a notch.
    const long long size = std::llabs(static_cast<long long>(delta));
    const long long notches = (size + kDeltaPerNotch - 1) / kDeltaPerNotch;
    const double step = static_cast<double>(delta > 0 ? notches : -notches) * kNotchStep;
    // Whole percents, so that steps up and down come back to the same value.
    setVolume(std::round((volume_ + step) * 100.0) / 100.0);
}

} // namespace orvane::os
