#pragma once
// Files for tests: a temporary folder that goes with its contents, and whole files read and written.
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace orvane::testing {

// A new folder under `parent`, or under the temporary one (TMPDIR) when none is named, removed
// with everything in it when the object goes.
class TemporaryDir {
public:
    explicit TemporaryDir(const std::string& parent = {})
    {
        if (parent.empty()) {
            if (gchar* made = g_dir_make_tmp("orvane-test-XXXXXX", nullptr)) {
                path_ = made;
                g_free(made);
            }
            return;
        }
        std::string name = parent + "/orvane-test-XXXXXX";
        if (g_mkdtemp(name.data()))
            path_ = name;
    }
    ~TemporaryDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDir(const TemporaryDir&) = delete;
    TemporaryDir& operator=(const TemporaryDir&) = delete;

    bool isValid() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string filePath(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole of a file; empty when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file with `bytes`, making its folder first; whether all of it was written.
inline bool writeFile(const std::string& path, const std::string& bytes)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.flush();
    return bool(out);
}

// The names of everything in a folder, hidden ones too, in order; empty when it cannot be read.
inline std::vector<std::string> folderEntries(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace orvane::testing
