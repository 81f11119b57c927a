#include "tray/StatusNotifierItem.h"

#include <cstdio>
#include <utility>

namespace orvane::os {

namespace {

// GDBus checks each call's arguments against these signatures before we see it, and answers
// Introspect and org.freedesktop.DBus.Properties from them.
constexpr const char* kInterfaceXml = R"xml(<node>
<interface name="org.kde.StatusNotifierItem">
  <method name="ContextMenu">
    <arg name="x" type="i" direction="in"/>
    <arg name="y" type="i" direction="in"/>
  </method>
  <method name="Activate">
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

GDBusInterfaceInfo* interfaceInfo()
{
    // Parsed once; the text above is ours, so a failure is a bug that stops the program here.
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    return node->interfaces[0];
}

GVariant* noPixmaps()
{
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

} // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, std::string menuPath)
    : connection_(GObjectRef<GDBusConnection>::retain(connection))
    , menuPath_(std::move(menuPath))
{
    if (!connection_)
        return;
    static const GDBusInterfaceVTable vtable { &StatusNotifierItem::onMethodCall, &StatusNotifierItem::onGetProperty,
        nullptr, {} };
    GError* raw = nullptr;
    registration_ = g_dbus_connection_register_object(
        connection_.get(), kObjectPath, interfaceInfo(), &vtable, this, nullptr, &raw);
    const GErrorPtr error(raw);
    if (registration_ == 0) {
        std::fprintf(stderr,
            "orvanemenu: cannot publish the status item on the session bus (%s); "
            "StatusNotifierItem hosts will not show it\n",
            error ? error->message : "unknown error");
    }
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (registration_ != 0)
        g_dbus_connection_unregister_object(connection_.get(), registration_);
}

void StatusNotifierItem::setTitle(const std::string& title)
{
    if (title == title_)
        return;
    title_ = title;
    emitSignal("NewTitle");
    emitSignal("NewToolTip");
    // Hosts size the label for the guide so that it does not jump while the text changes.
    emitSignal("XAyatanaNewLabel", g_variant_new("(ss)", title_.c_str(), title_.c_str()));
}

void StatusNotifierItem::setIcon(const std::string& iconName, const std::string& iconThemePath)
{
    if (iconName == iconName_ && iconThemePath == iconThemePath_)
        return;
    iconName_ = iconName;
    iconThemePath_ = iconThemePath;
    emitSignal("NewIcon");
    // The tool tip names the icon too.
    emitSignal("NewToolTip");
}

void StatusNotifierItem::emitSignal(const char* name, GVariant* parameters)
{
    const GVariantRef owned(parameters);
    if (registration_ == 0)
        return;
    g_dbus_connection_emit_signal(connection_.get(), nullptr, kObjectPath, kInterface, name, owned.get(), nullptr);
}

GVariantRef StatusNotifierItem::property(std::string_view name) const
{
    GVariant* value = nullptr;
    if (name == "Category")
        value = g_variant_new_string("ApplicationStatus");
    else if (name == "Id")
        value = g_variant_new_string(kId);
    else if (name == "Title" || name == "XAyatanaLabel" || name == "XAyatanaLabelGuide")
        value = g_variant_new_string(title_.c_str());
    else if (name == "Status")
        value = g_variant_new_string("Active");
    else if (name == "WindowId")
        value = g_variant_new_int32(0);
    else if (name == "IconName")
        value = g_variant_new_string(iconName_.c_str());
    else if (name == "IconThemePath")
        value = g_variant_new_string(iconThemePath_.c_str());
    else if (name == "IconPixmap" || name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
        value = noPixmaps();
    else if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName")
        value = g_variant_new_string("");
    else if (name == "ToolTip")
        value = g_variant_new("(s@a(iiay)ss)", iconName_.c_str(), noPixmaps(), title_.c_str(), "");
    // The item is a menu: hosts open it themselves on a left or right click.
    else if (name == "ItemIsMenu")
        value = g_variant_new_boolean(TRUE);
    else if (name == "Menu")
        value = g_variant_new_object_path(menuPath_.c_str());
    return GVariantRef(value);
}

void StatusNotifierItem::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string_view name = method;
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
    if (name == "SecondaryActivate" && self->onSecondaryActivate)
        self->onSecondaryActivate();
    else if (name == "Scroll" && self->onScroll)
        self->onScroll(delta, orientation);
    // ContextMenu, Activate and ProvideXdgActivationToken: the host opens the menu itself.
}

GVariant* StatusNotifierItem::onGetProperty(
    GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error, gpointer self)
{
    GVariantRef value = static_cast<const StatusNotifierItem*>(self)->property(name);
    if (!value) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
        return nullptr;
    }
    return g_variant_ref(value.get());
}

} // namespace orvane::os
