#include "instance/InstanceService.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

namespace orvane::os {

namespace {

constexpr const char* kIntrospection = R"XML(<node>
 <interface name="org.orvanemenu.OrvaneMenu">
  <method name="Activate"/>
  <method name="PressSlot"><arg name="slot" type="u" direction="in"/></method>
  <method name="Play"><arg name="station" type="s" direction="in"/></method>
  <method name="Toggle"/>
  <method name="Skip"><arg name="seconds" type="i" direction="in"/></method>
  <method name="Quit"/>
 </interface>
</node>)XML";

// RequestName's answers: the bus made this process the name's owner, or it already was.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

} // namespace

InstanceService::InstanceService(GObjectRef<GDBusConnection> bus)
    : bus_(std::move(bus))
{
    GError* raw = nullptr;
    const std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(g_dbus_node_info_new_for_xml(kIntrospection, &raw));
    GErrorPtr failure(raw);
    if (node) {
        static const GDBusInterfaceVTable kVTable { onMethodCall, nullptr, nullptr, {} };
        registration_ = g_dbus_connection_register_object(
            bus_.get(), kInstanceObjectPath, node->interfaces[0], &kVTable, this, nullptr, &raw);
        failure.reset(raw);
    }
    if (failure)
        std::fprintf(stderr,
            "orvanemenu: cannot export %s on the session bus (%s); later starts cannot reach "
            "this one\n",
            kInstanceObjectPath, failure->message);
}

InstanceService::~InstanceService()
{
    stop();
    if (!owned_)
        return;
    GError* raw = nullptr;
    const GVariantRef released(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", kInstanceBusName), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
    // A bus that is gone has dropped the name by itself.
    const GErrorPtr ignored(raw);
}

InstanceService::Claim InstanceService::claimName(std::string& error)
{
    if (registration_ == 0) {
        error = "the command object is not exported";
        return Claim::failed;
    }
    // Asked for only now that the object is there: whoever finds the name can be answered. Not
    // queued for: a start that finds it taken hands over and ends. GIO's owner flags are the
    // bus's own values.
    GError* raw = nullptr;
    const GVariantRef answer(
        g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", kInstanceBusName, guint32(G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE)),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
    const GErrorPtr failure(raw);
    if (!answer) {
        error = failure ? failure->message : "no answer";
        return Claim::failed;
    }
    guint32 result = 0;
    g_variant_get(answer.get(), "(u)", &result);
    owned_ = result == kPrimaryOwner || result == kAlreadyOwner;
    return owned_ ? Claim::owned : Claim::taken;
}

void InstanceService::serve(Application& application)
{
    application_ = &application;
    runSoon();
}

void InstanceService::setHandlers(AppCommandHandlers handlers)
{
    handlers_ = std::move(handlers);
    runSoon();
}

void InstanceService::performOwn(InstanceCommand command)
{
    // Before any caller's: the bus delivers nothing until the main loop runs.
    pending_.insert(pending_.begin(), Pending { std::move(command), nullptr });
    runSoon();
}

void InstanceService::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    runSoon_.reset();
    // GDBus answers later calls for an unregistered object with an error at once.
    if (registration_ != 0)
        g_dbus_connection_unregister_object(bus_.get(), registration_);
    registration_ = 0;
    for (Pending& pending : std::exchange(pending_, {})) {
        if (pending.invocation)
            g_dbus_method_invocation_return_dbus_error(pending.invocation, kErrorLeaving, "OrvaneMenu is quitting");
    }
    // The answers given so far, --quit's among them, leave before the process does.
    if (bus_)
        g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

void InstanceService::onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    auto& service = *static_cast<InstanceService*>(self);
    const std::string_view name = method;
    InstanceCommand command;
    // GDBus has checked the arguments' types against the interface; their values are checked
    // where they are used, as any peer on the session bus may call.
    if (name == "Activate") {
        // A plain second start: the program is already here, nothing to do.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    } else if (name == "PressSlot") {
        guint32 slot = 0;
        g_variant_get(parameters, "(u)", &slot);
        command.kind = InstanceCommand::Kind::slot;
        command.slot = slot;
    } else if (name == "Play") {
        const char* station = nullptr;
        g_variant_get(parameters, "(&s)", &station);
        command.kind = InstanceCommand::Kind::play;
        command.station = station;
    } else if (name == "Toggle") {
        command.kind = InstanceCommand::Kind::toggle;
    } else if (name == "Skip") {
        gint32 seconds = 0;
        g_variant_get(parameters, "(i)", &seconds);
        command.kind = InstanceCommand::Kind::skip;
        command.seconds = seconds;
    } else {
        command.kind = InstanceCommand::Kind::quit;
    }
    service.pending_.push_back(Pending { std::move(command), invocation });
    service.runSoon();
}

bool InstanceService::ready() const
{
    return application_ != nullptr && handlers_.pressSlot && handlers_.play && handlers_.toggle && handlers_.skip;
}

void InstanceService::runSoon()
{
    if (stopped_ || pending_.empty() || !ready() || runSoon_.active())
        return;
    runSoon_.reset(g_idle_add(
        [](gpointer self) {
            auto& service = *static_cast<InstanceService*>(self);
            service.runSoon_.forget();
            service.runPending();
            return G_SOURCE_REMOVE;
        },
        this));
}

void InstanceService::runPending()
{
    while (!pending_.empty() && !stopped_) {
        Pending pending = std::move(pending_.front());
        pending_.erase(pending_.begin());
        const bool quit = pending.command.kind == InstanceCommand::Kind::quit;
        // --quit is answered before the program starts to end, so the caller learns it was heard.
        const AppCommandOutcome outcome = quit ? AppCommandOutcome::done : run(pending.command);
        const std::string problem = describeOutcome(outcome, pending.command);
        if (pending.invocation == nullptr) {
            if (!problem.empty())
                std::fprintf(stderr, "orvanemenu: %s\n", problem.c_str());
        } else if (outcome == AppCommandOutcome::done) {
            g_dbus_method_invocation_return_value(pending.invocation, nullptr);
        } else {
            g_dbus_method_invocation_return_dbus_error(pending.invocation, errorNameOf(outcome), problem.c_str());
        }
        if (quit) {
            application_->terminate();
            return;
        }
    }
}

AppCommandOutcome InstanceService::run(const InstanceCommand& command)
{
    switch (command.kind) {
    case InstanceCommand::Kind::slot:
        // The key's digit, checked by the handler as the slot it names.
        return handlers_.pressSlot(command.slot - 1);
    case InstanceCommand::Kind::play:
        return handlers_.play(command.station);
    case InstanceCommand::Kind::toggle:
        return handlers_.toggle();
    case InstanceCommand::Kind::skip:
        return handlers_.skip(command.seconds);
    case InstanceCommand::Kind::activate:
    case InstanceCommand::Kind::quit:
        break;
    }
    return AppCommandOutcome::done;
}

} // namespace orvane::os
