/*
 * Publishes a menu model as a com.canonical.dbusmenu object on the session bus and turns the
 * host's events back into menu actions. A new model goes in through setMenu, which raises the
 * revision and posts one flush; flush compares it with the model last announced and sends the
 * signals. Incoming calls pass through call, which checks the argument types and picks a handler.
 * The handlers read the menu through layout, which rebuilds the numbered tree only when the model
 * has changed. Callbacks into the program are posted to a later turn, so a handler finishes its
 * answer before the program can react.
 */
#include "tray/DBusMenuExporter.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace orvane::os {

namespace {

// These two event names are the ones handleEvent acts on; any other name is accepted for a known
// id and has no effect.
constexpr std::string_view kClicked = "clicked";
constexpr std::string_view kOpened = "opened";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// The argument types here must agree with the signatures in call, with the formats the handlers
// read and reply with, and with those flush uses for its signals. Each property listed needs a
// branch in property.
constexpr const char* kInterfaceXml = R"xml(<node>
<interface name="com.canonical.dbusmenu">
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/>
    <arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/>
    <arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/>
    <arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/>
    <arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/>
    <arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/>
    <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg name="id" type="i" direction="in"/>
    <arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/>
    <arg name="updatesNeeded" type="ai" direction="out"/>
    <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="LayoutUpdated">
    <arg name="revision" type="u"/>
    <arg name="parent" type="i"/>
  </signal>
  <signal name="ItemsPropertiesUpdated">
    <arg name="updatedProps" type="a(ia{sv})"/>
    <arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="ItemActivationRequested">
    <arg name="id" type="i"/>
    <arg name="timestamp" type="u"/>
  </signal>
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
</interface>
</node>)xml";

// Languages written right to left, in scripts such as Arabic, Hebrew and Thaana: hosts lay
// their menus out from the right.
bool rightToLeftLanguage(std::string_view locale)
{
    // "ar_EG.UTF-8" gives "ar"; a name with none of these separators is kept whole, since
    // find_first_of then returns npos.
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    static constexpr std::string_view kRightToLeft[]
        = { "ar", "arc", "ckb", "dv", "fa", "he", "iw", "ks", "mzn", "nqo", "ps", "sd", "syr", "ug", "ur", "yi" };
    for (const std::string_view rtl : kRightToLeft) {
        // Whole codes are compared, not prefixes, so "arc" needs its own entry beside "ar". The
        // comparison is case-sensitive.
        if (language == rtl)
            return true;
    }
    return false;
}

// Walks two menus in step, numbering entries in menu order as DBusMenuLayout does. Collects
// what changed in the entries' properties by position; false as soon as the menus differ in
// shape, since ids then moved. An entry that gets a new id is left out: clients read it afresh.
bool diffSameShape(const MenuModel& before, const MenuModel& after, std::size_t& position,
    std::vector<std::pair<std::size_t, DBusMenuProperties>>& updated,
    std::vector<std::pair<std::size_t, std::vector<std::string>>>& removed)
{
    // Checked at each level before the loop, which keeps after[i] in range.
    if (before.size() != after.size())
        return false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const MenuEntry& a = before[i];
        const MenuEntry& b = after[i];
        // The entry takes its number before its submenu is walked. Starting at 1, the entries A, B
        // with a child C, and D get 1, 2, 3 and 4. Entries that are skipped or unchanged must
        // still be counted, or every later position would name the wrong entry.
        const std::size_t here = position++;
        // A separator counts as having no submenu even if one is set, so the recursion below never
        // enters it.
        const bool aOpens = a.submenu && !a.isSeparator;
        const bool bOpens = b.submenu && !b.isSeparator;
        if (a.isSeparator != b.isSeparator || aOpens != bOpens)
            return false;
        // The cheap field comparison comes first, so property maps are built only for entries that
        // may differ. If the maps turn out equal, nothing is recorded for the entry.
        if (!needsNewId(a, b) && (a.title != b.title || a.action != b.action || a.checked != b.checked)) {
            const DBusMenuProperties was = dbusMenuProperties(a);
            // Not const, because changed values are moved out of it. The keys stay in place, so
            // the search for vanished names below still works.
            DBusMenuProperties now = dbusMenuProperties(b);
            DBusMenuProperties changed;
            for (auto& [name, value] : now) {
                const auto old = was.find(name);
                if (old == was.end() || old->second != value)
                    changed.emplace(name, std::move(value));
            }
            std::vector<std::string> gone;
            for (const auto& [name, value] : was) {
                if (!now.contains(name))
                    gone.push_back(name);
            }
            if (!changed.empty())
                updated.emplace_back(here, std::move(changed));
            if (!gone.empty())
                removed.emplace_back(here, std::move(gone));
        }
        // Runs even for an entry left out above, since its children still take up positions. A
        // false result can leave both lists partly filled, so the caller must then ignore them.
        if (aOpens && !diffSameShape(*a.submenu, *b.submenu, position, updated, removed))
            return false;
    }
    return true;
}

DBusMenuExporter::Reply invalidArgs(std::string message)
{
    // A non-null error name is what makes the constructor's method callback send an error instead
    // of the value.
    return { {}, kInvalidArgs, std::move(message) };
}

DBusMenuExporter::Reply invalidId(int id)
{
    return invalidArgs("no menu entry has id " + std::to_string(id));
}

DBusMenuExporter::Reply reply(GVariant* value)
{
    return { GVariantRef(value), nullptr, {} };
}

} // namespace

// announced_ copies menu_, so menu_ has to be declared before it. Both start as the same empty
// model, so a flush before the first setMenu sends nothing. The callbacks given to object_ capture
// this, which ties them to the exporter's address.
DBusMenuExporter::DBusMenuExporter(GDBusConnection* connection, std::string path, Activate activate)
    : activate_(std::move(activate))
    , menu_(std::make_shared<const MenuModel>())
    , announced_(menu_)
    , object_(
          connection, std::move(path), kInterfaceXml,
          [this](std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) {
              // Each invocation must be answered exactly once, because either return function
              // takes ownership of it.
              const Reply answer = call(method, parameters);
              if (answer.errorName != nullptr)
                  g_dbus_method_invocation_return_dbus_error(invocation, answer.errorName, answer.errorMessage.c_str());
              else
                  g_dbus_method_invocation_return_value(invocation, answer.value.get());
          },
          [this](std::string_view name) { return property(name); })
{
    // Without a bus the status item says so once; a path already taken is worth its own line.
    if (connection != nullptr && !object_.isRegistered()) {
        std::fprintf(stderr,
            "orvanemenu: cannot publish the status menu at %s on the session bus (%s); "
            "status item hosts will show no menu\n",
            object_.path().c_str(), object_.error().c_str());
    }
}

DBusMenuExporter::~DBusMenuExporter() = default;

// Null stands for an empty menu, so menu_ is never null. The shallow form is chosen at the time of
// the call; changing shallowSubmenus_ later affects only the next menu set.
void DBusMenuExporter::setMenu(std::shared_ptr<const MenuModel> menu)
{
    if (!menu)
        menu_ = std::make_shared<const MenuModel>();
    else if (shallowSubmenus_)
        menu_ = std::make_shared<const MenuModel>(withShallowSubmenus(*menu));
    else
        menu_ = std::move(menu);
    // Raised at once, not in flush, so a GetLayout that arrives before the signals already pairs
    // the new menu with its new revision. Three calls in one turn take revision 4 to 7 and lead to
    // a single LayoutUpdated carrying 7.
    ++revision_;
    if (!flushPending_) {
        flushPending_ = true;
        // The flag is tested again when the task runs, because a direct flush may have done the
        // work by then.
        nextTurn_.post([this] {
            if (flushPending_)
                flush();
        });
    }
}

void DBusMenuExporter::flush()
{
    flushPending_ = false;
    // Compares pointers, not contents: a different model object with equal entries is still
    // announced.
    if (announced_ == menu_)
        return;
    std::vector<std::pair<std::size_t, DBusMenuProperties>> updated;
    std::vector<std::pair<std::size_t, std::vector<std::string>>> removed;
    // The first top-level entry is number 1, which has to match the positions idAt takes.
    std::size_t position = 1;
    // Where only properties changed (a tick, a title), say which, for clients that keep their
    // items; every client also hears that the layout has a new revision.
    if (diffSameShape(*announced_, *menu_, position, updated, removed) && (!updated.empty() || !removed.empty())) {
        // Fetched after the comparison and for the new menu, so the positions found there
        // translate into the ids clients will meet in the next layout.
        const DBusMenuLayout& current = layout();
        std::vector<DBusMenuItem> updatedItems;
        std::vector<DBusMenuItemKeys> removedItems;
        for (auto& [at, properties] : updated)
            updatedItems.push_back({ current.idAt(at), std::move(properties) });
        for (auto& [at, names] : removed)
            removedItems.push_back({ current.idAt(at), std::move(names) });
        // The @ formats insert values that are already built, so their types must be exactly those
        // written here.
        object_.emitSignal("ItemsPropertiesUpdated",
            g_variant_new("(@a(ia{sv})@a(ias))", toVariant(updatedItems), toVariant(removedItems)));
    }
    // From here on the next comparison starts at this menu. Naming the root as parent tells
    // clients that the whole tree may have changed, whether or not the property signal was sent.
    announced_ = menu_;
    object_.emitSignal("LayoutUpdated", g_variant_new("(ui)", revision_, DBusMenuLayout::kRootId));
}

// The old layout is destroyed only once the new one has been built from it. A reference returned
// here is therefore good only until a call that follows a change of menu; don't keep one across
// turns.
const DBusMenuLayout& DBusMenuExporter::layout()
{
    // Made from the last layout clients may have read, so that unchanged entries keep their ids.
    if (!layout_ || layout_->model() != menu_)
        layout_ = std::make_unique<DBusMenuLayout>(menu_, layout_.get());
    return *layout_;
}

GVariantRef DBusMenuExporter::property(std::string_view name) const
{
    if (name == "Version")
        return GVariantRef(g_variant_new_uint32(3));
    if (name == "TextDirection") {
        // The language the menu's texts are chosen for.
        const char* const* languages = g_get_language_names();
        // The list GLib returns always holds at least "C", so the first element exists.
        return GVariantRef(g_variant_new_string(rightToLeftLanguage(languages[0]) ? "rtl" : "ltr"));
    }
    if (name == "Status")
        return GVariantRef(g_variant_new_string("normal"));
    if (name == "IconThemePath")
        return GVariantRef(stringsVariant(iconThemePath_));
    // An empty reference marks a name that is not served.
    return {};
}

DBusMenuExporter::Reply DBusMenuExporter::call(std::string_view method, GVariant* parameters)
{
    // A new method needs a row here, a handler whose g_variant_get format fits the signature, and
    // a matching entry in the interface XML.
    static const struct {
        std::string_view name;
        const char* signature;
        Reply (DBusMenuExporter::*serve)(GVariant*);
    } kMethods[] = {
        { "GetLayout", "(iias)", &DBusMenuExporter::getLayout },
        { "GetGroupProperties", "(aias)", &DBusMenuExporter::getGroupProperties },
        { "GetProperty", "(is)", &DBusMenuExporter::getProperty },
        { "Event", "(isvu)", &DBusMenuExporter::event },
        { "EventGroup", "(a(isvu))", &DBusMenuExporter::eventGroup },
        { "AboutToShow", "(i)", &DBusMenuExporter::aboutToShow },
        { "AboutToShowGroup", "(ai)", &DBusMenuExporter::aboutToShowGroup },
    };
    for (const auto& known : kMethods) {
        if (known.name != method)
            continue;
        // The handlers unpack without checks of their own, and g_variant_get must not be given a
        // format that does not fit the value. The null test comes first because the type test
        // needs a value.
        if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(known.signature)))
            return invalidArgs("the arguments of " + std::string(method) + " are " + known.signature);
        return (this->*known.serve)(parameters);
    }
    return { {}, "org.freedesktop.DBus.Error.UnknownMethod", "no method " + std::string(method) };
}

DBusMenuExporter::Reply DBusMenuExporter::getLayout(GVariant* parameters)
{
    gint32 parentId = 0;
    gint32 depth = 0;
    GVariant* rawNames = nullptr;
    g_variant_get(parameters, "(ii@as)", &parentId, &depth, &rawNames);
    // The @ format hands out a new reference, which this object releases on every return path.
    const GVariantRef names(rawNames);
    const DBusMenuLayout& current = layout();
    if (!current.contains(parentId))
        return invalidId(parentId);
    return reply(
        g_variant_new("(u@(ia{sv}av))", revision_, current.toVariant(parentId, depth, stringsOf(names.get()))));
}

DBusMenuExporter::Reply DBusMenuExporter::getGroupProperties(GVariant* parameters)
{
    GVariant* rawIds = nullptr;
    GVariant* rawNames = nullptr;
    g_variant_get(parameters, "(@ai@as)", &rawIds, &rawNames);
    const GVariantRef idList(rawIds);
    const GVariantRef nameList(rawNames);
    const std::vector<int32_t> ids = idsOf(idList.get());
    const std::vector<std::string> names = stringsOf(nameList.get());
    const DBusMenuLayout& current = layout();
    std::vector<DBusMenuItem> items;
    // No ids asks for every entry.
    for (const int id : ids.empty() ? current.ids() : ids) {
        // Unknown ids are dropped without an error, unlike in getProperty: asking for 5 and 99
        // when only 5 exists returns one item.
        if (current.contains(id))
            items.push_back({ id, current.properties(id, names) });
    }
    return reply(g_variant_new("(@a(ia{sv}))", toVariant(items)));
}

DBusMenuExporter::Reply DBusMenuExporter::getProperty(GVariant* parameters)
{
    gint32 id = 0;
    const gchar* name = nullptr;
    // With &s the name points into the parameters, so it must not be freed or kept beyond this
    // call.
    g_variant_get(parameters, "(i&s)", &id, &name);
    const DBusMenuLayout& current = layout();
    if (!current.contains(id))
        return invalidId(id);
    // Just one name is asked for, so the first element below is the answer, and an empty result
    // means the entry has no such property.
    const DBusMenuProperties properties = current.properties(id, { name });
    if (properties.empty())
        return invalidArgs("menu entry " + std::to_string(id) + " has no property " + name);
    return reply(g_variant_new("(v)", toVariant(properties.begin()->second)));
}

// Posted, not called directly, because the callback may set a new menu while the caller is still
// answering from the current one. Such a change then reaches the host through the signals of
// flush.
void DBusMenuExporter::opening()
{
    if (onOpening)
        nextTurn_.post([this] { onOpening(); });
}

// False means only that the id is unknown; event names that are not handled still count as
// success.
bool DBusMenuExporter::handleEvent(int id, std::string_view eventId)
{
    const DBusMenuLayout& current = layout();
    if (!current.contains(id))
        return false;
    // Some hosts send only this when a menu opens, and no AboutToShow.
    if (eventId == kOpened)
        opening();
    // This points into the model, not the layout, so holding the model is enough even if the
    // layout is rebuilt before the action runs. An id that has no entry accepts a click and does
    // nothing.
    const MenuEntry* entry = current.entry(id);
    if (eventId != kClicked || entry == nullptr)
        return true;
    // The action runs after the reply has gone, and the menu it came from stays alive through
    // it even when the action replaces the menu.
    nextTurn_.post([this, menu = current.model(), entry] { activate_(*entry); });
    return true;
}

DBusMenuExporter::Reply DBusMenuExporter::event(GVariant* parameters)
{
    gint32 id = 0;
    const gchar* eventId = nullptr;
    // The data and the time stamp mean nothing to any event we handle.
    g_variant_get(parameters, "(i&svu)", &id, &eventId, nullptr, nullptr);
    // An id from a menu that has since been replaced and no longer exists is ignored.
    handleEvent(id, eventId);
    return reply(g_variant_new("()"));
}

DBusMenuExporter::Reply DBusMenuExporter::eventGroup(GVariant* parameters)
{
    GVariant* rawEvents = nullptr;
    g_variant_get(parameters, "(@a(isvu))", &rawEvents);
    const GVariantRef events(rawEvents);
    std::vector<int32_t> idErrors;
    GVariantIter iter;
    g_variant_iter_init(&iter, events.get());
    gint32 id = 0;
    const gchar* eventId = nullptr;
    // The strings are borrowed and the variant is skipped, so no round leaves anything to free.
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &eventId, nullptr, nullptr)) {
        if (!handleEvent(id, eventId))
            idErrors.push_back(id);
    }
    // One id is recorded per failed event, repeats included, so the two counts can be compared. Of
    // three events, two unknown ids give a reply listing both, while three give an error; an empty
    // group succeeds with an empty list.
    const std::size_t count = g_variant_n_children(events.get());
    if (count != 0 && idErrors.size() == count)
        return invalidArgs("no event names an entry of the menu");
    return reply(g_variant_new("(@ai)", idsVariant(idErrors)));
}

DBusMenuExporter::Reply DBusMenuExporter::aboutToShow(GVariant* parameters)
{
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    // Comes before the id check, so even a request with an outdated id lets the program refresh
    // its menu.
    opening();
    const DBusMenuLayout& current = layout();
    if (!current.contains(id))
        return invalidId(id);
    // True while the children of this entry have not been sent, which tells the host to fetch them
    // before showing it.
    return reply(g_variant_new("(b)", !current.childrenSent(id)));
}

DBusMenuExporter::Reply DBusMenuExporter::aboutToShowGroup(GVariant* parameters)
{
    GVariant* rawIds = nullptr;
    g_variant_get(parameters, "(@ai)", &rawIds);
    const GVariantRef ids(rawIds);
    // Once for the whole group, however many ids it holds.
    opening();
    const DBusMenuLayout& current = layout();
    std::vector<int32_t> updatesNeeded;
    std::vector<int32_t> idErrors;
    for (const int32_t id : idsOf(ids.get())) {
        if (!current.contains(id))
            idErrors.push_back(id);
        else if (!current.childrenSent(id))
            updatesNeeded.push_back(id);
    }
    // Unlike eventGroup, a group made up of unknown ids is no error here; they all come back in
    // the second list.
    return reply(g_variant_new("(@ai@ai)", idsVariant(updatesNeeded), idsVariant(idErrors)));
}

} // namespace orvane::os
