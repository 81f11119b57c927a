#pragma once

class QCoreApplication;

namespace orvane::os {

// SIGTERM, SIGINT and SIGHUP (logout, a service manager's stop, Ctrl+C) quit `app` the orderly
// way: the event loop ends and what main() made is torn down, so the process exits with 0. A
// signal that was ignored when the process started (nohup) stays ignored; the same signal a
// second time, while the teardown still runs, ends the process at once.
void quitOnTerminationSignals(QCoreApplication& app);
// Catches those signals from now on, before the application object exists (the start-up wait
// for a tray host): one that arrives meanwhile quits `app` as soon as quitOnTerminationSignals
// is called.
void catchTerminationSignals();

} // namespace orvane::os
