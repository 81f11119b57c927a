#pragma once
// The status menu on the session bus as com.canonical.dbusmenu, read by StatusNotifierItem hosts.
#include "core/GLibRef.h"
#include "platform/MenuModel.h"
#include "tray/DBusMenuLayout.h"
#include "tray/DBusObject.h"
#include "tray/DBusTypes.h"
#include "tray/NextTurn.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::os {

class DBusMenuExporter final {
public:
    static constexpr const char* kObjectPath = "/MenuBar";
    static constexpr const char* kInterface = "com.canonical.dbusmenu";
    // Carries out a chosen entry; called on the next turn of the event loop, never inside a D-Bus call.
    using Activate = std::function<void(const MenuEntry& entry)>;

    // Exports the (empty) menu at `path` on `connection`. With no connection the menu is served
    // through call() alone.
    DBusMenuExporter(GDBusConnection* connection, std::string path, Activate activate);
    ~DBusMenuExporter();
    DBusMenuExporter(const DBusMenuExporter&) = delete;
    DBusMenuExporter& operator=(const DBusMenuExporter&) = delete;

    bool isRegistered() const { return object_.isRegistered(); }
    const std::string& path() const { return object_.path(); }

    // What happens when a client starts to open the menu or one of its submenus (AboutToShow,
    // or an "opened" event); called on the next turn of the event loop, after the reply.
    std::function<void()> onOpening;

    // Replaces the whole menu. Cheap: ids and layout are made when a client first asks, and the
    // change signals go out once on the next turn of the event loop however many menus came in.
    void setMenu(std::shared_ptr<const MenuModel> menu);
    void setIconThemePath(std::vector<std::string> paths) { iconThemePath_ = std::move(paths); }
    // For hosts that open one level of submenus only: menus set from now on are laid out
    // withShallowSubmenus.
    void setShallowSubmenus(bool shallow) { shallowSubmenus_ = shallow; }
    // Grows by one with every menu set.
    uint32_t revision() const { return revision_; }
    // Sends the pending change signals now.
    void flush();
    // The layout clients see now: ids are kept from the previous one where entries stay the same.
    const DBusMenuLayout& layout();

    // The answer to one method call: its reply tuple, or the D-Bus error the caller gets.
    struct Reply {
        GVariantRef value;
        const char* errorName = nullptr;
        std::string errorMessage;
    };
    // Serves one method of com.canonical.dbusmenu, as a call from the bus is served.
    Reply call(std::string_view method, GVariant* parameters);
    // A property of com.canonical.dbusmenu; empty for a name it lacks.
    GVariantRef property(std::string_view name) const;

private:
    Reply getLayout(GVariant* parameters);
    Reply getGroupProperties(GVariant* parameters);
    Reply getProperty(GVariant* parameters);
    Reply event(GVariant* parameters);
    Reply eventGroup(GVariant* parameters);
    Reply aboutToShow(GVariant* parameters);
    Reply aboutToShowGroup(GVariant* parameters);
    // Handles one event; false when the id names no entry of the current menu.
    bool handleEvent(int id, std::string_view eventId);
    void opening();

    Activate activate_;
    std::vector<std::string> iconThemePath_;
    bool shallowSubmenus_ = false;

    std::shared_ptr<const MenuModel> menu_;
    // The menu the last change signals described; the next ones say what differs from it.
    std::shared_ptr<const MenuModel> announced_;
    // The layout of the current menu, or of an earlier one until a client asks again.
    std::unique_ptr<DBusMenuLayout> layout_;
    uint32_t revision_ = 0;
    bool flushPending_ = false;
    NextTurn nextTurn_;
    DBusObject object_;
};

} // namespace orvane::os
