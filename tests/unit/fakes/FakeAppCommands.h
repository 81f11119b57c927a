#pragma once
// Keeps the handlers the logic installs, so a test can send the running program's commands.
#include "platform/AppCommands.h"

#include <utility>

namespace orvane::test {

class FakeAppCommands : public AppCommandCenter {
public:
    void setHandlers(AppCommandHandlers installed) override
    {
        ++installations;
        handlers = std::move(installed);
    }

    AppCommandHandlers handlers;
    int installations = 0;
};

} // namespace orvane::test
