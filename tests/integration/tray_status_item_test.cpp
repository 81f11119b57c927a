// The StatusNotifierItem and its registration on a private bus: a second connection reads the
// item as a panel does, and plays the StatusNotifierWatcher that comes, goes and refuses.
#include "integration/tray/BusPeers.h"
#include "support/StderrCapture.h"
#include "support/TestSupport.h"

#include "tray/StatusNotifierItem.h"
#include "tray/StatusNotifierRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::os {
namespace {

using orvane::testing::BusPeers;
using orvane::testing::printed;
using orvane::testing::spinFor;
using orvane::testing::spinUntil;

std::vector<std::string> signalsHeard(const BusPeers& peers)
{
    std::vector<std::string> all;
    for (const auto& [member, parameters] : peers.signals())
        all.push_back(member + printed(parameters.get()));
    return all;
}

TEST(TrayStatusItem, PanelsReadTheItemAndHearEachChangeOnce)
{
    BusPeers peers;
    ASSERT_TRUE(peers.connected());
    StatusNotifierItem item(peers.server(), "/MenuBar");
    ASSERT_TRUE(item.isRegistered());
    int middleClicks = 0;
    std::vector<std::string> scrolls;
    item.onSecondaryActivate = [&] { ++middleClicks; };
    item.onScroll = [&](int delta, const std::string& orientation) {
        scrolls.push_back(std::to_string(delta) + " " + orientation);
    };
    peers.listen(StatusNotifierItem::kObjectPath, StatusNotifierItem::kInterface);

    item.setIcon("orvanemenu", "/opt/icons");
    item.setTitle("Pulse");
    item.setTitle("Pulse");
    item.setIcon("orvanemenu", "/opt/icons");
    ASSERT_TRUE(spinUntil([&] { return peers.signals().size() >= 4; }));
    spinFor(50);
    // The title is the program's name and never changes; the label and the tool tip do.
    EXPECT_EQ(signalsHeard(peers),
        (std::vector<std::string> {
            "NewIcon()", "NewToolTip()", "NewToolTip()", "XAyatanaNewLabel('Pulse', 'Pulse')" }));

    const BusPeers::Answer all = peers.call(StatusNotifierItem::kObjectPath, "org.freedesktop.DBus.Properties",
        "GetAll", g_variant_new("(s)", StatusNotifierItem::kInterface));
    ASSERT_TRUE(all.value) << all.error;
    EXPECT_EQ(printed(all.value.get()),
        "({'Category': <'ApplicationStatus'>, 'Id': <'orvanemenu'>, 'Title': <'OrvaneMenu'>, 'Status': <'Active'>, "
        "'WindowId': <0>, 'IconName': <'orvanemenu'>, 'IconThemePath': <'/opt/icons'>, "
        "'IconPixmap': <@a(iiay) []>, 'OverlayIconName': <''>, 'OverlayIconPixmap': <@a(iiay) []>, "
        "'AttentionIconName': <''>, 'AttentionIconPixmap': <@a(iiay) []>, 'AttentionMovieName': <''>, "
        "'ToolTip': <('orvanemenu', @a(iiay) [], 'OrvaneMenu', '<span>Pulse</span>')>, 'ItemIsMenu': <true>, "
        "'Menu': <objectpath '/MenuBar'>, 'XAyatanaLabel': <'Pulse'>, 'XAyatanaLabelGuide': <'Pulse'>},)");

    // A middle click and a wheel turn reach the program; the clicks a host handles itself, a
    // write to a property and a call with the wrong arguments change nothing. The item has no
    // Activate, so that a host which calls it on a left click (Plasma) opens the menu instead.
    const struct {
        const char* interface;
        const char* method;
        GVariant* arguments;
        bool answered;
    } calls[] = {
        { StatusNotifierItem::kInterface, "SecondaryActivate", g_variant_new("(ii)", 10, 20), true },
        { StatusNotifierItem::kInterface, "Scroll", g_variant_new("(is)", -120, "vertical"), true },
        { StatusNotifierItem::kInterface, "Activate", g_variant_new("(ii)", 0, 0), false },
        { StatusNotifierItem::kInterface, "ContextMenu", g_variant_new("(ii)", 0, 0), true },
        { StatusNotifierItem::kInterface, "ProvideXdgActivationToken", g_variant_new("(s)", "token"), true },
        { StatusNotifierItem::kInterface, "Scroll", g_variant_new("(ss)", "up", "vertical"), false },
        { "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", StatusNotifierItem::kInterface, "Title", g_variant_new_string("Evil")), false },
    };
    for (const auto& c : calls)
        EXPECT_EQ(
            static_cast<bool>(peers.call(StatusNotifierItem::kObjectPath, c.interface, c.method, c.arguments).value),
            c.answered)
            << c.method;
    EXPECT_EQ(middleClicks, 1);
    EXPECT_EQ(scrolls, std::vector<std::string> { "-120 vertical" });
    EXPECT_EQ(item.title(), "Pulse");
    const BusPeers::Answer activate = peers.call(
        StatusNotifierItem::kObjectPath, StatusNotifierItem::kInterface, "Activate", g_variant_new("(ii)", 0, 0));
    EXPECT_NE(activate.error.find("UnknownMethod"), std::string::npos) << activate.error;

    // Hosts read the tool tip's text as markup; the label is plain text.
    item.setTitle("Lorne & Mayfield <FM>");
    const auto get = [&](const char* name) {
        const BusPeers::Answer answer = peers.call(StatusNotifierItem::kObjectPath, "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", StatusNotifierItem::kInterface, name));
        return answer.value ? printed(answer.value.get()) : answer.error;
    };
    EXPECT_EQ(get("ToolTip"),
        "(<('orvanemenu', @a(iiay) [], 'OrvaneMenu', '<span>Lorne &amp; Mayfield &lt;FM&gt;</span>')>,)");
    EXPECT_EQ(get("XAyatanaLabel"), "(<'Lorne & Mayfield <FM>'>,)");
}

// A folder name in a legacy encoding (here Latin-1) is no UTF-8, which GLib refuses in a D-Bus
// string: the item publishes it repaired rather than failing its panel.
TEST(TrayStatusItem, AnIconFolderNameThatIsNotUtf8IsPublishedRepaired)
{
    BusPeers peers;
    ASSERT_TRUE(peers.connected());
    StatusNotifierItem item(peers.server(), "/MenuBar");
    ASSERT_TRUE(item.isRegistered());
    item.setIcon("orvanemenu", "/home/j\xfcrgen/icons");
    item.setTitle("Caf\xe9");

    const BusPeers::Answer path = peers.call(StatusNotifierItem::kObjectPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", StatusNotifierItem::kInterface, "IconThemePath"));
    ASSERT_TRUE(path.value) << path.error;
    EXPECT_EQ(printed(path.value.get()), "(<'/home/j\xEF\xBF\xBDrgen/icons'>,)");
    const BusPeers::Answer tip = peers.call(StatusNotifierItem::kObjectPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", StatusNotifierItem::kInterface, "ToolTip"));
    ASSERT_TRUE(tip.value) << tip.error;
    EXPECT_EQ(
        printed(tip.value.get()), "(<('orvanemenu', @a(iiay) [], 'OrvaneMenu', '<span>Caf\xEF\xBF\xBD</span>')>,)");
}

// The panel's side: org.kde.StatusNotifierWatcher on the client connection, owned and dropped as
// a test says, accepting or refusing the items that register.
class TestWatcher {
public:
    explicit TestWatcher(GDBusConnection* connection)
        : connection_(connection)
    {
        static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
            "<arg name='service' type='s' direction='in'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable { [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                       const gchar*, GVariant* parameters,
                                                       GDBusMethodInvocation* invocation, gpointer self) {
                                                      auto* watcher = static_cast<TestWatcher*>(self);
                                                      const gchar* service = nullptr;
                                                      g_variant_get(parameters, "(&s)", &service);
                                                      watcher->registered.emplace_back(service);
                                                      if (watcher->refuse)
                                                          g_dbus_method_invocation_return_dbus_error(invocation,
                                                              "org.freedesktop.DBus.Error.Failed", "the panel is full");
                                                      else
                                                          g_dbus_method_invocation_return_value(invocation, nullptr);
                                                  },
            nullptr, nullptr, {} };
        object_ = g_dbus_connection_register_object(connection_, StatusNotifierRegistration::kWatcherPath,
            node->interfaces[0], &vtable, this, nullptr, nullptr);
    }
    ~TestWatcher()
    {
        stop();
        g_dbus_connection_unregister_object(connection_, object_);
    }
    TestWatcher(const TestWatcher&) = delete;
    TestWatcher& operator=(const TestWatcher&) = delete;

    // Takes the watcher's name, and returns once the bus has given it.
    bool start()
    {
        owned_ = false;
        owner_ = g_bus_own_name_on_connection(
            connection_, StatusNotifierRegistration::kWatcherService, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<TestWatcher*>(self)->owned_ = true; },
            nullptr, this, nullptr);
        return spinUntil([&] { return owned_; });
    }
    void stop()
    {
        if (owner_ != 0)
            g_bus_unown_name(owner_);
        owner_ = 0;
    }

    std::vector<std::string> registered;
    bool refuse = false;

private:
    GDBusConnection* connection_;
    guint object_ = 0;
    guint owner_ = 0;
    bool owned_ = false;
};

TEST(TrayStatusItem, TheItemRegistersWithEveryWatcherThatComes)
{
    BusPeers peers;
    ASSERT_TRUE(peers.connected());
    const std::string item = g_dbus_connection_get_unique_name(peers.server());
    TestWatcher watcher(peers.client());
    std::vector<bool> changes;
    StatusNotifierRegistration registration(peers.server(), [&](bool registered) { changes.push_back(registered); });

    // No watcher yet: nothing to register with, and nothing to report but that.
    spinFor(200);
    EXPECT_FALSE(registration.isRegistered());
    EXPECT_FALSE(registration.watcherPresent());
    EXPECT_TRUE(changes.empty());

    // One appears, stops, and another takes its place: each hears from the item once.
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(spinUntil([&] { return registration.isRegistered(); }));
    EXPECT_TRUE(registration.watcherPresent());
    watcher.stop();
    ASSERT_TRUE(spinUntil([&] { return !registration.isRegistered(); }));
    EXPECT_FALSE(registration.watcherPresent());
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(spinUntil([&] { return registration.isRegistered(); }));
    spinFor(100);
    EXPECT_EQ(watcher.registered, (std::vector<std::string> { item, item }));
    EXPECT_EQ(changes, (std::vector<bool> { true, false, true }));
}

TEST(TrayStatusItem, AWatcherAlreadyThereHearsOnceAndARefusalIsSaid)
{
    BusPeers peers;
    ASSERT_TRUE(peers.connected());
    TestWatcher watcher(peers.client());
    ASSERT_TRUE(watcher.start());
    {
        StatusNotifierRegistration registration(peers.server(), {});
        ASSERT_TRUE(spinUntil([&] { return registration.isRegistered(); }));
        spinFor(200);
        EXPECT_EQ(watcher.registered.size(), 1u);
    }
    // Gone with its call still out: the answer finds nothing to tell.
    watcher.registered.clear();
    {
        StatusNotifierRegistration registration(peers.server(), {});
    }
    ASSERT_TRUE(spinUntil([&] { return watcher.registered.size() == 1; }));
    spinFor(50);

    watcher.refuse = true;
    orvane::testing::StderrCapture stderrText;
    StatusNotifierRegistration registration(peers.server(), {});
    ASSERT_TRUE(spinUntil([&] { return stderrText.text().find("refused") != std::string::npos; }));
    EXPECT_FALSE(registration.isRegistered());
    EXPECT_TRUE(registration.watcherPresent());
    EXPECT_NE(stderrText.text().find("the status notifier watcher refused the status item (the panel is full); "
                                     "trying again when it restarts"),
        std::string::npos)
        << stderrText.text();
}

} // namespace
} // namespace orvane::os
