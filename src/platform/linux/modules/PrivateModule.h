#pragma once
// The program's private modules: parts built as shared objects of their own (the XEmbed fallback,
// the media engine, the HTTP client) so that a process maps their libraries only once it needs them.
#include <string>

namespace orvane::os {

// The function `entry` of the module `file`, looked for beside the program (a build folder) and
// then in the program's private library folder (an installation, under whatever prefix). Null when
// neither loads, with the reason in `problem`. A loaded module is never unloaded.
void* resolvePrivateModule(const char* file, const char* entry, std::string& problem);

} // namespace orvane::os
