#include "instance/SingleInstance.h"

#include "core/SessionBus.h"

#include <array>
#include <string>
#include <string_view>

namespace orvane::os {

namespace {

// How long a started instance may take to answer: its first play loads the media engine.
constexpr int kAnswerTimeoutMs = 10000;
// How long a start waits for an instance that is leaving to let go of the name, looking again
// this often.
constexpr gint64 kLeavingWaitUs = 10 * G_USEC_PER_SEC;
constexpr gulong kLeavingPollUs = 50 * 1000;

// The errors of a call whose instance left between finding its name and the answer (or is
// leaving): a new instance may take the name.
constexpr std::array<std::string_view, 8> kInstanceGone {
    "org.freedesktop.DBus.Error.ServiceUnknown",
    "org.freedesktop.DBus.Error.NameHasNoOwner",
    "org.freedesktop.DBus.Error.NoReply",
    "org.freedesktop.DBus.Error.UnknownMethod",
    "org.freedesktop.DBus.Error.UnknownObject",
    "org.freedesktop.DBus.Error.UnknownInterface",
    "org.freedesktop.DBus.Error.Disconnected",
    InstanceService::kErrorLeaving,
};

// What handing a command over came to: an exit status, or none when the instance was gone.
struct HandOver {
    std::optional<int> exitStatus;
};

HandOver handOver(GDBusConnection* bus, const InstanceCommand& command, std::FILE* err)
{
    GError* raw = nullptr;
    const GVariantRef answer(
        g_dbus_connection_call_sync(bus, kInstanceBusName, kInstanceObjectPath, kInstanceInterface, command.method(),
            command.arguments(), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutMs, nullptr, &raw));
    const GErrorPtr error(raw);
    if (answer)
        return { 0 };
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        std::fprintf(err, "orvanemenu: the running orvanemenu does not answer; nothing changes\n");
        return { 1 };
    }
    const GCharPtr remote(g_dbus_error_get_remote_error(error.get()));
    const std::string_view name = remote ? remote.get() : "";
    if (const std::optional<AppCommandOutcome> outcome = outcomeOfErrorName(name)) {
        std::fprintf(err, "orvanemenu: %s\n", describeOutcome(*outcome, command).c_str());
        return { exitStatusOf(*outcome) };
    }
    for (const std::string_view gone : kInstanceGone) {
        if (name == gone)
            return {};
    }
    // Only the error's name, which the bus keeps to a plain form: its message is the peer's text.
    std::fprintf(err, "orvanemenu: the running orvanemenu refused the command (%s)\n",
        name.empty() ? "no error name" : std::string(name).c_str());
    return { 1 };
}

} // namespace

InstanceStart startInstance(const std::optional<InstanceCommand>& command, std::FILE* err)
{
    std::string problem;
    GObjectRef<GDBusConnection> bus = sessionBus(&problem);
    if (!bus) {
        if (!command)
            return {}; // a process of its own, as on a desktop without a session bus
        std::fprintf(err,
            "orvanemenu: cannot reach the session bus (%s), where the running orvanemenu takes "
            "commands\n",
            problem.c_str());
        return { 1, nullptr };
    }
    // --quit starts nothing: with no instance there is nothing to end.
    if (command && command->kind == InstanceCommand::Kind::quit) {
        const HandOver result = handOver(bus.get(), *command, err);
        return { result.exitStatus.value_or(0), nullptr };
    }

    auto service = std::make_unique<InstanceService>(bus);
    const gint64 giveUpAt = g_get_monotonic_time() + kLeavingWaitUs;
    while (true) {
        switch (service->claimName(problem)) {
        case InstanceService::Claim::owned:
            if (command)
                service->performOwn(*command);
            return { std::nullopt, std::move(service) };
        case InstanceService::Claim::failed:
            if (command) {
                std::fprintf(err, "orvanemenu: cannot reach the running orvanemenu (%s)\n", problem.c_str());
                return { 1, nullptr };
            }
            std::fprintf(err,
                "orvanemenu: cannot ask the session bus for %s (%s); a second start will not find "
                "this one\n",
                kInstanceBusName, problem.c_str());
            return {};
        case InstanceService::Claim::taken:
            break;
        }
        const HandOver result = handOver(bus.get(), command.value_or(InstanceCommand {}), err);
        if (result.exitStatus) {
            if (!command && *result.exitStatus == 0)
                std::fprintf(err, "orvanemenu: already running; this start ends\n");
            return { result.exitStatus, nullptr };
        }
        // The instance is leaving: once its name is free, this start becomes the next one.
        if (g_get_monotonic_time() > giveUpAt) {
            std::fprintf(err, "orvanemenu: the running orvanemenu is quitting and still holds %s; try again\n",
                kInstanceBusName);
            return { 1, nullptr };
        }
        g_usleep(kLeavingPollUs);
    }
}

} // namespace orvane::os
