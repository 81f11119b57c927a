#pragma once
// The per-user defaults store: typed values under string keys, kept across runs.
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// An array as stored: each element is its text, or none when the element is not a string.
using DefaultsArray = std::vector<std::optional<std::string>>;

class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;
    // The array under `key`; none when the key is missing or holds something else.
    virtual std::optional<DefaultsArray> arrayForKey(const std::string& key) const = 0;
    // Replaces the value under `key`; kept across runs and read back by the next call.
    virtual void setStringArray(const std::string& key, const std::vector<std::string>& value) = 0;
    // The string under `key`; none when missing or not a string.
    virtual std::optional<std::string> stringForKey(const std::string& key) const = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
};

} // namespace orvane
