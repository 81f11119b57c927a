// The dbusmenu exporter on a private bus of its own, read and clicked by a second connection the
// way a StatusNotifierItem host does, over hand-made menu models.
#include "support/TestSupport.h"

#include "platform/MenuModel.h"
#include "platform/StatusItem.h"
#include "tray/DBusMenuExporter.h"
#include "tray/MenuActivation.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace orvane::os {
namespace {

using orvane::testing::kDeadlineMs;
using orvane::testing::PrivateBus;
using orvane::testing::spinUntil;

// One entry of a layout as a client reads it.
struct Node {
    int id = 0;
    QVariantMap properties;
    std::vector<Node> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    const Node* find(const QString& wanted) const
    {
        if (label() == wanted)
            return this;
        for (const Node& child : children) {
            if (const Node* found = child.find(wanted))
                return found;
        }
        return nullptr;
    }
};

Node readNode(const QDBusArgument& argument)
{
    Node node;
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children.push_back(readNode(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

DBusMenuShortcut shortcutOf(const Node& node)
{
    return qdbus_cast<DBusMenuShortcut>(node.properties.value(QStringLiteral("shortcut")));
}

class RecordingTarget final : public MenuActionTarget {
public:
    void performMenuAction(MenuAction action, const MenuEntry& sender) override
    {
        performed.emplace_back(action, sender.tag);
        if (onAction)
            onAction(sender);
    }
    std::vector<std::pair<MenuAction, int64_t>> performed;
    std::function<void(const MenuEntry&)> onAction;
};

class CountingApplication final : public Application {
public:
    void terminate() override { ++terminations; }
    int terminations = 0;
};

MenuEntry item(const std::string& title, MenuAction action = MenuAction::none,
    std::weak_ptr<MenuActionTarget> target = {}, int64_t tag = 0, int state = 0)
{
    MenuEntry entry;
    entry.title = title;
    entry.action = action;
    entry.target = std::move(target);
    entry.tag = tag;
    entry.state = state;
    return entry;
}

class TrayDBusMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus_ = std::make_unique<PrivateBus>();
        const QString address = bus_->address();
        ASSERT_FALSE(address.isEmpty()) << "no private dbus-daemon";
        server_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("server")));
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("client")));
        ASSERT_TRUE(server_->isConnected());
        ASSERT_TRUE(client_->isConnected());

        target_ = std::make_shared<RecordingTarget>();
        exporter_ = std::make_unique<DBusMenuExporter>(*server_, QStringLiteral("/MenuBar"),
            [this](const MenuEntry& entry) { performMenuEntry(entry, application_); });
        ASSERT_TRUE(exporter_->isRegistered());
    }

    void TearDown() override
    {
        exporter_.reset();
        server_.reset();
        client_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        bus_.reset();
    }

    // Calls the exporter from the client connection, running the event loop meanwhile so the
    // exporter, on this same thread, can answer.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message
            = QDBusMessage::createMethodCall(server_->baseService(), QStringLiteral("/MenuBar"), interface, method);
        message.setArguments(arguments);
        QDBusPendingCallWatcher watcher(client_->asyncCall(message, kDeadlineMs));
        EXPECT_TRUE(spinUntil([&] { return watcher.isFinished(); }));
        return watcher.reply();
    }
    QDBusMessage menuCall(const QString& method, const QVariantList& arguments)
    {
        return call(QStringLiteral("com.canonical.dbusmenu"), method, arguments);
    }

    Node layout(int parent = 0, int depth = -1, const QStringList& names = {}, uint* revision = nullptr)
    {
        const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), { parent, depth, names });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        if (reply.arguments().size() != 2)
            return {};
        if (revision != nullptr)
            *revision = reply.arguments().at(0).toUInt();
        return readNode(reply.arguments().at(1).value<QDBusArgument>());
    }

    void click(int id)
    {
        const QDBusMessage reply = menuCall(QStringLiteral("Event"),
            { id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), QVariant::fromValue(0u) });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        // Actions run on a later turn of the event loop than the call.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // A menu shaped like the program's: ticked and unticked stations with shortcuts, a
    // separator, a submenu, a disabled heading, the login item and quit.
    MenuModel sampleMenu(int pulseState = 1)
    {
        const std::weak_ptr<MenuActionTarget> target = target_;
        MenuModel menu;
        MenuEntry pulse = item("Pulse", MenuAction::channelSelected, target, 0, pulseState);
        pulse.keyEquivalent = "2";
        pulse.modifierMask = MenuModifier::option;
        menu.push_back(pulse);
        menu.push_back(MenuEntry::separator());
        menu.push_back(item("Radio_One", MenuAction::channelSelected, target, 1));
        auto local = std::make_shared<MenuModel>();
        local->push_back(item("Lorne & Mayfield", MenuAction::channelSelected, target, 15));
        local->push_back(item("Radio Glenby", MenuAction::channelSelected, target, 16));
        MenuEntry localItem = item("Local Stations");
        localItem.submenu = local;
        menu.push_back(localItem);
        menu.push_back(item("Heading"));
        menu.push_back(item("Launch at Login", MenuAction::toggleLaunchAtLogin, target));
        MenuEntry quit = item("Quit", MenuAction::terminate);
        quit.keyEquivalent = "q";
        menu.push_back(quit);
        return menu;
    }

    void publish(MenuModel menu) { exporter_->setMenu(std::make_shared<const MenuModel>(std::move(menu))); }

    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<QDBusConnection> server_;
    std::unique_ptr<QDBusConnection> client_;
    std::shared_ptr<RecordingTarget> target_;
    CountingApplication application_;
    std::unique_ptr<DBusMenuExporter> exporter_;
};

TEST_F(TrayDBusMenu, LayoutCarriesEveryEntryWithItsProperties)
{
    publish(sampleMenu());
    uint revision = 0;
    const Node root = layout(0, -1, {}, &revision);
    EXPECT_EQ(revision, exporter_->revision());
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    ASSERT_EQ(root.children.size(), 7u);

    const Node& pulse = root.children[0];
    EXPECT_EQ(pulse.label(), QStringLiteral("Pulse"));
    EXPECT_EQ(pulse.properties.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
    EXPECT_EQ(pulse.properties.value(QStringLiteral("toggle-state")).toInt(), 1);
    EXPECT_EQ(shortcutOf(pulse), (DBusMenuShortcut { { QStringLiteral("Alt"), QStringLiteral("2") } }));

    EXPECT_EQ(root.children[1].properties, (QVariantMap { { QStringLiteral("type"), QStringLiteral("separator") } }));
    // Underscores would be read as mnemonics; ampersands mean nothing to dbusmenu.
    EXPECT_EQ(root.children[2].label(), QStringLiteral("Radio__One"));
    EXPECT_EQ(root.children[2].properties.value(QStringLiteral("toggle-state")).toInt(), 0);
    EXPECT_FALSE(root.children[2].properties.contains(QStringLiteral("shortcut")));

    const Node& local = root.children[3];
    EXPECT_EQ(local.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    EXPECT_FALSE(local.properties.contains(QStringLiteral("toggle-type")));
    ASSERT_EQ(local.children.size(), 2u);
    EXPECT_EQ(local.children[0].label(), QStringLiteral("Lorne & Mayfield"));

    EXPECT_EQ(root.children[4].properties.value(QStringLiteral("enabled"), true).toBool(), false);
    EXPECT_EQ(root.children[5].properties.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
    const Node& quit = root.children[6];
    EXPECT_EQ(shortcutOf(quit), (DBusMenuShortcut { { QStringLiteral("Control"), QStringLiteral("q") } }));
    EXPECT_FALSE(quit.properties.contains(QStringLiteral("toggle-type")));

    // Every id is distinct, and each names its own entry through the other calls.
    std::vector<int> ids;
    std::function<void(const Node&)> collect = [&](const Node& node) {
        ids.push_back(node.id);
        for (const Node& child : node.children)
            collect(child);
    };
    collect(root);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    const QDBusMessage label
        = menuCall(QStringLiteral("GetProperty"), { local.children[1].id, QStringLiteral("label") });
    EXPECT_EQ(label.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("Radio Glenby"));
}

TEST_F(TrayDBusMenu, DepthAndPropertyNamesLimitTheReply)
{
    publish(sampleMenu());
    const Node top = layout(0, 1);
    const Node* local = top.find(QStringLiteral("Local Stations"));
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->children.empty());

    const Node sub = layout(local->id, -1, { QStringLiteral("label") });
    ASSERT_EQ(sub.children.size(), 2u);
    EXPECT_EQ(
        sub.children[1].properties, (QVariantMap { { QStringLiteral("label"), QStringLiteral("Radio Glenby") } }));

    EXPECT_TRUE(layout(local->id, 0).children.empty());
    const QDBusMessage missing = menuCall(QStringLiteral("GetLayout"), { 4242, -1, QStringList() });
    EXPECT_EQ(missing.type(), QDBusMessage::ErrorMessage);
    const QDBusMessage noSuchProperty
        = menuCall(QStringLiteral("GetProperty"), { local->id, QStringLiteral("toggle-state") });
    EXPECT_EQ(noSuchProperty.type(), QDBusMessage::ErrorMessage);

    const QDBusMessage group = menuCall(QStringLiteral("GetGroupProperties"),
        { QVariant::fromValue(QList<int> { local->id, 4242 }), QStringList { QStringLiteral("children-display") } });
    const auto items = qdbus_cast<DBusMenuItemList>(group.arguments().value(0));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].id, local->id);
    EXPECT_EQ(items[0].properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
}

TEST_F(TrayDBusMenu, ClickingAnEntryPerformsItsActionOnItsTarget)
{
    publish(sampleMenu());
    const Node root = layout();
    click(root.find(QStringLiteral("Lorne & Mayfield"))->id);
    click(root.find(QStringLiteral("Launch at Login"))->id);
    ASSERT_EQ(target_->performed.size(), 2u);
    EXPECT_EQ(target_->performed[0], std::make_pair(MenuAction::channelSelected, int64_t { 15 }));
    EXPECT_EQ(target_->performed[1].first, MenuAction::toggleLaunchAtLogin);

    // Quit has no target: it reaches the application.
    click(root.find(QStringLiteral("Quit"))->id);
    EXPECT_EQ(application_.terminations, 1);

    // Separators, headings, submenu items, other events and unknown ids do nothing.
    click(root.children[1].id);
    click(root.find(QStringLiteral("Heading"))->id);
    click(root.find(QStringLiteral("Local Stations"))->id);
    click(4242);
    menuCall(QStringLiteral("Event"),
        { root.children[0].id, QStringLiteral("hovered"), QVariant::fromValue(QDBusVariant(0)),
            QVariant::fromValue(0u) });
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(target_->performed.size(), 2u);
    EXPECT_EQ(application_.terminations, 1);

    // EventGroup reports the ids it cannot find and acts on the others.
    DBusMenuEventList events { { root.children[0].id, QStringLiteral("clicked"), QDBusVariant(0), 0 },
        { 4242, QStringLiteral("clicked"), QDBusVariant(0), 0 } };
    const QDBusMessage group = menuCall(QStringLiteral("EventGroup"), { QVariant::fromValue(events) });
    EXPECT_EQ(qdbus_cast<QList<int>>(group.arguments().value(0)), QList<int> { 4242 });
    EXPECT_TRUE(spinUntil([&] { return target_->performed.size() == 3; }));
}

TEST_F(TrayDBusMenu, AGoneTargetIsSkippedAndAMenuReplacedByItsOwnActionStaysValid)
{
    publish(sampleMenu());
    const int pulse = layout().children[0].id;
    // The action replaces the menu, as every rebuild does, and then reads its entry again.
    std::string seenAfterRebuild;
    target_->onAction = [&](const MenuEntry& sender) {
        publish(sampleMenu(0));
        seenAfterRebuild = sender.title;
    };
    click(pulse);
    EXPECT_EQ(seenAfterRebuild, "Pulse");

    target_.reset();
    click(pulse);
    EXPECT_EQ(application_.terminations, 0);
}

TEST_F(TrayDBusMenu, EveryNewMenuIsAnnouncedWithAGrowingRevisionAndWhatChanged)
{
    // What goes out is watched on the exporter itself; the bus carrying these signals is
    // covered by the whole-program tests.
    std::vector<uint> revisions;
    std::vector<std::pair<DBusMenuItemList, DBusMenuItemKeysList>> changes;
    QObject::connect(exporter_.get(), &DBusMenuExporter::LayoutUpdated, [&](uint revision, int parent) {
        EXPECT_EQ(parent, 0);
        revisions.push_back(revision);
    });
    QObject::connect(exporter_.get(), &DBusMenuExporter::ItemsPropertiesUpdated,
        [&](const DBusMenuItemList& updated, const DBusMenuItemKeysList& removed) {
            changes.emplace_back(updated, removed);
        });

    publish(sampleMenu(1));
    ASSERT_TRUE(spinUntil([&] { return revisions.size() == 1; }));
    const Node before = layout();
    changes.clear();

    // Same shape, Pulse unticked and a heading retitled: one signal names just that.
    MenuModel next = sampleMenu(0);
    next[4].title = "Other_Heading";
    next[4].state = 1;
    publish(next);
    ASSERT_TRUE(spinUntil([&] { return revisions.size() == 2; }));
    EXPECT_GT(revisions[1], revisions[0]);
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_EQ(changes[0].first.size(), 2);
    EXPECT_EQ(changes[0].first[0].id, before.children[0].id);
    EXPECT_EQ(changes[0].first[0].properties, (QVariantMap { { QStringLiteral("toggle-state"), 0 } }));
    EXPECT_EQ(changes[0].first[1].id, before.children[4].id);
    EXPECT_EQ(
        changes[0].first[1].properties.value(QStringLiteral("label")).toString(), QStringLiteral("Other__Heading"));
    EXPECT_TRUE(changes[0].second.isEmpty());
    publish(sampleMenu(0));
    ASSERT_TRUE(spinUntil([&] { return revisions.size() == 3; }));
    ASSERT_EQ(changes.size(), 2u);
    ASSERT_EQ(changes[1].second.size(), 1);
    EXPECT_EQ(changes[1].second[0].id, before.children[4].id);
    EXPECT_EQ(changes[1].second[0].properties,
        (QStringList { QStringLiteral("toggle-state"), QStringLiteral("toggle-type") }));
    uint revision = 0;
    const Node after = layout(0, -1, {}, &revision);
    EXPECT_EQ(revision, revisions[2]);
    EXPECT_EQ(after.children[0].properties.value(QStringLiteral("toggle-state")).toInt(), 0);

    // Menus set within one turn of the event loop are announced once, as the last of them.
    publish(sampleMenu(1));
    publish(sampleMenu(0));
    publish(sampleMenu(1));
    ASSERT_TRUE(spinUntil([&] { return revisions.size() == 4; }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(revisions.size(), 4u);
    EXPECT_EQ(revisions[3], exporter_->revision());

    // Another shape: only the new layout is announced, and every entry has a new id, so that a
    // click meant for the old menu finds nothing.
    changes.clear();
    MenuModel shorter = sampleMenu(1);
    shorter.erase(shorter.begin() + 1);
    publish(shorter);
    ASSERT_TRUE(spinUntil([&] { return revisions.size() == 5; }));
    EXPECT_TRUE(changes.empty());
    const Node reshaped = layout();
    EXPECT_EQ(reshaped.children[1].label(), QStringLiteral("Radio__One"));
    for (const Node& entry : reshaped.children) {
        for (const Node& old : before.children)
            EXPECT_NE(entry.id, old.id) << qPrintable(entry.label());
    }
    click(before.children[2].id);
    EXPECT_TRUE(target_->performed.empty());
}

// Some panels (XFCE's) draw an entry's shortcut hint once per id: a changed shortcut must come
// with a new id, while an entry whose shortcut stays keeps its id.
TEST_F(TrayDBusMenu, AnEntryWhoseShortcutChangesGetsANewId)
{
    publish(sampleMenu());
    const Node before = layout();
    std::vector<std::pair<DBusMenuItemList, DBusMenuItemKeysList>> changes;
    QObject::connect(exporter_.get(), &DBusMenuExporter::ItemsPropertiesUpdated,
        [&](const DBusMenuItemList& updated, const DBusMenuItemKeysList& removed) {
            changes.emplace_back(updated, removed);
        });

    struct Case {
        const char* what;
        std::function<void(MenuModel&)> change;
    };
    const Case cases[] = {
        { "shortcut removed", [](MenuModel& m) { m[0].keyEquivalent.clear(); } },
        { "shortcut added",
            [](MenuModel& m) {
                m[2].keyEquivalent = "3";
                m[2].modifierMask = MenuModifier::option;
            } },
        { "other digit", [](MenuModel& m) { m[0].keyEquivalent = "4"; } },
        { "other modifier", [](MenuModel& m) { m[6].modifierMask = MenuModifier::option; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        publish(sampleMenu());
        exporter_->flush();
        const Node was = layout();
        changes.clear();
        MenuModel next = sampleMenu();
        c.change(next);
        publish(next);
        exporter_->flush();
        const Node now = layout();
        std::vector<int> moved;
        for (std::size_t i = 0; i < now.children.size(); ++i) {
            if (now.children[i].id != was.children[i].id)
                moved.push_back(static_cast<int>(i));
        }
        ASSERT_EQ(moved.size(), 1u);
        // The moved entry carries its new hint; the signal names no id a client does not know.
        const Node& entry = now.children[static_cast<std::size_t>(moved[0])];
        EXPECT_EQ(shortcutOf(entry),
            dbusMenuShortcut(next[static_cast<std::size_t>(moved[0])].keyEquivalent,
                next[static_cast<std::size_t>(moved[0])].modifierMask));
        for (const auto& [updated, removed] : changes) {
            for (const DBusMenuItem& item : updated)
                EXPECT_NE(item.id, entry.id);
            for (const DBusMenuItemKeys& keys : removed)
                EXPECT_NE(keys.id, entry.id);
        }
        // Entries inside a submenu keep their ids too.
        EXPECT_EQ(now.children[3].children[1].id, before.children[3].children[1].id);
    }

    // A click on the old id of a re-identified entry does nothing; the new id acts.
    publish(sampleMenu());
    exporter_->flush();
    const int oldPulse = layout().children[0].id;
    MenuModel moved = sampleMenu();
    moved[0].keyEquivalent = "5";
    publish(moved);
    const int newPulse = layout().children[0].id;
    ASSERT_NE(newPulse, oldPulse);
    click(oldPulse);
    EXPECT_TRUE(target_->performed.empty());
    click(newPulse);
    ASSERT_EQ(target_->performed.size(), 1u);
    EXPECT_EQ(target_->performed[0], std::make_pair(MenuAction::channelSelected, int64_t { 0 }));
}

// GNOME Shell opens one level of submenus: a submenu of submenus is laid out in place, under a
// heading, with the same entries doing the same things.
TEST_F(TrayDBusMenu, ForHostsThatNestOneLevelSubmenusOfSubmenusMoveUp)
{
    const std::weak_ptr<MenuActionTarget> target = target_;
    auto slotMenu = [&](int slot) {
        auto choices = std::make_shared<MenuModel>();
        choices->push_back(item("None", MenuAction::assignHotkey, target, slot * 100000, 1));
        choices->push_back(MenuEntry::separator());
        choices->push_back(item("Pulse", MenuAction::assignHotkey, target, slot * 100000 + 1));
        MenuEntry entry = item("\u2325" + std::to_string(slot + 1) + ": None");
        entry.submenu = std::move(choices);
        return entry;
    };
    auto slots = std::make_shared<MenuModel>();
    slots->push_back(slotMenu(0));
    slots->push_back(slotMenu(1));
    MenuModel menu = sampleMenu();
    MenuEntry shortcuts = item("Keyboard Shortcuts");
    shortcuts.submenu = slots;
    menu.insert(menu.begin() + 6, shortcuts);

    const QStringList nested { QStringLiteral("Pulse"), QString(), QStringLiteral("Radio__One"),
        QStringLiteral("Local Stations"), QStringLiteral("Heading"), QStringLiteral("Launch at Login"),
        QStringLiteral("Keyboard Shortcuts"), QStringLiteral("Quit") };
    const QStringList shallow { QStringLiteral("Pulse"), QString(), QStringLiteral("Radio__One"),
        QStringLiteral("Local Stations"), QStringLiteral("Heading"), QStringLiteral("Launch at Login"), QString(),
        QStringLiteral("Keyboard Shortcuts"), QStringLiteral("Alt+1: None"), QStringLiteral("Alt+2: None"), QString(),
        QStringLiteral("Quit") };
    auto labels = [](const Node& root) {
        QStringList all;
        for (const Node& child : root.children)
            all << child.label();
        return all;
    };

    publish(menu);
    EXPECT_EQ(labels(layout()), nested);

    exporter_->setShallowSubmenus(true);
    publish(menu);
    const Node root = layout();
    ASSERT_EQ(labels(root), shallow);
    const Node& heading = root.children[7];
    EXPECT_FALSE(heading.properties.value(QStringLiteral("enabled"), true).toBool());
    EXPECT_TRUE(heading.children.empty());
    const Node& second = root.children[9];
    EXPECT_EQ(second.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    ASSERT_EQ(second.children.size(), 3u);
    EXPECT_EQ(second.children[0].properties.value(QStringLiteral("toggle-state")).toInt(), 1);

    click(second.children[2].id);
    click(heading.id);
    ASSERT_EQ(target_->performed.size(), 1u);
    EXPECT_EQ(target_->performed[0], std::make_pair(MenuAction::assignHotkey, int64_t { 100001 }));
}

TEST_F(TrayDBusMenu, AboutToShowAsksForASubmenuNotSeenSinceTheMenuChanged)
{
    publish(sampleMenu());
    const int local = layout(0, 1).children[3].id;
    auto aboutToShow
        = [&](int id) { return menuCall(QStringLiteral("AboutToShow"), { id }).arguments().value(0).toBool(); };
    EXPECT_TRUE(aboutToShow(local));
    layout(local, 1);
    EXPECT_FALSE(aboutToShow(local));
    publish(sampleMenu(0));
    EXPECT_TRUE(aboutToShow(local));

    const QDBusMessage group
        = menuCall(QStringLiteral("AboutToShowGroup"), { QVariant::fromValue(QList<int> { local, 4242 }) });
    EXPECT_EQ(qdbus_cast<QList<int>>(group.arguments().value(0)), QList<int> { local });
    EXPECT_EQ(qdbus_cast<QList<int>>(group.arguments().value(1)), QList<int> { 4242 });
    EXPECT_EQ(menuCall(QStringLiteral("AboutToShow"), { 4242 }).type(), QDBusMessage::ErrorMessage);
}

TEST_F(TrayDBusMenu, EveryWayAHostOpensAMenuIsReportedAndNothingElse)
{
    publish(sampleMenu());
    const Node root = layout();
    const int local = root.find(QStringLiteral("Local Stations"))->id;
    int opened = 0;
    exporter_->onOpening = [&] { ++opened; };
    const auto event = [&](const QString& name) {
        return QVariantList { local, name, QVariant::fromValue(QDBusVariant(0)), QVariant::fromValue(0u) };
    };
    const auto group = [&](const QString& name) {
        return QVariantList { QVariant::fromValue(DBusMenuEventList { { local, name, QDBusVariant(0), 0 } }) };
    };
    const struct {
        const char* method;
        QVariantList arguments;
        int reported;
    } cases[] = {
        { "AboutToShow", { 0 }, 1 },
        { "AboutToShow", { local }, 1 },
        { "AboutToShowGroup", { QVariant::fromValue(QList<int> { 0, local }) }, 1 },
        { "Event", event(QStringLiteral("opened")), 1 },
        { "EventGroup", group(QStringLiteral("opened")), 1 },
        { "Event", event(QStringLiteral("hovered")), 0 },
        { "Event", event(QStringLiteral("closed")), 0 },
        { "GetLayout", { 0, -1, QStringList {} }, 0 },
    };
    for (const auto& c : cases) {
        opened = 0;
        const QDBusMessage reply = menuCall(QString::fromLatin1(c.method), c.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.method << qPrintable(reply.errorMessage());
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(opened, c.reported) << c.method << " " << qPrintable(c.arguments.value(1).toString());
    }
}

TEST_F(TrayDBusMenu, InterfacePropertiesFollowTheProtocol)
{
    const QDBusMessage all = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
        { QStringLiteral("com.canonical.dbusmenu") });
    const QVariantMap properties = qdbus_cast<QVariantMap>(all.arguments().value(0));
    EXPECT_EQ(properties.value(QStringLiteral("Version")).toUInt(), 3u);
    EXPECT_EQ(properties.value(QStringLiteral("Status")).toString(), QStringLiteral("normal"));
    EXPECT_EQ(properties.value(QStringLiteral("TextDirection")).toString(), QStringLiteral("ltr"));
    EXPECT_TRUE(properties.contains(QStringLiteral("IconThemePath")));
    // An empty menu is still a menu: the root with no children.
    const Node root = layout();
    EXPECT_EQ(root.id, 0);
    EXPECT_TRUE(root.children.empty());
}

} // namespace
} // namespace orvane::os
