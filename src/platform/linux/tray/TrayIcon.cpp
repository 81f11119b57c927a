/*
 * Tests an ordered list of candidate folders for the SVG and returns the first match as a
 * canonical path.
 */
#include "tray/TrayIcon.h"

#include "core/GLibRef.h"

#include <glib.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace orvane::os {

std::string trayIconThemePath()
{
    // The program's folder, through the link the kernel keeps to the running file.
    const GCharPtr program(g_file_read_link("/proc/self/exe", nullptr));
    const GCharPtr programDir(program ? g_path_get_dirname(program.get()) : nullptr);
    std::vector<std::string> candidates;
    if (programDir) {
        // A program in /usr/bin gives /usr/bin/../share/icons, which realpath below turns into
        // /usr/share/icons.
        candidates.push_back(std::string(programDir.get()) + "/../share/icons");
        candidates.push_back(std::string(programDir.get()) + "/icons");
    }
#ifdef ORVANE_SOURCE_DIR
    candidates.emplace_back(ORVANE_SOURCE_DIR "/packaging/icons");
#endif
    const std::string icon = std::string("/hicolor/scalable/apps/") + kTrayIconName + ".svg";
    for (const std::string& candidate : candidates) {
        // Looks for the icon, not just the folder: a share/icons without it must not hide a later
        // candidate.
        if (!g_file_test((candidate + icon).c_str(), G_FILE_TEST_EXISTS))
            continue;
        char canonical[PATH_MAX];
        // A folder that cannot be resolved is passed over like one without the icon.
        if (::realpath(candidate.c_str(), canonical) != nullptr)
            return canonical;
    }
    return {};
}

} // namespace orvane::os
