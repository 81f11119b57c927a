#include "core/MainLoop.h"

#include <glib.h>

namespace orvane::os {

GLibMainLoop::GLibMainLoop()
    : loop_(g_main_loop_new(nullptr, FALSE))
{
}

GLibMainLoop::~GLibMainLoop()
{
    g_main_loop_unref(loop_);
}

int GLibMainLoop::run()
{
    // g_main_loop_run() forgets a quit that came before it.
    if (!terminated_)
        g_main_loop_run(loop_);
    return 0;
}

void GLibMainLoop::terminate()
{
    terminated_ = true;
    g_main_loop_quit(loop_);
}

} // namespace orvane::os
