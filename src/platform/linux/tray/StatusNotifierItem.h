#pragma once
// The status item on the session bus as org.kde.StatusNotifierItem: a text label beside our icon
// (the tool tip, where a host shows no label) and a menu, shown by the desktop's
// StatusNotifierItem host.
#include "core/GLibRef.h"
#include "tray/DBusObject.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvane::os {

class StatusNotifierItem final {
public:
    static constexpr const char* kObjectPath = "/StatusNotifierItem";
    static constexpr const char* kInterface = "org.kde.StatusNotifierItem";
    static constexpr const char* kId = "orvanemenu";
    // The name hosts list the item under, and the tool tip's heading.
    static constexpr const char* kTitle = "OrvaneMenu";

    // Exports the item at kObjectPath on `connection` (none: the item is kept but not shown);
    // `menuPath` is where its dbusmenu lives.
    StatusNotifierItem(GDBusConnection* connection, std::string menuPath);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    bool isRegistered() const { return object_.isRegistered(); }

    // What a middle click (SecondaryActivate) and a wheel turn (Scroll) over the item do; each is
    // called inside the D-Bus call.
    std::function<void()> onSecondaryActivate;
    std::function<void(int delta, const std::string& orientation)> onScroll;

    // The status title: the text beside the icon, and the tool tip's text.
    void setTitle(const std::string& title);
    void setIcon(const std::string& iconName, const std::string& iconThemePath);
    const std::string& title() const { return title_; }

    // A property of org.kde.StatusNotifierItem; empty for a name it lacks.
    GVariantRef property(std::string_view name) const;

private:
    void onMethodCall(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation);

    std::string menuPath_;
    std::string title_;
    std::string iconName_;
    std::string iconThemePath_;
    DBusObject object_;
};

} // namespace orvane::os
