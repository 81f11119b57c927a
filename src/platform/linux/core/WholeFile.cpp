#include "core/WholeFile.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::os {

namespace {

// As many links as the kernel itself follows before it gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

std::string systemReason(int error)
{
    return std::strerror(error);
}

// The file a write to `path` should replace: the end of its chain of symbolic links, so a
// configuration kept elsewhere and linked into place stays linked.
std::string finalTarget(const std::string& path)
{
    std::filesystem::path target(path);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code error;
        const std::filesystem::path link = std::filesystem::read_symlink(target, error);
        if (error)
            break;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target.string();
}

bool writeAll(int fd, std::string_view contents)
{
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        contents.remove_prefix(std::size_t(written));
    }
    return true;
}

} // namespace

std::optional<std::string> readWholeFile(const std::string& path, bool& missing, std::string& why)
{
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A folder on the way that is a plain file means there is no such file either.
        missing = errno == ENOENT || errno == ENOTDIR;
        why = systemReason(errno);
        return std::nullopt;
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = systemReason(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        contents.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return contents;
}

bool replaceWholeFile(const std::string& path, std::string_view contents, std::string& why)
{
    const std::string target = finalTarget(path);
    struct stat existing { };
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // A file its owner made read-only is a choice to respect, not an obstacle to step round.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        why = "it is not writable";
        return false;
    }

    // A new file gets 0666 less the umask, as open() gives it; a replaced one keeps its own mode.
    std::string temporary = target + ".XXXXXX";
    const int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = systemReason(errno);
        return false;
    }
    bool written
        = (!exists || ::fchmod(fd, existing.st_mode & 07777) == 0) && writeAll(fd, contents) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    if (written)
        error = errno;
    ::unlink(temporary.c_str());
    why = systemReason(error);
    return false;
}

} // namespace orvane::os
