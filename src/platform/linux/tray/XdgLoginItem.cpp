#include "tray/XdgLoginItem.h"

#include "core/WholeFile.h"
#include "core/XdgConfigHome.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace orvane::os {

namespace {

// Characters that a quoted argument of Exec must escape with a backslash.
bool needsQuotingEscape(char c)
{
    return c == '"' || c == '`' || c == '$' || c == '\\';
}

// The escapes of every string value, applied by readers before they read the quoting.
std::string escapeStringValue(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size() + 8);
    for (const char c : value) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\t')
            escaped += "\\t";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    return escaped;
}

std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// True when the [Desktop Entry] group of `contents` says Hidden=true.
bool isHidden(std::string_view contents)
{
    bool inMainGroup = false;
    while (!contents.empty()) {
        const std::size_t end = contents.find('\n');
        const std::string_view line = trimmed(contents.substr(0, end));
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.starts_with('#'))
            continue;
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && equals > 0 && trimmed(line.substr(0, equals)) == "Hidden")
            return trimmed(line.substr(equals + 1)) == "true";
    }
    return false;
}

// The running program's own file, its links resolved; empty when the system does not say.
std::string runningProgram()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::string() : program.string();
}

} // namespace

XdgLoginItem::XdgLoginItem()
    : XdgLoginItem(defaultEntryPath(), std::string())
{
}

XdgLoginItem::XdgLoginItem(std::string entryPath, std::string programPath)
    : entryPath_(std::move(entryPath))
    , programPath_(std::move(programPath))
{
}

std::string XdgLoginItem::defaultEntryPath()
{
    return userConfigHome() + "/autostart/orvanemenu.desktop";
}

std::string XdgLoginItem::execValue(std::string_view program)
{
    // Quote the whole path, escaping what the quoting rules name; a literal % is %% even inside
    // quotes, and the string escapes come last because readers undo them first. Every byte of
    // this is ASCII, so a path in UTF-8 passes through unchanged.
    std::string quoted;
    quoted.reserve(program.size() + 8);
    quoted += '"';
    for (const char c : program) {
        if (needsQuotingEscape(c))
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeStringValue(quoted);
}

bool XdgLoginItem::isEnabled() const
{
    bool missing = false;
    std::string why;
    const std::optional<std::string> contents = readWholeFile(entryPath_, missing, why);
    return contents && !isHidden(*contents);
}

bool XdgLoginItem::registerItem(std::string& error)
{
    const std::string program = programPath_.empty() ? runningProgram() : programPath_;
    if (program.empty()) {
        error = "the program's own path is unknown";
        return false;
    }
    const std::string folder = std::filesystem::path(entryPath_).parent_path().string();
    if (!folder.empty() && g_mkdir_with_parents(folder.c_str(), 0777) != 0) {
        error = "cannot create " + folder;
        return false;
    }
    std::string contents;
    contents += "[Desktop Entry]\n";
    contents += "Type=Application\n";
    contents += "Name=OrvaneMenu\n";
    contents += "Comment=Radio player in the status bar\n";
    contents += "Exec=" + execValue(program) + '\n';
    contents += "Icon=orvanemenu\n";
    contents += "Terminal=false\n";
    contents += "X-GNOME-Autostart-enabled=true\n";

    std::string why;
    if (!replaceWholeFile(entryPath_, contents, why)) {
        error = "cannot write " + entryPath_ + ": " + why;
        return false;
    }
    return true;
}

bool XdgLoginItem::unregisterItem(std::string& error)
{
    if (::unlink(entryPath_.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove " + entryPath_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace orvane::os
