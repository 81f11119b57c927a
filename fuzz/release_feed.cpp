// The release feed reader over any body the feed's server sends, and the version parser over
// the same bytes taken as a version text.
#include "Check.h"
#include "update/ReleaseFeed.h"
#include "update/SemanticVersion.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace {

// Whether a JSON writer takes it as a string: nlohmann's refuses bytes that are not UTF-8.
bool isValidUtf8(const std::string& text)
{
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// The scheme as GLib's URI parser reads it, lower-cased; empty when there is none.
std::string schemeOf(const std::string& url)
{
    const char* scheme = g_uri_peek_scheme(url.c_str());
    return scheme ? scheme : "";
}

std::string written(const orvane::SemanticVersion& v)
{
    std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    for (std::size_t i = 0; i < v.preRelease.size(); ++i)
        text += (i == 0 ? "-" : ".") + v.preRelease[i];
    if (!v.build.empty())
        text += "+" + v.build;
    return text;
}

// A parsed version is its text exactly, and orders consistently against a few others.
void checkVersion(const orvane::SemanticVersion& version, std::string_view text)
{
    using orvane::compareVersions;
    FUZZ_CHECK(written(version) == text);
    FUZZ_CHECK(compareVersions(version, version) == 0);
    for (const char* otherText : { "0.1.0", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0", "2.0.0+build.1" }) {
        const auto other = orvane::SemanticVersion::parse(otherText);
        FUZZ_CHECK(other.has_value());
        FUZZ_CHECK(compareVersions(version, *other) == -compareVersions(*other, version));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);

    if (const auto version = orvane::SemanticVersion::parse(body))
        checkVersion(*version, body);

    const auto feed = orvane::parseReleaseFeed(body);
    if (const auto* release = std::get_if<orvane::Release>(&feed)) {
        const auto again = orvane::SemanticVersion::parse(release->versionText);
        FUZZ_CHECK(again.has_value());
        checkVersion(release->version, release->versionText);
        // The scheme's case is free ("HTTPS://" is https).
        FUZZ_CHECK(release->url.empty() || schemeOf(release->url) == "https");
        return 0;
    }
    // A problem is a sentence for a notification: valid text, and any quoted version is the
    // start of what the feed said.
    const std::string& message = std::get<orvane::FeedProblem>(feed).message;
    FUZZ_CHECK(!message.empty() && isValidUtf8(message));
    const std::string_view lead = "The update feed's version \"";
    if (message.starts_with(lead)) {
        std::string_view quoted = std::string_view(message).substr(lead.size());
        quoted = quoted.substr(0, quoted.rfind("\" is not a version number."));
        const std::string_view ellipsis = "\xE2\x80\xA6";
        if (quoted.ends_with(ellipsis))
            quoted.remove_suffix(ellipsis.size());
        // The body read the way the program reads it, without the program's own code.
        const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
        FUZZ_CHECK(document.is_object() && document.contains("version") && document["version"].is_string());
        const std::string versionText = document["version"].get<std::string>();
        FUZZ_CHECK(versionText.starts_with(quoted));
    }
    return 0;
}
