#pragma once
// The running program's command object on the session bus, and the bus name that makes this
// process the one instance: later starts find it there and hand their command over.
#include "core/GLibRef.h"
#include "instance/InstanceCommand.h"
#include "platform/AppCommands.h"
#include "platform/StatusItem.h"

#include <string>
#include <vector>

namespace orvane::os {

class InstanceService final : public AppCommandCenter {
public:
    // An error that tells a caller the program is leaving: it may start a new instance once the
    // name is free.
    static constexpr const char* kErrorLeaving = "org.orvanemenu.OrvaneMenu.Error.Leaving";

    // Exports the command object on `bus`. Calls are answered once the name is claimed, the
    // application is served and the handlers are set, in the order they came.
    explicit InstanceService(GObjectRef<GDBusConnection> bus);
    // Stops, and gives the name back at once, so the next start can take it.
    ~InstanceService() override;
    InstanceService(const InstanceService&) = delete;
    InstanceService& operator=(const InstanceService&) = delete;

    enum class Claim { owned, taken, failed };
    // Asks the bus for the name, without queueing for it: either this process is the instance
    // from now on, or another one is. `error` says why it failed.
    Claim claimName(std::string& error);

    // --quit ends `application`.
    void serve(Application& application);
    void setHandlers(AppCommandHandlers handlers) override;
    // This process's own command, carried out first once the program is ready; what keeps it from
    // acting is one line on standard error.
    void performOwn(InstanceCommand command);
    // The program is leaving: calls are refused from now on, and every answer given is sent.
    void stop();

private:
    struct Pending {
        InstanceCommand command;
        GDBusMethodInvocation* invocation = nullptr; // answered exactly once; none for our own
    };

    static void onMethodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    bool ready() const;
    void runSoon();
    void runPending();
    AppCommandOutcome run(const InstanceCommand& command);

    GObjectRef<GDBusConnection> bus_;
    guint registration_ = 0;
    bool owned_ = false;
    bool stopped_ = false;
    Application* application_ = nullptr;
    AppCommandHandlers handlers_;
    std::vector<Pending> pending_;
    GSourceId runSoon_;
};

} // namespace orvane::os
