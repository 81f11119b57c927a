#pragma once
// The start of the program as one instance per session: the first start owns the program's bus
// name and serves commands there; a later one hands its command over and ends.
#include "instance/InstanceCommand.h"
#include "instance/InstanceService.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace orvane::os {

struct InstanceStart {
    // Set when this start has ended: its command was handed over (or could not be), and the
    // process exits with this status.
    std::optional<int> exitStatus;
    // This process is the instance: it serves later starts' commands and carries out its own.
    // None when there is no session bus: the program then runs as a process of its own.
    std::unique_ptr<InstanceService> service;
};

// Becomes the instance, or hands `command` (none: a plain start) to the one already running. A
// command that cannot reach any instance is one line on `err` and status 1; --quit with none
// running does nothing and ends with status 0.
InstanceStart startInstance(const std::optional<InstanceCommand>& command, std::FILE* err);

} // namespace orvane::os
