#pragma once
// The program's event loop on the main thread: what main() runs and what the quit entry ends.
#include "platform/StatusItem.h"

// GLib's own declaration; the widgets module implements a loop without GLib's headers.
typedef struct _GMainLoop GMainLoop;

namespace orvane::os {

// Every loop here serves GLib's default main context, where the platform's D-Bus objects,
// timeouts, signal watch and GStreamer's bus watch are attached.
class MainLoop : public Application {
public:
    // Runs until terminate(); returns the process's exit status. After a terminate() that came
    // first it returns at once.
    virtual int run() = 0;
};

// A GMainLoop on the default main context: the loop of a process that loads no GUI toolkit.
class GLibMainLoop final : public MainLoop {
public:
    GLibMainLoop();
    ~GLibMainLoop() override;
    GLibMainLoop(const GLibMainLoop&) = delete;
    GLibMainLoop& operator=(const GLibMainLoop&) = delete;

    int run() override;
    void terminate() override;

private:
    GMainLoop* loop_;
    bool terminated_ = false;
};

} // namespace orvane::os
