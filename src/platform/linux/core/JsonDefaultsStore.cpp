#include "core/JsonDefaultsStore.h"

#include "core/WholeFile.h"
#include "core/XdgConfigHome.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace orvane::os {

namespace {

using Json = nlohmann::json;

// Writing the document back recurses once a level: a file nested deeper is refused.
constexpr std::size_t kMaxNesting = 1024;

void report(const std::string& line)
{
    std::fprintf(stderr, "orvanemenu: %s\n", line.c_str());
}

// Builds the document as nlohmann's own reader does, but refuses nesting beyond kMaxNesting.
class DefaultsReader final : public nlohmann::json_sax<Json> {
public:
    Json root;
    // Why the file was refused; empty while it is fine.
    std::string problem;

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    // JSON text holds no binary values; only the binary formats make them.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& key) override
    {
        slot_ = &(*open_.back())[std::move(key)];
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const Json::exception& error) override
    {
        // what() starts with the exception's own id ("[json.exception.parse_error.101] ").
        const std::string what = error.what();
        const std::size_t idEnd = what.find("] ");
        problem = idEnd == std::string::npos ? what : what.substr(idEnd + 2);
        return false;
    }

private:
    // Puts `value` where the document is at: the root, the end of the open array, or the value
    // of the last key of the open object. Only the innermost open container grows, so the
    // pointers to the outer ones stay valid.
    Json* place(Json&& value)
    {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }
    bool add(Json&& value)
    {
        place(std::move(value));
        return true;
    }
    bool open(Json&& container)
    {
        if (open_.size() >= kMaxNesting) {
            problem = "nested more than " + std::to_string(kMaxNesting) + " levels deep";
            return false;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close()
    {
        open_.pop_back();
        return true;
    }

    std::vector<Json*> open_;
    Json* slot_ = nullptr;
};

} // namespace

std::string JsonDefaultsStore::defaultPath()
{
    return userConfigHome() + "/orvanemenu/defaults.json";
}

JsonDefaultsStore::JsonDefaultsStore(std::string path)
    : path_(std::move(path))
    , root_(std::make_unique<Json>(Json::object()))
{
    load();
}

JsonDefaultsStore::~JsonDefaultsStore() = default;

void JsonDefaultsStore::load()
{
    bool missing = false;
    std::string why;
    const std::optional<std::string> bytes = readWholeFile(path_, missing, why);
    if (!bytes) {
        if (!missing)
            report("cannot read " + path_ + " (" + why + "); starting with empty settings");
        return;
    }
    DefaultsReader reader;
    // nlohmann's reader takes a NUL byte for the end of the text and ignores what follows: a file
    // with more after it is not the file this program wrote.
    if (bytes->find('\0') != std::string::npos)
        reader.problem = "it holds a NUL byte";
    const bool parsed = reader.problem.empty() && Json::sax_parse(*bytes, &reader);
    if (!parsed || !reader.root.is_object()) {
        if (reader.problem.empty())
            reader.problem = "top level is not an object";
        report(path_ + " is unreadable (" + reader.problem + "); reading it as empty, and keeping it as " + path_
            + ".corrupt before it is next written");
        keepCorruptFile_ = true;
        return;
    }
    *root_ = std::move(reader.root);
}

void JsonDefaultsStore::save()
{
    std::error_code unused;
    const std::string folder = std::filesystem::absolute(path_, unused).parent_path().string();
    if (g_mkdir_with_parents(folder.c_str(), 0777) != 0) {
        report("cannot create " + folder + "; this change is kept until the program ends only");
        return;
    }
    if (keepCorruptFile_) {
        const std::string aside = path_ + ".corrupt";
        struct stat file { };
        if (std::rename(path_.c_str(), aside.c_str()) != 0 && ::lstat(path_.c_str(), &file) == 0) {
            report("cannot keep the unreadable " + path_ + " as " + aside
                + "; not overwriting it, so this change is kept until the program ends only");
            return;
        }
        keepCorruptFile_ = false;
    }
    // Indented by four, for people who edit it; text that is not UTF-8 is written with
    // replacement characters rather than failing the whole write.
    const std::string text = root_->dump(4, ' ', false, Json::error_handler_t::replace) + '\n';
    std::string why;
    if (!replaceWholeFile(path_, text, why))
        report("cannot write " + path_ + " (" + why + "); this change is kept until the program ends only");
}

const Json* JsonDefaultsStore::find(const std::string& key) const
{
    const auto found = root_->find(key);
    return found == root_->end() ? nullptr : &*found;
}

std::optional<DefaultsArray> JsonDefaultsStore::arrayForKey(const std::string& key) const
{
    const Json* value = find(key);
    if (!value || !value->is_array())
        return std::nullopt;
    DefaultsArray result;
    result.reserve(value->size());
    for (const Json& element : *value) {
        if (element.is_string())
            result.emplace_back(element.get<std::string>());
        else
            result.emplace_back(std::nullopt);
    }
    return result;
}

void JsonDefaultsStore::setStringArray(const std::string& key, const std::vector<std::string>& value)
{
    (*root_)[key] = value;
    save();
}

std::optional<std::string> JsonDefaultsStore::stringForKey(const std::string& key) const
{
    const Json* value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

void JsonDefaultsStore::setString(const std::string& key, const std::string& value)
{
    (*root_)[key] = value;
    save();
}

std::optional<double> JsonDefaultsStore::numberForKey(const std::string& key) const
{
    const Json* value = find(key);
    if (!value || !value->is_number() || !std::isfinite(value->get<double>()))
        return std::nullopt;
    return value->get<double>();
}

void JsonDefaultsStore::setNumber(const std::string& key, double value)
{
    if (!std::isfinite(value))
        return;
    (*root_)[key] = value;
    save();
}

} // namespace orvane::os
