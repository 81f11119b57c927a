#pragma once
// Keeps the status item registered with the desktop's StatusNotifierWatcher: at start-up, when a
// watcher appears later, and again each time the watcher restarts.
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

#include <cstdint>

namespace orvane::os {

class StatusNotifierRegistration final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

    // Registers the item that `connection` publishes at /StatusNotifierItem, by its unique bus name.
    explicit StatusNotifierRegistration(QDBusConnection connection, QObject* parent = nullptr);

    // True while a watcher has accepted the item.
    bool isRegistered() const { return registered_; }

Q_SIGNALS:
    void registeredChanged(bool registered);

private:
    void registerWithWatcher();
    void setRegistered(bool registered);

    QDBusConnection connection_;
    QDBusServiceWatcher watcher_;
    bool registered_ = false;
    // Each attempt's number; a reply to an older one came from a watcher that has since gone.
    uint64_t attempt_ = 0;
};

} // namespace orvane::os
