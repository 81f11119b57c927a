// One main for every component test. The components do their work on GLib's default main context
// (GDBus, libsoup, the GStreamer bus watch), and so do the tests' own D-Bus clients and child
// processes; tests iterate it as they need (support/TestSupport.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    // GIO's proxy resolver, which every HTTP request consults, reads the desktop's proxy settings
    // through dconf, whose GDBus connection raises SIGTERM in this process when the tests' private
    // session bus goes away at exit (GLib 2.74, seen in gdb: raise from dconf's worker thread).
    // Settings of the process's own keep the tests off the bus and off any proxy of the machine.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // The C library's locale stays "C", as in the program, which never sets it: the messages of
    // GLib and its modules (a TLS failure's text, say) reach it untranslated whatever the
    // desktop's language. The components are tested as the program runs them.
    // --playbin=playbin|playbin3 runs the engine's tests on that path (ORVANEMENU_PLAYBIN), as
    // ctest does for each (tests/integration/CMakeLists.txt).
    constexpr std::string_view kPlaybinOption = "--playbin=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(kPlaybinOption))
            setenv("ORVANEMENU_PLAYBIN", std::string(arg.substr(kPlaybinOption.size())).c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
