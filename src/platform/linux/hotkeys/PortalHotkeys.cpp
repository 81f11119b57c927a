#include "hotkeys/PortalHotkeys.h"

namespace orvane::os {

namespace {
constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
// A portal that is started on demand may take a moment; a missing one answers at once.
constexpr int kVersionTimeoutMs = 5'000;
} // namespace

bool PortalHotkeys::available(GDBusConnection* bus)
{
    GError* raw = nullptr;
    const GVariantRef reply(g_dbus_connection_call_sync(bus, kService, kPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kVersionTimeoutMs,
        nullptr, &raw));
    const GErrorPtr error(raw);
    if (!reply)
        return false;
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    const GVariantRef version(inner);
    return g_variant_is_of_type(version.get(), G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(version.get()) >= 1;
}

PortalHotkeys::PortalHotkeys(GDBusConnection* bus)
    : bus_(GObjectRef<GDBusConnection>::retain(bus))
{
    if (!bus_)
        return;
    activatedSubscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kService, kInterface, "Activated", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer self) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
                return;
            const char* session = nullptr;
            const char* shortcutId = nullptr;
            g_variant_get(parameters, "(&o&sta{sv})", &session, &shortcutId, nullptr, nullptr);
            static_cast<PortalHotkeys*>(self)->activated(session, shortcutId);
        },
        this, nullptr);
}

PortalHotkeys::~PortalHotkeys()
{
    // Unsubscribed on the thread that subscribed, GDBus calls nothing of ours afterwards.
    if (activatedSubscription_ != 0)
        g_dbus_connection_signal_unsubscribe(bus_.get(), activatedSubscription_);
}

std::string PortalHotkeys::shortcutId(int slot)
{
    // The desktop keeps what the user bound under this id, so it must not change between runs.
    return "slot-" + std::to_string(slot + 1);
}

HotkeyBindResult PortalHotkeys::activate(const Binding& binding)
{
    if (state_ == State::Failed || activatedSubscription_ == 0)
        return HotkeyBindResult::unavailable;
    slots_[shortcutId(binding.slot)] = binding.slot;
    bindSoon();
    return HotkeyBindResult::bound;
}

void PortalHotkeys::bindSoon()
{
    // Bindings come in a burst; the desktop gets them in one list and asks the user once.
    if (bindPending_.active())
        return;
    // At the default priority, as the loop's other work: soon after the burst, not when idle.
    bindPending_.reset(g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<PortalHotkeys*>(data);
            self->bindPending_.forget();
            if (self->state_ == State::NoSession)
                self->createSession();
            else if (self->state_ == State::Ready)
                self->bindShortcuts();
            return G_SOURCE_REMOVE;
        },
        this, nullptr));
}

void PortalHotkeys::createSession()
{
    state_ = State::Creating;
    const std::string token = PortalRequest::newToken();
    const std::string sessionToken = PortalRequest::newToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(sessionToken.c_str()));
    sessionRequest_ = PortalRequest::start(bus_.get(), kInterface, "CreateSession", g_variant_new("(a{sv})", &options),
        token, [this](uint32_t response, GVariant* results) {
            // Some portals hand the session back as a string, others as an object path.
            const GVariantRef handle(g_variant_lookup_value(results, "session_handle", nullptr));
            session_.clear();
            if (handle
                && (g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING)
                    || g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH)))
                session_ = g_variant_get_string(handle.get(), nullptr);
            // Without a session nothing can be bound; the shortcuts just do not work, as when the
            // user declines them.
            if (response != 0 || !g_variant_is_object_path(session_.c_str())) {
                state_ = State::Failed;
                return;
            }
            state_ = State::Ready;
            bindShortcuts();
        });
}

void PortalHotkeys::bindShortcuts()
{
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const Binding& binding : bindings()) {
        const std::string id = shortcutId(binding.slot);
        const std::string description = "Play or pause the station of shortcut " + std::to_string(binding.slot + 1);
        const std::string trigger = portalTrigger(binding.shortcut);
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description.c_str()));
        g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
        g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &properties);
    }
    const std::string token = PortalRequest::newToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // What the desktop finally bound is its business and the user's: a declined shortcut simply
    // never fires.
    bindRequest_ = PortalRequest::start(bus_.get(), kInterface, "BindShortcuts",
        g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options), token,
        [](uint32_t, GVariant*) {});
}

void PortalHotkeys::activated(const char* session, const char* shortcutId)
{
    if (session_ != session)
        return;
    const auto found = slots_.find(shortcutId);
    if (found != slots_.end())
        deliver(found->second);
}

} // namespace orvane::os
