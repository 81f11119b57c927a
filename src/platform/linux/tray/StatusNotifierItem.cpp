#include "tray/StatusNotifierItem.h"

#include "core/DBusText.h"

#include <cstdio>
#include <utility>

namespace orvane::os {

namespace {

constexpr const char* kInterfaceXml = R"xml(<node>
<interface name="org.kde.StatusNotifierItem">
  <method name="ContextMenu">
    <arg name="x" type="i" direction="in"/>
    <arg name="y" type="i" direction="in"/>
  </method>
  <method name="SecondaryActivate">
    <arg name="x" type="i" direction="in"/>
    <arg name="y" type="i" direction="in"/>
  </method>
  <method name="Scroll">
    <arg name="delta" type="i" direction="in"/>
    <arg name="orientation" type="s" direction="in"/>
  </method>
  <method name="ProvideXdgActivationToken">
    <arg name="token" type="s" direction="in"/>
  </method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus">
    <arg name="status" type="s"/>
  </signal>
  <signal name="XAyatanaNewLabel">
    <arg name="label" type="s"/>
    <arg name="guide" type="s"/>
  </signal>
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <property name="XAyatanaLabel" type="s" access="read"/>
  <property name="XAyatanaLabelGuide" type="s" access="read"/>
</interface>
</node>)xml";

GVariant* noPixmaps()
{
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Hosts read the tool tip's text as markup (XFCE's panel through Pango, Plasma as Qt rich text),
// so the status title is escaped. Plasma 5.27 guesses whether the text is rich from a leading
// tag and would show an escaped "&amp;" as written without one: the <span> leads.
GVariant* toolTipText(const std::string& text)
{
    const GVariantRef valid(dbusString(text));
    const GCharPtr escaped(g_markup_escape_text(g_variant_get_string(valid.get(), nullptr), -1));
    return g_variant_new_take_string(g_strconcat("<span>", escaped.get(), "</span>", nullptr));
}

} // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, std::string menuPath)
    : menuPath_(std::move(menuPath))
    , object_(
          connection, kObjectPath, kInterfaceXml,
          [this](std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) {
              onMethodCall(method, parameters, invocation);
          },
          [this](std::string_view name) { return property(name); })
{
    if (connection != nullptr && !object_.isRegistered()) {
        std::fprintf(stderr,
            "orvanemenu: cannot publish the status item on the session bus (%s); "
            "StatusNotifierItem hosts will not show it\n",
            object_.error().c_str());
    }
}

StatusNotifierItem::~StatusNotifierItem() = default;

void StatusNotifierItem::setTitle(const std::string& title)
{
    if (title == title_)
        return;
    title_ = title;
    object_.emitSignal("NewToolTip");
    // Hosts size the label for the guide so that it does not jump while the text changes.
    object_.emitSignal("XAyatanaNewLabel", g_variant_new("(ss)", title_.c_str(), title_.c_str()));
}

void StatusNotifierItem::setIcon(const std::string& iconName, const std::string& iconThemePath)
{
    if (iconName == iconName_ && iconThemePath == iconThemePath_)
        return;
    iconName_ = iconName;
    iconThemePath_ = iconThemePath;
    object_.emitSignal("NewIcon");
    // The tool tip names the icon too.
    object_.emitSignal("NewToolTip");
}

GVariantRef StatusNotifierItem::property(std::string_view name) const
{
    GVariant* value = nullptr;
    if (name == "Category")
        value = g_variant_new_string("ApplicationStatus");
    else if (name == "Id")
        value = g_variant_new_string(kId);
    // Hosts list the item under its title (Plasma's tray settings and its hidden items, screen
    // readers in GNOME): the program's name, whatever plays.
    else if (name == "Title")
        value = g_variant_new_string(kTitle);
    else if (name == "XAyatanaLabel" || name == "XAyatanaLabelGuide")
        value = dbusString(title_);
    else if (name == "Status")
        value = g_variant_new_string("Active");
    else if (name == "WindowId")
        value = g_variant_new_int32(0);
    else if (name == "IconName")
        value = dbusString(iconName_);
    else if (name == "IconThemePath")
        // A folder name need not be UTF-8; the bus carries only UTF-8.
        value = dbusString(iconThemePath_);
    else if (name == "IconPixmap" || name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
        value = noPixmaps();
    else if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName")
        value = g_variant_new_string("");
    // Plasma shows no label beside the icon: its tool tip is where the status title shows there.
    else if (name == "ToolTip")
        value = g_variant_new("(@s@a(iiay)s@s)", dbusString(iconName_), noPixmaps(), kTitle, toolTipText(title_));
    // The item is a menu: hosts open it themselves on a left or right click. It has no Activate:
    // Plasma 5.27 calls that on a left click whatever ItemIsMenu says and opens the menu only
    // when the call fails, and GNOME Shell's extension, told so, opens the menu at once instead
    // of waiting to see whether a double click comes.
    else if (name == "ItemIsMenu")
        value = g_variant_new_boolean(TRUE);
    else if (name == "Menu")
        value = g_variant_new_object_path(menuPath_.c_str());
    return GVariantRef(value);
}

void StatusNotifierItem::onMethodCall(std::string_view name, GVariant* parameters, GDBusMethodInvocation* invocation)
{
    gint32 delta = 0;
    std::string orientation;
    if (name == "Scroll") {
        const gchar* text = nullptr;
        g_variant_get(parameters, "(i&s)", &delta, &text);
        orientation = text;
    }
    // The reply goes first (and takes the arguments with it): what a click or a wheel turn
    // does may take a moment.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "SecondaryActivate" && onSecondaryActivate)
        onSecondaryActivate();
    else if (name == "Scroll" && onScroll)
        onScroll(delta, orientation);
    // ContextMenu and ProvideXdgActivationToken: the host opens the menu itself.
}

} // namespace orvane::os
