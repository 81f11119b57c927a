#pragma once
// An in-memory defaults store that can hold values of any shape and counts its writes.
#include "platform/DefaultsStore.h"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane::test {

class FakeDefaultsStore : public DefaultsStore {
public:
    // A value that is neither an array nor a string (a number, a dictionary …).
    struct OtherValue {
        bool operator==(const OtherValue&) const = default;
    };
    using Value = std::variant<DefaultsArray, std::string, OtherValue>;

    std::optional<DefaultsArray> arrayForKey(const std::string& key) const override
    {
        ++reads;
        const auto found = values.find(key);
        if (found == values.end()) {
            return std::nullopt;
        }
        if (const auto* array = std::get_if<DefaultsArray>(&found->second)) {
            return *array;
        }
        return std::nullopt;
    }

    void setStringArray(const std::string& key, const std::vector<std::string>& value) override
    {
        ++writes;
        arrayWrites.push_back(value);
        values[key] = DefaultsArray(value.begin(), value.end());
    }

    std::optional<std::string> stringForKey(const std::string& key) const override
    {
        const auto found = values.find(key);
        if (found == values.end()) {
            return std::nullopt;
        }
        if (const auto* text = std::get_if<std::string>(&found->second)) {
            return *text;
        }
        return std::nullopt;
    }

    void setString(const std::string& key, const std::string& value) override
    {
        ++writes;
        values[key] = value;
    }

    // Puts a list of strings in place without counting it as a write of the program.
    void storeStrings(const std::string& key, const std::vector<std::string>& strings)
    {
        values[key] = DefaultsArray(strings.begin(), strings.end());
    }

    // The value under `key` when it is an array of strings only; none otherwise.
    std::optional<std::vector<std::string>> strings(const std::string& key) const
    {
        const auto found = values.find(key);
        if (found == values.end()) {
            return std::nullopt;
        }
        const auto* array = std::get_if<DefaultsArray>(&found->second);
        if (array == nullptr) {
            return std::nullopt;
        }
        std::vector<std::string> result;
        for (const auto& element : *array) {
            if (!element) {
                return std::nullopt;
            }
            result.push_back(*element);
        }
        return result;
    }

    std::map<std::string, Value> values;
    int writes = 0;
    mutable int reads = 0;
    std::vector<std::vector<std::string>> arrayWrites;
};

} // namespace orvane::test
