#pragma once
// Reading and replacing a small file whole: the defaults file and the autostart entry.
#include <optional>
#include <string>
#include <string_view>

namespace orvane::os {

// The contents of `path`; none with `missing` set when there is no such file, none with `why`
// (the system's reason) when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path, bool& missing, std::string& why);

// Replaces `path` with `contents` through a temporary file beside it, flushed to disk and renamed
// over the old one, so a crash at any moment leaves either the old or the new file, never a torn
// one. A symbolic link is followed and the file it names replaced; an existing file keeps its
// permissions, and one that is not writable is left alone. On failure `why` says what went wrong.
bool replaceWholeFile(const std::string& path, std::string_view contents, std::string& why);

} // namespace orvane::os
