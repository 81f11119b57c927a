#include "hotkeys/PortalRequest.h"

#include <utility>

namespace orvane::os {

namespace {
constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr uint32_t kOtherError = 2;

// What the reply callback needs; the request may be gone by the time it runs.
struct PendingReply {
    PortalRequest* request;
    GObjectRef<GCancellable> cancellable;
};
} // namespace

std::string PortalRequest::newToken()
{
    static unsigned counter = 0;
    return "orvanemenu_" + std::to_string(++counter) + "_" + std::to_string(g_random_int());
}

PortalRequest::PortalRequest(GDBusConnection* bus, Completion completion)
    : bus_(GObjectRef<GDBusConnection>::retain(bus))
    , completion_(std::move(completion))
    , cancellable_(g_cancellable_new())
{
}

PortalRequest::~PortalRequest()
{
    g_cancellable_cancel(cancellable_.get());
    stopListening();
}

std::unique_ptr<PortalRequest> PortalRequest::start(GDBusConnection* bus, const char* interface, const char* method,
    GVariant* parameters, const std::string& token, Completion completion)
{
    std::unique_ptr<PortalRequest> request(new PortalRequest(bus, std::move(completion)));
    // The request object's path follows from our bus name and the token, so we listen before
    // calling and cannot miss a Response that comes quickly.
    std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) + 1 : "";
    for (char& c : sender) {
        if (c == '.')
            c = '_';
    }
    request->listen(std::string(kPortalPath) + "/request/" + sender + "/" + token);

    g_dbus_connection_call(
        bus, kPortalService, kPortalPath, interface, method, parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
        -1, request->cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
            GError* raw = nullptr;
            const GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
            const GErrorPtr error(raw);
            if (g_cancellable_is_cancelled(pending->cancellable.get()))
                return;
            pending->request->replied(reply.get());
        },
        new PendingReply { request.get(), request->cancellable_ });
    return request;
}

void PortalRequest::listen(const std::string& path)
{
    stopListening();
    path_ = path;
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortalService, kRequestInterface, "Response", path_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer self) {
            // One of another shape is not the answer this request waits for.
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
                return;
            guint32 response = 0;
            GVariant* results = nullptr;
            g_variant_get(parameters, "(u@a{sv})", &response, &results);
            const GVariantRef owned(results);
            static_cast<PortalRequest*>(self)->finish(response, owned.get());
        },
        this, nullptr);
}

void PortalRequest::stopListening()
{
    // Unsubscribed on the thread that subscribed, GDBus calls nothing of ours afterwards, even for
    // a signal already queued.
    if (subscription_ != 0)
        g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    subscription_ = 0;
}

void PortalRequest::replied(GVariant* reply)
{
    if (!completion_)
        return; // the Response came first
    if (!reply) {
        const GVariantRef none(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
        finish(kOtherError, none.get());
        return;
    }
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // Portals older than the token convention answer on a path of their own choosing.
    if (path_ != path)
        listen(path);
}

void PortalRequest::finish(uint32_t response, GVariant* results)
{
    if (!completion_)
        return;
    stopListening();
    const Completion completion = std::move(completion_);
    completion_ = nullptr;
    // Touches nothing of the request after this: its owner may let it go in there.
    completion(response, results);
}

} // namespace orvane::os
