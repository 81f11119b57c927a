/*
 * Checks that parseURL takes only strict, absolute http and https URLs and reports their parts. It
 * returns an empty optional on any of the rejected texts, with no attempt to trim or repair them.
 * On success the original text is kept as given next to the separated scheme, host and optional
 * port.
 */
#include "settings/Url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(Url, AcceptsAbsoluteHttpURLs)
{
    // The bracketed hosts cover a shortened IPv6 address, one ending in IPv4 form, one with its
    // full eight groups and the versioned literal form. 65535 is the highest port allowed.
    const std::vector<std::string> accepted = {
        "https://a.rewind.cdn.example/live/orvane_pulse.m3u8",
        "HTTP://A.example",
        "http://127.0.0.1:8080/live/a.m3u8?x=1&y=%2F#frag",
        "https://user:pw@host.example/p",
        "http://[::1]:9000/a.m3u8",
        "http://[2001:db8::7]/",
        "http://[::ffff:192.0.2.1]/",
        "http://[1:2:3:4:5:6:7:8]/",
        "http://[v1.fe80::a+en1]/",
        "https://h/a;b=c/~d_e-f.g!$&'()*+,=:@?q/?#f/?",
        "https://h:65535",
    };
    for (const std::string& text : accepted) {
        const auto url = parseURL(text);
        ASSERT_TRUE(url.has_value()) << text;
        // The text must come back unchanged, so even an upper-case scheme is not rewritten here.
        EXPECT_EQ(url->text, text);
    }
}

TEST(Url, RejectsWhatIsNotAStrictAbsoluteURL)
{
    // The bracketed hosts fail on nine groups, seven groups without a "::", a second "::", five
    // hex digits in a group, an IPv4 part above 255 and a zone suffix. Ports must lie in 1 to
    // 65535, and whitespace at either end is an error.
    const std::vector<std::string> rejected = {
        "",
        "https:",
        "https://",
        "https:///path",
        "https:/host/x",
        "https//host/x",
        "//host/x",
        "1http://host/",
        "ht tp://host/",
        "https://host:/x",
        "https://host:0/",
        "https://host:65536/",
        "https://host:8a/",
        "https://ho st/",
        "https://host/a b",
        "https://host/a\tb",
        "https://host/a.m3u8 ",
        "https://host/a.m3u8\t",
        " https://host/",
        "https://host/%zz",
        "https://host/%4",
        "https://host/a%",
        "https://h\xC3\xB4st/",
        "https://host/\xC3\xA4",
        "https://host/<x>",
        "https://host/a|b",
        "https://host/a\\b",
        "https://host/a\"b",
        "https://host/a\nb",
        "https://host#a#b",
        "https://a@b@c/",
        "https://[::1/",
        "https://[1:2:3:4:5:6:7:8:9]/",
        "https://[1:2:3:4:5:6:7]/",
        "https://[::1::]/",
        "https://[12345::]/",
        "https://[::256.0.0.1]/",
        "https://[::1]x/",
        "https://[fe80::1%25en0]/",
        "https://host[1]/",
    };
    for (const std::string& text : rejected) {
        EXPECT_FALSE(parseURL(text).has_value()) << text;
    }
}

TEST(Url, OnlyHttpAndHttpsCount)
{
    // Well-formed URLs of other schemes would let a playlist point the player elsewhere.
    for (const std::string text :
        { "file:///etc/passwd", "file://localhost/etc/passwd", "ftp://host.example/a.m3u8", "data://text/plain,x",
            "rtsp://host.example/a", "souphttpsrc://host.example/a", "httpx://host.example/", "http+unix://host/" }) {
        // Several of these have a proper host and path, so only the scheme can be the reason to
        // refuse them.
        EXPECT_FALSE(parseURL(text).has_value()) << text;
    }
}

TEST(Url, ReportsItsParts)
{
    const auto url = parseURL("HTTPS://user@Host.Example:8443/live?x#y");
    ASSERT_TRUE(url.has_value());
    // The scheme is lowered so callers can compare it directly, while the host keeps its case and
    // leaves out the user part.
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, "Host.Example");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->text, "HTTPS://user@Host.Example:8443/live?x#y");

    const auto literal = parseURL("http://[::1]/a");
    ASSERT_TRUE(literal.has_value());
    EXPECT_EQ(literal->host, "[::1]");
    // An absent port stays empty instead of being filled with the scheme's default, and the host
    // above keeps its brackets.
    EXPECT_FALSE(literal->port.has_value());
}

} // namespace
} // namespace orvane
