#pragma once
// The player's own volume, shared by scrolling over the status item, MPRIS's Volume and every
// station's pipeline, and kept in the defaults file as "volume".
#include <QObject>

#include <string>

namespace orvane::os {

class JsonDefaultsStore;

class VolumeControl final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kDefaultsKey = "volume";
    static constexpr double kDefaultVolume = 1.0;
    // One notch of a mouse wheel: 5 %.
    static constexpr double kNotchStep = 0.05;
    // What a StatusNotifierItem host sends per wheel notch (KDE's, in eighths of a degree).
    static constexpr int kDeltaPerNotch = 120;

    // Reads the stored volume: a value that is not a number from 0 to 1 reads as full volume.
    explicit VolumeControl(JsonDefaultsStore& defaults, QObject* parent = nullptr);

    // 0.0 (silent) to 1.0 (full) on a cubic scale: the pipeline plays value³, so equal steps
    // sound equally loud.
    double volume() const { return volume_; }
    // Clamped to 0–1, stored, and announced when it changed; a value that is not a number is ignored.
    void setVolume(double volume);
    // A wheel turn over the status item: vertical only, positive louder, each started 120 one notch.
    void scroll(int delta, const QString& orientation);

Q_SIGNALS:
    void volumeChanged(double volume);

private:
    JsonDefaultsStore& defaults_;
    double volume_ = kDefaultVolume;
};

} // namespace orvane::os
