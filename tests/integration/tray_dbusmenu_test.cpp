// The dbusmenu exporter on a private bus of its own, read and clicked by a second connection the
// way a StatusNotifierItem host does, over hand-made menu models.
#include "integration/tray/BusPeers.h"
#include "support/TestSupport.h"

#include "platform/MenuModel.h"
#include "platform/StatusItem.h"
#include "tray/DBusMenuExporter.h"
#include "tray/MenuActivation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::os {
namespace {

using orvane::testing::BusPeers;
using orvane::testing::printed;
using orvane::testing::spinFor;
using orvane::testing::spinUntil;

// One entry of a layout as a client reads it.
struct Node {
    // A default Node has id 0, the same as the root, and null properties. layout() returns one
    // only after it has recorded a failed expectation.
    int id = 0;
    GVariantRef properties; // a{sv}
    std::vector<Node> children;

    // The property printed in GVariant's text form ("<none>" when the entry lacks it).
    std::string property(const char* name) const
    {
        // The null type accepts a value of whatever type is there. The lookup returns a new
        // reference, which GVariantRef releases.
        const GVariantRef value(g_variant_lookup_value(properties.get(), name, nullptr));
        return value ? printed(value.get()) : "<none>";
    }
    std::string label() const
    {
        // "&s" borrows the text from the dictionary, and the returned string copies it. An entry
        // without a label, such as a separator, gives "".
        const char* text = nullptr;
        return g_variant_lookup(properties.get(), "label", "&s", &text) ? text : "";
    }
    // Searches depth first, this entry before its children. The label must be given as sent, with
    // underscores doubled: "Radio__One", not "Radio_One". The pointer leads into this tree, so the
    // root Node has to outlive it. Null means no entry matched.
    const Node* find(const std::string& wanted) const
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

// Turns an (ia{sv}av) value into a Node, calling itself for each child, so the tree is as deep as
// the reply.
Node readNode(GVariant* layout)
{
    Node node;
    GVariant* properties = nullptr;
    GVariantIter* children = nullptr;
    // "@a{sv}" gives a new reference to the dictionary and "av" allocates an iterator. The first
    // is handed to node.properties, the second is freed below.
    g_variant_get(layout, "(i@a{sv}av)", &node.id, &properties, &children);
    node.properties = GVariantRef(properties);
    GVariant* child = nullptr;
    // "v" unwraps the child's variant, so what arrives is again an (ia{sv}av). Each pass yields a
    // new reference, which has to be released before the next one overwrites the pointer.
    while (g_variant_iter_next(children, "v", &child)) {
        node.children.push_back(readNode(child));
        g_variant_unref(child);
    }
    g_variant_iter_free(children);
    return node;
}

// ItemsPropertiesUpdated as a client reads it: (id, properties printed) and (id, names).
struct Changes {
    std::vector<std::pair<int, std::string>> updated;
    std::vector<std::pair<int, std::vector<std::string>>> removed;
};

// Keeps the order in which the signal lists the entries, so the tests that compare whole vectors
// also check that order.
Changes readChanges(GVariant* parameters)
{
    Changes changes;
    GVariantIter* updated = nullptr;
    GVariantIter* removed = nullptr;
    g_variant_get(parameters, "(a(ia{sv})a(ias))", &updated, &removed);
    int id = 0;
    GVariant* properties = nullptr;
    // The dictionary is stored as text, so an expectation compares names, values and key order in
    // one string.
    while (g_variant_iter_next(updated, "(i@a{sv})", &id, &properties)) {
        changes.updated.emplace_back(id, printed(properties));
        g_variant_unref(properties);
    }
    GVariant* names = nullptr;
    while (g_variant_iter_next(removed, "(i@as)", &id, &names)) {
        changes.removed.emplace_back(id, stringsOf(names));
        g_variant_unref(names);
    }
    g_variant_iter_free(updated);
    g_variant_iter_free(removed);
    return changes;
}

// Stands in for the object behind the menu entries: it keeps a copy of each action, then runs the
// test's own hook.
class RecordingTarget final : public MenuActionTarget {
public:
    void performMenuAction(const MenuAction& action) override
    {
        // Recorded before the hook runs, so the action is in the list even while the hook replaces
        // the menu.
        performed.push_back(action);
        // The hook gets the caller's reference, not the copy just stored, so a test can find out
        // whether the caller's action outlives what the hook does.
        if (onAction)
            onAction(action);
    }
    std::vector<MenuAction> performed;
    std::function<void(const MenuAction&)> onAction;
};

// Counts requests to quit, so that a click on Quit can be checked without ending the test process.
class CountingApplication final : public Application {
public:
    void terminate() override { ++terminations; }
    int terminations = 0;
};

// With only a title this makes an entry with no target and a default action. The exporter shows
// that as disabled, unless a submenu is added to it.
MenuEntry item(
    const std::string& title, MenuAction action = {}, std::weak_ptr<MenuActionTarget> target = {}, bool checked = false)
{
    MenuEntry entry;
    entry.title = title;
    entry.action = std::move(action);
    entry.target = std::move(target);
    entry.checked = checked;
    return entry;
}

const MenuShortcut kQuitShortcut { MenuShortcut::Modifier::control, "q" };

MenuShortcut altDigit(const char* digit)
{
    return { MenuShortcut::Modifier::alt, digit };
}

// Each test gets a fresh bus, target and exporter. A test publishes a menu, then reads it and
// clicks in it through the client connection, and looks at the target, the application and the
// recorded signals for the outcome.
class TrayDBusMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a bus.
        ASSERT_TRUE(peers_.connected()) << "no private dbus-daemon";
        target_ = std::make_shared<RecordingTarget>();
        // The exporter only reports which entry was clicked. This callback passes it to
        // performMenuEntry, which reaches either the entry's target or application_.
        exporter_ = std::make_unique<DBusMenuExporter>(
            peers_.server(), "/MenuBar", [this](const MenuEntry& entry) { performMenuEntry(entry, application_); });
        ASSERT_TRUE(exporter_->isRegistered());
        // Subscribed before a test can publish anything, so that the first announcement is
        // recorded too.
        peers_.listen("/MenuBar", DBusMenuExporter::kInterface);
    }

    BusPeers::Answer menuCall(const char* method, GVariant* arguments)
    {
        return peers_.call("/MenuBar", DBusMenuExporter::kInterface, method, arguments);
    }

    // By default reads the whole menu: parent 0 is the root, depth -1 sets no limit, and an empty
    // list of names asks for all properties. The revision is written only when the call succeeds.
    Node layout(
        int parent = 0, int depth = -1, const std::vector<std::string>& names = {}, uint32_t* revision = nullptr)
    {
        const BusPeers::Answer answer
            = menuCall("GetLayout", g_variant_new("(ii@as)", parent, depth, stringsVariant(names)));
        // A non-fatal check, because GoogleTest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(answer.value) << answer.error;
        if (!answer.value)
            return {};
        uint32_t got = 0;
        GVariant* root = nullptr;
        // "@" yields a new reference to the root's tuple. It is owned by the next line, while
        // readNode takes references of its own to what it keeps.
        g_variant_get(answer.value.get(), "(u@(ia{sv}av))", &got, &root);
        const GVariantRef owned(root);
        if (revision != nullptr)
            *revision = got;
        return readNode(root);
    }

    // Actions run on a later turn of the event loop than the call.
    void click(int id)
    {
        const BusPeers::Answer answer
            = menuCall("Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        EXPECT_TRUE(answer.value) << answer.error;
        // Waits a fixed time rather than for a result, since many clicks in these tests are meant
        // to have none.
        spinFor(20);
    }

    // The revisions announced by LayoutUpdated, oldest first. Its size tells how many
    // announcements came since forgetSignals().
    std::vector<uint32_t> revisions() const
    {
        std::vector<uint32_t> all;
        for (const auto& [member, parameters] : peers_.signals()) {
            if (member != "LayoutUpdated")
                continue;
            uint32_t revision = 0;
            // Starts at a value the check below would reject. Parent 0 says that the layout
            // changed from the root down.
            int parent = -1;
            g_variant_get(parameters.get(), "(ui)", &revision, &parent);
            EXPECT_EQ(parent, 0);
            all.push_back(revision);
        }
        return all;
    }
    std::vector<Changes> changes() const
    {
        std::vector<Changes> all;
        for (const auto& [member, parameters] : peers_.signals()) {
            if (member == "ItemsPropertiesUpdated")
                all.push_back(readChanges(parameters.get()));
        }
        return all;
    }

    // A menu shaped like the program's: ticked and unticked stations with shortcuts, a
    // separator, a submenu, a disabled heading, the login item and quit.
    MenuModel sampleMenu(int pulseState = 1)
    {
        // Entries hold the target weakly, so target_ stays its owner and a test can make it vanish
        // with target_.reset().
        const std::weak_ptr<MenuActionTarget> target = target_;
        MenuModel menu;
        // Tests address entries by position: 0 Pulse, 1 separator, 2 Radio_One, 3 Local Stations,
        // 4 Heading, 5 Launch at Login, 6 Quit. Inserting or reordering entries here means
        // changing those indices. A pulseState of 0 unticks Pulse and leaves the shape alone.
        MenuEntry pulse = item("Pulse", ChooseStation { "pulse" }, target, pulseState != 0);
        pulse.shortcut = altDigit("2");
        menu.push_back(pulse);
        menu.push_back(MenuEntry::separator());
        menu.push_back(item("Radio_One", ChooseStation { "radio_one" }, target));
        auto local = std::make_shared<MenuModel>();
        local->push_back(item("Lorne & Mayfield", ChooseStation { "lorne" }, target));
        local->push_back(item("Radio Glenby", ChooseStation { "glenby" }, target));
        MenuEntry localItem = item("Local Stations");
        localItem.submenu = local;
        menu.push_back(localItem);
        menu.push_back(item("Heading"));
        menu.push_back(item("Launch at Login", MenuCommand::toggleLaunchAtLogin, target));
        // No target, yet not disabled like Heading, because it has an action of its own.
        MenuEntry quit = item("Quit", MenuCommand::quit);
        quit.shortcut = kQuitShortcut;
        menu.push_back(quit);
        return menu;
    }

    // Wraps the menu in a new shared object each time, so even an equal menu reaches the exporter
    // as another one.
    void publish(MenuModel menu) { exporter_->setMenu(std::make_shared<const MenuModel>(std::move(menu))); }

    BusPeers peers_;
    std::shared_ptr<RecordingTarget> target_;
    CountingApplication application_;
    // Declared last and so destroyed first, while the server connection it was given and the
    // application_ its callback uses still exist.
    std::unique_ptr<DBusMenuExporter> exporter_;
};

TEST_F(TrayDBusMenu, LayoutCarriesEveryEntryWithItsProperties)
{
    publish(sampleMenu());
    uint32_t revision = 0;
    const Node root = layout(0, -1, {}, &revision);
    EXPECT_EQ(revision, exporter_->revision());
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(printed(root.properties.get()), "{'children-display': <'submenu'>}");
    // Counts the root's own entries. The two stations inside Local Stations are not among them.
    ASSERT_EQ(root.children.size(), 7u);

    // Compared as text, so the order of the keys matters as well. Pulse is enabled, and that goes
    // unsaid: only a disabled entry carries 'enabled'.
    EXPECT_EQ(printed(root.children[0].properties.get()),
        "{'label': <'Pulse'>, 'shortcut': <[['Alt', '2']]>, 'toggle-state': <1>, 'toggle-type': <'radio'>}");
    EXPECT_EQ(printed(root.children[1].properties.get()), "{'type': <'separator'>}");
    // Underscores would be read as mnemonics; ampersands mean nothing to dbusmenu.
    EXPECT_EQ(root.children[2].label(), "Radio__One");
    // An unticked station still sends its state as 0, whereas an entry that is no choice at all,
    // like Quit, sends no toggle properties.
    EXPECT_EQ(root.children[2].property("toggle-state"), "0");
    EXPECT_EQ(root.children[2].property("shortcut"), "<none>");

    const Node& local = root.children[3];
    // Made by item() with just a title, like Heading, but the submenu keeps it from being marked
    // as disabled.
    EXPECT_EQ(printed(local.properties.get()), "{'children-display': <'submenu'>, 'label': <'Local Stations'>}");
    ASSERT_EQ(local.children.size(), 2u);
    EXPECT_EQ(local.children[0].label(), "Lorne & Mayfield");

    EXPECT_EQ(printed(root.children[4].properties.get()), "{'enabled': <false>, 'label': <'Heading'>}");
    // A station is one choice of several; logging in is a setting on or off.
    EXPECT_EQ(local.children[1].property("toggle-type"), "'radio'");
    EXPECT_EQ(root.children[5].property("toggle-type"), "'checkmark'");
    EXPECT_EQ(printed(root.children[6].properties.get()), "{'label': <'Quit'>, 'shortcut': <[['Control', 'q']]>}");

    // Every id is distinct, and each names its own entry through the other calls.
    std::vector<int> ids;
    // A std::function rather than auto, since the lambda has to call itself by name.
    std::function<void(const Node&)> collect = [&](const Node& node) {
        ids.push_back(node.id);
        for (const Node& child : node.children)
            collect(child);
    };
    collect(root);
    // Sorting brings equal ids next to each other, which is where adjacent_find looks for them.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    const BusPeers::Answer label = menuCall("GetProperty", g_variant_new("(is)", local.children[1].id, "label"));
    ASSERT_TRUE(label.value) << label.error;
    EXPECT_EQ(printed(label.value.get()), "(<'Radio Glenby'>,)");
}

TEST_F(TrayDBusMenu, DepthAndPropertyNamesLimitTheReply)
{
    publish(sampleMenu());
    // Depth 1 stops at the root's children, so Local Stations is listed but its stations are not.
    const Node top = layout(0, 1);
    const Node* local = top.find("Local Stations");
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->children.empty());

    // A layout can start at any entry with children. The name filter applies to the children too,
    // so the toggle properties of Radio Glenby are left out.
    const Node sub = layout(local->id, -1, { "label" });
    ASSERT_EQ(sub.children.size(), 2u);
    EXPECT_EQ(printed(sub.children[1].properties.get()), "{'label': <'Radio Glenby'>}");
    EXPECT_TRUE(layout(local->id, 0).children.empty());

    // What names nothing is refused, each with the error a peer expects.
    const struct {
        const char* method;
        // Floating until menuCall takes it, so each row can be sent once.
        GVariant* arguments;
    } refused[] = {
        { "GetLayout", g_variant_new("(ii@as)", 4242, -1, stringsVariant({})) },
        { "GetProperty", g_variant_new("(is)", 4242, "label") },
        { "GetProperty", g_variant_new("(is)", local->id, "toggle-state") },
        { "AboutToShow", g_variant_new("(i)", 4242) },
        // GDBus checks the arguments against the interface.
        { "Event", g_variant_new("(ss)", "1", "clicked") },
    };
    // The third row names an entry that exists but lacks the property: Local Stations has no
    // toggle-state. The others fail on an unknown id or on the argument types.
    for (const auto& c : refused) {
        const BusPeers::Answer answer = menuCall(c.method, c.arguments);
        EXPECT_FALSE(answer.value) << c.method;
        EXPECT_EQ(answer.error, "org.freedesktop.DBus.Error.InvalidArgs") << c.method;
    }

    // Unlike GetProperty, the group call leaves out an id it does not know instead of failing, so
    // only Local Stations comes back.
    const BusPeers::Answer group = menuCall("GetGroupProperties",
        g_variant_new("(@ai@as)", idsVariant({ local->id, 4242 }), stringsVariant({ "children-display" })));
    ASSERT_TRUE(group.value) << group.error;
    EXPECT_EQ(
        printed(group.value.get()), "([(" + std::to_string(local->id) + ", {'children-display': <'submenu'>})],)");
    // No ids asks for every entry.
    const BusPeers::Answer all
        = menuCall("GetGroupProperties", g_variant_new("(@ai@as)", idsVariant({}), stringsVariant({ "label" })));
    ASSERT_TRUE(all.value) << all.error;
    const GVariantRef items(g_variant_get_child_value(all.value.get(), 0));
    // The root, its 7 entries and the 2 stations in the submenu make 10. The root and the
    // separator are counted although they have no label.
    EXPECT_EQ(g_variant_n_children(items.get()), 10u);
}

TEST_F(TrayDBusMenu, ClickingAnEntryPerformsItsActionOnItsTarget)
{
    publish(sampleMenu());
    const Node root = layout();
    click(root.find("Lorne & Mayfield")->id);
    click(root.find("Launch at Login")->id);
    ASSERT_EQ(target_->performed.size(), 2u);
    // Each click waits for its action, so the recorded order is the order of the clicks.
    EXPECT_EQ(target_->performed[0], MenuAction { ChooseStation { "lorne" } });
    EXPECT_EQ(target_->performed[1], MenuAction { MenuCommand::toggleLaunchAtLogin });

    // Quit has no target: it reaches the application.
    click(root.find("Quit")->id);
    EXPECT_EQ(application_.terminations, 1);

    // Separators, headings, submenu items, other events and unknown ids do nothing.
    click(root.children[1].id);
    click(root.find("Heading")->id);
    click(root.find("Local Stations")->id);
    click(4242);
    // Sent to Pulse, an entry that a click would act on, so it is the event's name that must hold
    // the action back. menuCall does not wait as click() does, hence the spin after it.
    menuCall("Event", g_variant_new("(isvu)", root.children[0].id, "hovered", g_variant_new_int32(0), 0u));
    spinFor(20);
    EXPECT_EQ(target_->performed.size(), 2u);
    EXPECT_EQ(application_.terminations, 1);

    // EventGroup reports the ids it cannot find and acts on the others; when it finds none, it
    // answers an error.
    const auto events = [](std::vector<int> ids) {
        // The builder lives on the stack. g_variant_new consumes its contents through "a(isvu)",
        // so nothing is left to clear.
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(isvu)"));
        for (const int id : ids)
            g_variant_builder_add(&list, "(isvu)", id, "clicked", g_variant_new_int32(0), 0u);
        return g_variant_new("(a(isvu))", &list);
    };
    const BusPeers::Answer group = menuCall("EventGroup", events({ root.children[0].id, 4242 }));
    ASSERT_TRUE(group.value) << group.error;
    EXPECT_EQ(printed(group.value.get()), "([4242],)");
    // The reply arrives before the action has run, so the third action has to be waited for.
    EXPECT_TRUE(spinUntil([&] { return target_->performed.size() == 3; }));
    EXPECT_EQ(menuCall("EventGroup", events({ 4242, -1 })).error, "org.freedesktop.DBus.Error.InvalidArgs");
    // An empty group has no id that could be missing, so it succeeds, unlike the group above in
    // which none was found.
    EXPECT_TRUE(menuCall("EventGroup", events({})).value);
}

TEST_F(TrayDBusMenu, AGoneTargetIsSkippedAndAMenuReplacedByItsOwnActionStaysValid)
{
    publish(sampleMenu());
    const int pulse = layout().children[0].id;
    // The action replaces the menu, as every rebuild does, and then reads its entry again.
    std::string seenAfterRebuild;
    // By the time the action is read, the exporter already has another menu. The reference stays
    // good only if the entry being performed is kept alive until its action returns.
    target_->onAction = [&](const MenuAction& action) {
        publish(sampleMenu(0));
        seenAfterRebuild = std::get<ChooseStation>(action).stationId;
    };
    click(pulse);
    EXPECT_EQ(seenAfterRebuild, "pulse");

    // Drops the only lasting owner, so the weak targets in the published menu expire.
    target_.reset();
    // The old id still finds Pulse, because the rebuilt menu has the same shape and shortcuts. Its
    // expired target must not send the action on to the application, as happens for Quit, which
    // never had one.
    click(pulse);
    EXPECT_EQ(application_.terminations, 0);
}

TEST_F(TrayDBusMenu, EveryNewMenuIsAnnouncedWithAGrowingRevisionAndWhatChanged)
{
    publish(sampleMenu(1));
    ASSERT_TRUE(spinUntil([&] { return revisions().size() == 1; }));
    const Node before = layout();
    // From here on revisions() and changes() count from zero, so each step below can expect
    // exactly one announcement.
    peers_.forgetSignals();

    // Same shape, Pulse unticked and a heading retitled and ticked: one signal names just that.
    MenuModel next = sampleMenu(0);
    next[4].title = "Other_Heading";
    // An unticked heading has no toggle properties, so ticking it adds two: the state and the
    // type. The type is 'checkmark' because the entry is not a station.
    next[4].checked = true;
    publish(next);
    ASSERT_TRUE(spinUntil([&] { return revisions().size() == 1; }));
    EXPECT_GT(revisions()[0], 1u);
    ASSERT_EQ(changes().size(), 1u);
    using Updated = std::vector<std::pair<int, std::string>>;
    // Pulse reports only its state, since its toggle-type is 'radio' before and after.
    EXPECT_EQ(changes()[0].updated,
        (Updated { { before.children[0].id, "{'toggle-state': <0>}" },
            { before.children[4].id,
                "{'label': <'Other__Heading'>, 'toggle-state': <1>, 'toggle-type': <'checkmark'>}" } }));
    EXPECT_TRUE(changes()[0].removed.empty());

    // Back again: what the heading no longer has is withdrawn.
    peers_.forgetSignals();
    // Pulse is unticked in both menus, so the heading is the one entry that differs. Its two
    // toggle properties go into the removed list, and its old title is an update.
    publish(sampleMenu(0));
    ASSERT_TRUE(spinUntil([&] { return revisions().size() == 1; }));
    ASSERT_EQ(changes().size(), 1u);
    using Removed = std::vector<std::pair<int, std::vector<std::string>>>;
    EXPECT_EQ(changes()[0].removed, (Removed { { before.children[4].id, { "toggle-state", "toggle-type" } } }));
    uint32_t revision = 0;
    const Node after = layout(0, -1, {}, &revision);
    // The number in the signal and the one in the reply are the same, which lets a client tell
    // whether the layout it holds is current.
    EXPECT_EQ(revision, revisions()[0]);
    EXPECT_EQ(after.children[0].property("toggle-state"), "0");

    // Menus set within one turn of the event loop are announced once, as the last of them.
    peers_.forgetSignals();
    publish(sampleMenu(1));
    publish(sampleMenu(0));
    publish(sampleMenu(1));
    ASSERT_TRUE(spinUntil([&] { return revisions().size() == 1; }));
    // Keeps listening after the first signal, so that a second announcement would show up in the
    // next check.
    spinFor(100);
    EXPECT_EQ(revisions(), std::vector<uint32_t> { exporter_->revision() });

    // Another shape: only the new layout is announced, and every entry has a new id, so that a
    // click meant for the old menu finds nothing.
    peers_.forgetSignals();
    MenuModel shorter = sampleMenu(1);
    // Removes the separator, so Radio_One moves from index 1 + 1 to index 1 and six entries
    // remain.
    shorter.erase(shorter.begin() + 1);
    publish(shorter);
    ASSERT_TRUE(spinUntil([&] { return revisions().size() == 1; }));
    EXPECT_TRUE(changes().empty());
    const Node reshaped = layout();
    EXPECT_EQ(reshaped.children[1].label(), "Radio__One");
    // Compares each new top-level id with each old one, not just those at the same index, because
    // an old id reused elsewhere would send a stale click to the wrong entry.
    for (const Node& entry : reshaped.children) {
        for (const Node& old : before.children)
            EXPECT_NE(entry.id, old.id) << entry.label();
    }
    // The old id of Radio_One, which is still in the menu under another id.
    click(before.children[2].id);
    EXPECT_TRUE(target_->performed.empty());
}

// Some panels (XFCE's) draw an entry's shortcut hint once per id: a changed shortcut must come
// with a new id, while an entry whose shortcut stays keeps its id.
TEST_F(TrayDBusMenu, AnEntryWhoseShortcutChangesGetsANewId)
{
    publish(sampleMenu());
    const Node before = layout();

    struct Case {
        const char* what;
        // Edits a fresh sample menu in place. Each case touches the shortcut of one entry and
        // nothing else.
        std::function<void(MenuModel&)> change;
    };
    const Case cases[] = {
        { "shortcut removed", [](MenuModel& m) { m[0].shortcut.reset(); } },
        { "shortcut added", [](MenuModel& m) { m[2].shortcut = altDigit("3"); } },
        { "other digit", [](MenuModel& m) { m[0].shortcut = altDigit("4"); } },
        { "other modifier", [](MenuModel& m) { m[6].shortcut->modifier = MenuShortcut::Modifier::alt; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the unchanged menu back, so that no case builds on the one before it.
        publish(sampleMenu());
        // Sends the pending announcement now instead of on a later turn. The layout() that follows
        // is answered after it, so forgetSignals() clears all that belongs to the starting menu.
        exporter_->flush();
        const Node was = layout();
        peers_.forgetSignals();
        MenuModel next = sampleMenu();
        c.change(next);
        publish(next);
        exporter_->flush();
        const Node now = layout();
        std::vector<std::size_t> moved;
        for (std::size_t i = 0; i < now.children.size(); ++i) {
            if (now.children[i].id != was.children[i].id)
                moved.push_back(i);
        }
        // Exactly one id may differ: none would leave the old hint on screen, and more would renew
        // entries whose shortcut stayed the same.
        ASSERT_EQ(moved.size(), 1u);
        // The moved entry carries its new hint; the signal names no id a client does not know.
        const Node& entry = now.children[moved[0]];
        const std::optional<MenuShortcut>& hint = next[moved[0]].shortcut;
        // An entry without a shortcut is expected to lack the property altogether, not to carry an
        // empty list.
        const DBusMenuShortcut expected = hint ? dbusMenuShortcut(*hint) : DBusMenuShortcut {};
        EXPECT_EQ(
            entry.property("shortcut"), expected.empty() ? "<none>" : printed(GVariantRef(toVariant(expected)).get()));
        // The signals went out before the layout's reply, so they are in.
        for (const Changes& change : changes()) {
            for (const auto& [id, properties] : change.updated)
                EXPECT_NE(id, entry.id);
            for (const auto& [id, names] : change.removed)
                EXPECT_NE(id, entry.id);
        }
        // Entries inside a submenu keep their ids too.
        EXPECT_EQ(now.children[3].children[1].id, before.children[3].children[1].id);
    }

    // A click on the old id of a re-identified entry does nothing; the new id acts.
    publish(sampleMenu());
    exporter_->flush();
    const int oldPulse = layout().children[0].id;
    MenuModel moved = sampleMenu();
    moved[0].shortcut = altDigit("5");
    publish(moved);
    // Read without a flush: GetLayout already answers with the menu just set.
    const int newPulse = layout().children[0].id;
    ASSERT_NE(newPulse, oldPulse);
    click(oldPulse);
    EXPECT_TRUE(target_->performed.empty());
    click(newPulse);
    ASSERT_EQ(target_->performed.size(), 1u);
    EXPECT_EQ(target_->performed[0], MenuAction { ChooseStation { "pulse" } });
}

// GNOME Shell opens one level of submenus: a submenu of submenus is laid out in place, under a
// heading, with the same entries doing the same things.
TEST_F(TrayDBusMenu, ForHostsThatNestOneLevelSubmenusOfSubmenusMoveUp)
{
    const std::weak_ptr<MenuActionTarget> target = target_;
    // Builds the submenu for one slot. The action counts slots from 0 and the title from 1.
    auto slotMenu = [&](int slot) {
        auto choices = std::make_shared<MenuModel>();
        choices->push_back(item("None", AssignSlot { slot, std::nullopt }, target, true));
        choices->push_back(MenuEntry::separator());
        choices->push_back(item("Pulse", AssignSlot { slot, "pulse" }, target));
        // The title uses the Option sign, which the exporter writes out as "Alt+": slot 0 is
        // published as "Alt+1: None".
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
    // Index 6 is Quit, so the new submenu lands just before it and Quit moves to 7.
    menu.insert(menu.begin() + 6, shortcuts);

    using Labels = std::vector<std::string>;
    const Labels nested { "Pulse", "", "Radio__One", "Local Stations", "Heading", "Launch at Login",
        "Keyboard Shortcuts", "Quit" };
    // An empty label is a separator. The one entry at index 6 becomes five: separator, heading,
    // two slot submenus, separator. Local Stations has no submenus inside and stays as it was.
    const Labels shallow { "Pulse", "", "Radio__One", "Local Stations", "Heading", "Launch at Login", "",
        "Keyboard Shortcuts", "Alt+1: None", "Alt+2: None", "", "Quit" };
    auto labels = [](const Node& root) {
        Labels all;
        for (const Node& child : root.children)
            all.push_back(child.label());
        return all;
    };

    publish(menu);
    EXPECT_EQ(labels(layout()), nested);

    exporter_->setShallowSubmenus(true);
    // Published again after the switch, so the layout read next is built under the new setting.
    publish(menu);
    const Node root = layout();
    ASSERT_EQ(labels(root), shallow);
    const Node& heading = root.children[7];
    EXPECT_EQ(heading.property("enabled"), "false");
    EXPECT_TRUE(heading.children.empty());
    const Node& second = root.children[9];
    EXPECT_EQ(second.property("children-display"), "'submenu'");
    ASSERT_EQ(second.children.size(), 3u);
    EXPECT_EQ(second.children[0].property("toggle-state"), "1");

    // The second slot's third entry is its Pulse, after None and the separator, so the action must
    // carry slot 1. The heading clicked next adds nothing.
    click(second.children[2].id);
    click(heading.id);
    ASSERT_EQ(target_->performed.size(), 1u);
    EXPECT_EQ(target_->performed[0], (MenuAction { AssignSlot { 1, "pulse" } }));
}

TEST_F(TrayDBusMenu, AboutToShowAsksForASubmenuNotSeenSinceTheMenuChanged)
{
    publish(sampleMenu());
    // Depth 1 shows the client Local Stations but not its contents, so the submenu still counts as
    // unseen.
    const int local = layout(0, 1).children[3].id;
    auto aboutToShow = [&](int id) {
        const BusPeers::Answer answer = menuCall("AboutToShow", g_variant_new("(i)", id));
        return answer.value && printed(answer.value.get()) == "(true,)";
    };
    EXPECT_TRUE(aboutToShow(local));
    // Fetching the submenu's children is what marks it as seen.
    layout(local, 1);
    EXPECT_FALSE(aboutToShow(local));
    publish(sampleMenu(0));
    // The id survives, since only a tick changed, but the new menu makes the submenu unseen again.
    EXPECT_TRUE(aboutToShow(local));

    const BusPeers::Answer group = menuCall("AboutToShowGroup", g_variant_new("(@ai)", idsVariant({ local, 4242 })));
    ASSERT_TRUE(group.value) << group.error;
    // The first list holds the ids to fetch again, the second those not found. Local Stations is
    // still listed although it was just asked about: asking does not count as reading.
    EXPECT_EQ(printed(group.value.get()), "([" + std::to_string(local) + "], [4242])");
}

TEST_F(TrayDBusMenu, EveryWayAHostOpensAMenuIsReportedAndNothingElse)
{
    publish(sampleMenu());
    const Node root = layout();
    const int local = root.find("Local Stations")->id;
    int opened = 0;
    // Set after the first layout, so the count covers just the calls made in the loop.
    exporter_->onOpening = [&] { ++opened; };
    const auto event
        = [&](const char* name) { return g_variant_new("(isvu)", local, name, g_variant_new_int32(0), 0u); };
    const auto group = [&](const char* name) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(isvu)"));
        g_variant_builder_add(&list, "(isvu)", local, name, g_variant_new_int32(0), 0u);
        return g_variant_new("(a(isvu))", &list);
    };
    const struct {
        const char* method;
        GVariant* arguments;
        // How often onOpening must run for the call. The group with two ids still counts as one
        // opening.
        int reported;
    } cases[] = {
        { "AboutToShow", g_variant_new("(i)", 0), 1 },
        { "AboutToShow", g_variant_new("(i)", local), 1 },
        { "AboutToShowGroup", g_variant_new("(@ai)", idsVariant({ 0, local })), 1 },
        { "Event", event("opened"), 1 },
        { "EventGroup", group("opened"), 1 },
        { "Event", event("hovered"), 0 },
        { "Event", event("closed"), 0 },
        { "GetLayout", g_variant_new("(ii@as)", 0, -1, stringsVariant({})), 0 },
    };
    for (const auto& c : cases) {
        opened = 0;
        // Printed before the call, because the call takes the floating arguments and they may be
        // gone afterwards.
        const std::string arguments = printed(c.arguments);
        const BusPeers::Answer answer = menuCall(c.method, c.arguments);
        EXPECT_TRUE(answer.value) << c.method << " " << answer.error;
        // Gives a late or repeated report time to arrive before the count is compared.
        spinFor(20);
        EXPECT_EQ(opened, c.reported) << c.method << " " << arguments;
    }
}

TEST_F(TrayDBusMenu, InterfacePropertiesFollowTheProtocol)
{
    exporter_->setIconThemePath({ "/usr/share/orvanemenu/icons" });
    // Goes through the standard Properties interface on the same object, so menuCall, which is
    // bound to the menu's own interface, does not fit.
    const BusPeers::Answer all = peers_.call(
        "/MenuBar", "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", DBusMenuExporter::kInterface));
    ASSERT_TRUE(all.value) << all.error;
    EXPECT_EQ(printed(all.value.get()),
        "({'Version': <uint32 3>, 'TextDirection': <'ltr'>, 'Status': <'normal'>, "
        "'IconThemePath': <['/usr/share/orvanemenu/icons']>},)");
    // Read-only, whoever asks.
    const BusPeers::Answer set = peers_.call("/MenuBar", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", DBusMenuExporter::kInterface, "Version", g_variant_new_uint32(99)));
    EXPECT_FALSE(set.value);
    // An empty menu is still a menu: the root with no children.
    const Node root = layout();
    EXPECT_EQ(root.id, 0);
    EXPECT_TRUE(root.children.empty());
}

} // namespace
} // namespace orvane::os
