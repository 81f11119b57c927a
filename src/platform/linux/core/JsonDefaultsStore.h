#pragma once
// The per-user defaults store as one JSON object in $XDG_CONFIG_HOME/orvanemenu/defaults.json.
#include "platform/DefaultsStore.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace orvane::os {

class JsonDefaultsStore final : public DefaultsStore {
public:
    // The file the program uses: $XDG_CONFIG_HOME/orvanemenu/defaults.json, ~/.config when unset.
    static std::string defaultPath();

    explicit JsonDefaultsStore(std::string path);
    ~JsonDefaultsStore() override;
    JsonDefaultsStore(const JsonDefaultsStore&) = delete;
    JsonDefaultsStore& operator=(const JsonDefaultsStore&) = delete;

    std::optional<DefaultsArray> arrayForKey(const std::string& key) const override;
    void setStringArray(const std::string& key, const std::vector<std::string>& value) override;
    std::optional<std::string> stringForKey(const std::string& key) const override;
    void setString(const std::string& key, const std::string& value) override;

    // Numbers are kept by the platform layer only (the volume); the logic stores none.
    // The number under `key`; none when missing, not a number or not finite.
    std::optional<double> numberForKey(const std::string& key) const;
    // Ignored for a value that is not finite, which JSON cannot hold.
    void setNumber(const std::string& key, double value);

    const std::string& path() const { return path_; }

private:
    void load();
    void save();
    const nlohmann::json* find(const std::string& key) const;

    std::string path_;
    // The whole file, so keys this program does not know survive every write. Always an object.
    std::unique_ptr<nlohmann::json> root_;
    // The file on disk could not be read as an object; it is moved aside before the first write.
    bool keepCorruptFile_ = false;
};

} // namespace orvane::os
