#pragma once
// Text crossing into the parts of the platform that still speak QString (the XEmbed module, the
// volume, the menu renderers' shared rules) while they move to UTF-8 std::string. Written so that
// the calls compile against either form, and cost nothing once both sides are std::string.
#include <string>
#include <string_view>
#include <type_traits>

namespace orvane::os {

// Any text as UTF-8: a std::string as it is, a QString through its own conversion.
template <typename Text> std::string utf8(const Text& text)
{
    if constexpr (std::is_convertible_v<const Text&, std::string>)
        return text;
    else
        return text.toStdString();
}

// UTF-8 text handed to a parameter that takes a std::string, a string_view or a QString.
class Utf8Text {
public:
    explicit Utf8Text(const std::string& text)
        : text_(text)
    {
    }
    operator const std::string&() const { return text_; }
    operator std::string_view() const { return text_; }
    template <typename Text, typename = decltype(Text::fromStdString(std::string()))> operator Text() const
    {
        return Text::fromStdString(text_);
    }

private:
    const std::string& text_;
};

} // namespace orvane::os
