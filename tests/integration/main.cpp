// One application object for every component test. Qt's event loop turns GLib's default main
// context, where the components do their work (GDBus, libsoup, the GStreamer bus watch), and
// serves Qt D-Bus, the tests' own client of the bus; tests spin it as they need.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <clocale>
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
    QCoreApplication app(argc, argv);
    // Qt's application object sets the C library's locale from the environment; the program never
    // does, so the messages of GLib and its modules (a TLS failure's text, say) reach it untranslated
    // whatever the desktop's language. The components are tested as the program runs them.
    std::setlocale(LC_ALL, "C");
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
