#include "modules/PrivateModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace orvane::os {

namespace {

// What dlerror() says about the last failure, or `fallback` when it says nothing.
std::string loaderError(const char* fallback)
{
    const char* error = dlerror();
    return error ? error : fallback;
}

} // namespace

void* resolvePrivateModule(const char* file, const char* entry, std::string& problem)
{
    namespace fs = std::filesystem;
    // The XEmbed module is loaded before any application object exists to ask for the program's folder.
    std::error_code failed;
    const fs::path program = fs::canonical("/proc/self/exe", failed);
    if (failed) {
        problem
            = std::string("cannot find the program's own folder to look for ") + file + " (" + failed.message() + ")";
        return nullptr;
    }
    const fs::path programDir = program.parent_path();
    fs::path installedDir = (programDir / ORVANE_MODULE_DIR_FROM_PROGRAM).lexically_normal();
    if (!installedDir.has_filename())
        installedDir = installedDir.parent_path();
    const fs::path candidates[] = { programDir / file, installedDir / file };
    problem = std::string(file) + " found neither beside the program nor in " + installedDir.string();
    for (const fs::path& candidate : candidates) {
        if (!fs::exists(candidate, failed))
            continue;
        // Never closed: the module's code and objects live as long as the process.
        void* library = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr) {
            problem = "cannot load " + candidate.string() + ": " + loaderError("unknown error");
            continue;
        }
        dlerror();
        if (void* function = dlsym(library, entry))
            return function;
        problem = "cannot resolve " + std::string(entry) + " in " + candidate.string() + ": "
            + loaderError("no such symbol");
    }
    return nullptr;
}

} // namespace orvane::os
