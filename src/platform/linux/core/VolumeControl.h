#pragma once
// The player's own volume, shared by scrolling over the status item, MPRIS's Volume and every
// station's pipeline, and kept in the defaults file as "volume".
#include <cstddef>
#include <functional>
#include <map>
#include <string_view>

namespace orvane::os {

class JsonDefaultsStore;

class VolumeControl final {
public:
    static constexpr const char* kDefaultsKey = "volume";
    static constexpr double kDefaultVolume = 1.0;
    // One notch of a mouse wheel: 5 %.
    static constexpr double kNotchStep = 0.05;
    // What a StatusNotifierItem host sends per wheel notch (KDE's, in eighths of a degree).
    static constexpr int kDeltaPerNotch = 120;

    using Listener = std::function<void(double volume)>;

    // Reads the stored volume: a value that is not a number from 0 to 1 reads as full volume.
    explicit VolumeControl(JsonDefaultsStore& defaults);
    VolumeControl(const VolumeControl&) = delete;
    VolumeControl& operator=(const VolumeControl&) = delete;

    // 0.0 (silent) to 1.0 (full) on a cubic scale: the pipeline plays value³, so equal steps
    // sound equally loud.
    double volume() const { return volume_; }
    // Clamped to 0–1, stored, and announced when it changed; a value that is not a number is ignored.
    void setVolume(double volume);
    // A wheel turn over the status item: vertical only, positive louder, each started 120 one notch.
    void scroll(int delta, std::string_view orientation);

    // `listener` hears every change, in the order listeners were added, until removed by the id
    // returned here. The pipeline and MPRIS both follow the volume.
    std::size_t addListener(Listener listener);
    void removeListener(std::size_t id);

private:
    JsonDefaultsStore& defaults_;
    double volume_ = kDefaultVolume;
    std::map<std::size_t, Listener> listeners_;
    std::size_t nextListenerId_ = 1;
};

} // namespace orvane::os
