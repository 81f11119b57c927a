#pragma once
#include "platform/StatusItem.h"

namespace orvane::os {

// Quitting ends the event loop; main() then returns.
class QtApplication final : public Application {
public:
    void terminate() override;
};

} // namespace orvane::os
