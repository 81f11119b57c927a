// What one rebuild of the 342-entry status menu costs: the menu logic building its model, and
// that model exported over dbusmenu with its change signals, as the program does after every
// station choice, assignment and login toggle. Also what a panel's fetch of the whole menu costs.
// Prints time and heap allocations per rebuild (every malloc, calloc and realloc; GLib 2.74's
// slice allocator serves small GLib blocks from its own pages, which are not counted). Run it
// inside a session bus (run_rebuild.sh) so that the export goes over a real connection.
#include "fakes/FakePlatform.h"
#include "menu/MenuManager.h"
#include "playback/AudioPlayer.h"
#include "tray/BuiltInLocalizedText.h"
#include "tray/DBusMenuLayout.h"
#include "tray/DBusTypes.h"
#include "tray/TrayStatusBar.h"
#include "tray/XdgLoginItem.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace {

std::atomic<uint64_t> allocations { 0 };

} // namespace

// Every heap block the process asks glibc for, whoever asks (C++'s operator new, GLib's
// g_malloc): the program's own malloc stands in front of glibc's for every library.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
}

namespace orvane {
namespace {

class NoApplication final : public Application {
public:
    void terminate() override { }
};

// An empty folder of its own for the autostart entry, removed with what the login item left in it.
struct TemporaryFolder {
    TemporaryFolder()
    {
        GError* error = nullptr;
        gchar* made = g_dir_make_tmp("orvane-bench-XXXXXX", &error);
        if (made == nullptr) {
            g_printerr("bench: no temporary folder: %s\n", error->message);
            g_error_free(error);
            std::abort();
        }
        path = made;
        g_free(made);
    }
    ~TemporaryFolder()
    {
        g_remove((path + "/autostart/orvanemenu.desktop").c_str());
        g_rmdir((path + "/autostart").c_str());
        g_rmdir(path.c_str());
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string path;
};

// The program's menu, built by the real menu logic over in-memory slot store and hot keys, with
// the real translations and autostart check.
struct MenuBench {
    explicit MenuBench(std::shared_ptr<StatusItem> item)
        : loginItem(autostart.path + "/autostart/orvanemenu.desktop", "/usr/bin/orvanemenu")
        , statusItem(std::move(item))
    {
        auto& p = fakes.platform;
        audioPlayer = AudioPlayer::create({ p.media, p.nowPlaying, p.remoteCommands, p.http, p.mainThread, p.streams });
        manager = MenuManager::create(
            statusItem, audioPlayer, { fakes.hotkeys, fakes.defaults, loginItem, text, fakes.updaters });
        manager->start();
    }

    // Moves slot 4 between two stations so that each rebuild changes a title, ticks and a shortcut.
    void changeSomething()
    {
        flip = !flip;
        fakes.defaults.setStringArray("hotkeyChannels",
            { "orvane_pulse", "orvane_harbour", "orvane_spoken_fm", flip ? "orvane_concert" : "orvane_lune", "" });
    }
    void rebuild() { audioPlayer->onStateChange(); }

    test::FakePlatform fakes;
    TemporaryFolder autostart;
    os::XdgLoginItem loginItem;
    os::BuiltInLocalizedText text;
    std::shared_ptr<StatusItem> statusItem;
    std::shared_ptr<AudioPlayer> audioPlayer;
    std::shared_ptr<MenuManager> manager;
    bool flip = false;
};

// What is ready on GLib's default main context, the one the program's event loop runs.
void runEventLoop()
{
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

void reportAllocations(benchmark::State& state, uint64_t before)
{
    state.counters["allocs"]
        = benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_MenuModelRebuild(benchmark::State& state)
{
    auto item = std::make_shared<test::FakeStatusItem>();
    MenuBench bench(item);
    const uint64_t before = allocations.load();
    for (auto _ : state) {
        bench.changeSomething();
        bench.rebuild();
    }
    reportAllocations(state, before);
    state.counters["entries"] = 342;
}
BENCHMARK(BM_MenuModelRebuild)->Unit(benchmark::kMicrosecond);

void BM_MenuRebuildAndExport(benchmark::State& state)
{
    NoApplication application;
    MenuBench bench(std::make_shared<os::TrayStatusItem>(application, nullptr));
    runEventLoop();
    const uint64_t before = allocations.load();
    for (auto _ : state) {
        bench.changeSomething();
        bench.rebuild();
        // The change signals (what changed, and the new layout revision) go out on the next
        // turn of the event loop; that is part of the export.
        runEventLoop();
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_MenuRebuildAndExport)->Unit(benchmark::kMicrosecond);

void BM_WholeLayoutReply(benchmark::State& state)
{
    auto item = std::make_shared<test::FakeStatusItem>();
    MenuBench bench(item);
    const auto menu = std::make_shared<const MenuModel>(item->menu);
    const uint64_t before = allocations.load();
    for (auto _ : state) {
        // Ids are assigned on the first request after a rebuild, then the reply is written.
        os::DBusMenuLayout layout(menu);
        GVariant* reply = g_variant_ref_sink(layout.toVariant(os::DBusMenuLayout::kRootId, -1, {}));
        // What goes on the wire: GVariant lays the value out when its bytes are first asked for.
        benchmark::DoNotOptimize(g_variant_get_data(reply));
        g_variant_unref(reply);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_WholeLayoutReply)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvane

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
