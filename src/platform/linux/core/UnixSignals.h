#pragma once

namespace orvane {
class Application;
}

namespace orvane::os {

// SIGTERM, SIGINT and SIGHUP (logout, a service manager's stop, Ctrl+C) terminate `app` the
// orderly way: the event loop ends and what main() made is torn down, so the process exits with 0.
// A signal that was ignored when the process started (nohup) stays ignored; the same signal a
// second time, while the teardown still runs, ends the process at once. `app` must outlive the
// main loop's last turn, or another call name the next one.
void quitOnTerminationSignals(Application& app);
// Catches those signals from now on, before the event loop exists (the start-up wait for a tray
// host): one that arrives meanwhile terminates `app` on the loop's first turn once
// quitOnTerminationSignals is called.
void catchTerminationSignals();

} // namespace orvane::os
