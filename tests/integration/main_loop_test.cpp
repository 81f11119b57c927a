// The program's GLib main loop and its termination signals, on GLib's default main context.
#include "core/MainLoop.h"
#include "core/UnixSignals.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>

namespace orvane::os {
namespace {

// Ends `loop` if a test's own way to end it never comes, and says so.
class Backstop {
public:
    explicit Backstop(GLibMainLoop& loop)
        : id_(g_timeout_add_seconds(10, fire, this))
        , loop_(loop)
    {
    }
    ~Backstop()
    {
        if (!fired_)
            g_source_remove(id_);
    }
    bool fired() const { return fired_; }

private:
    static gboolean fire(gpointer self)
    {
        auto* backstop = static_cast<Backstop*>(self);
        backstop->fired_ = true;
        backstop->loop_.terminate();
        return G_SOURCE_REMOVE;
    }

    guint id_;
    GLibMainLoop& loop_;
    bool fired_ = false;
};

TEST(MainLoop, RunsTheDefaultContextUntilTerminated)
{
    GLibMainLoop loop;
    Backstop backstop(loop);
    int turns = 0;
    struct Work {
        GLibMainLoop& loop;
        int& turns;
    } work { loop, turns };
    // A source of the default context runs, and ending the loop from it returns run().
    g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Work*>(data);
            if (++w->turns < 3)
                return G_SOURCE_CONTINUE;
            w->loop.terminate();
            return G_SOURCE_REMOVE;
        },
        &work);
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(turns, 3);
    EXPECT_FALSE(backstop.fired());
}

TEST(MainLoop, TerminatedBeforeItRunsReturnsAtOnce)
{
    GLibMainLoop loop;
    Backstop backstop(loop);
    loop.terminate();
    EXPECT_EQ(loop.run(), 0);
    EXPECT_FALSE(backstop.fired());
}

// A signal that comes while the program still starts (before the loop exists) ends the loop on
// its first turn instead of killing the process; each of the three is caught.
class TerminationSignal : public ::testing::TestWithParam<int> { };

TEST_P(TerminationSignal, CaughtBeforeTheLoopRunsEndsItOnItsFirstTurn)
{
    catchTerminationSignals();
    ASSERT_EQ(std::raise(GetParam()), 0);
    GLibMainLoop loop;
    Backstop backstop(loop);
    quitOnTerminationSignals(loop);
    EXPECT_EQ(loop.run(), 0);
    EXPECT_FALSE(backstop.fired());
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

} // namespace
} // namespace orvane::os
