/*
 * Converts system-clock times to ISO-8601 text and back. Reading runs one cursor, `at`, from left
 * to right: `digits` and `skip` test the text there and advance it only on a match, so fields must
 * be read in the order they stand. Numbers are range-checked before the time is put together.
 * Fractions are read but not written, so a round trip drops whatever is below a second.
 */
#include "update/IsoTime.h"

#include <cstdio>

namespace orvane {

namespace {

using namespace std::chrono;

// Reads exactly `count` digits at `at` and moves past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += count;
    return value;
}

bool skip(std::string_view text, std::size_t& at, char expected)
{
    // A mismatch leaves the cursor where it was, so the parser can also use this to probe for
    // optional parts.
    if (at >= text.size() || text[at] != expected)
        return false;
    ++at;
    return true;
}

} // namespace

std::string isoTimeText(system_clock::time_point time)
{
    // Rounds down, not towards zero: a time before 1970 still gets the day it falls in, and the
    // time of day is never negative.
    const auto day = floor<days>(time);
    const year_month_day date { day };
    const hh_mm_ss clock { floor<seconds>(time - day) };
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()), unsigned(date.month()),
        unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
        int(clock.seconds().count()));
    return text;
}

std::optional<system_clock::time_point> parseIsoTime(std::string_view text)
{
    std::size_t at = 0;
    const auto y = digits(text, at, 4);
    if (!y || !skip(text, at, '-'))
        return std::nullopt;
    const auto mo = digits(text, at, 2);
    if (!mo || !skip(text, at, '-'))
        return std::nullopt;
    const auto d = digits(text, at, 2);
    if (!d || !skip(text, at, 'T'))
        return std::nullopt;
    const year_month_day date { year { *y }, month { unsigned(*mo) }, day { unsigned(*d) } };
    if (!date.ok())
        return std::nullopt;
    const auto h = digits(text, at, 2);
    if (!h || !skip(text, at, ':'))
        return std::nullopt;
    const auto mi = digits(text, at, 2);
    if (!mi)
        return std::nullopt;
    int s = 0;
    if (skip(text, at, ':')) {
        const auto sec = digits(text, at, 2);
        if (!sec)
            return std::nullopt;
        s = *sec;
    }
    milliseconds fraction { 0 };
    if (skip(text, at, '.')) {
        const std::size_t start = at;
        // Digits count 100, 10 and 1 ms, then 0: ".1259" gives 100 + 20 + 5 + 0 = 125 ms.
        long scale = 100;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += milliseconds { (text[at] - '0') * scale };
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    // Two digits can hold up to 99. A leap second, written as 60, is refused as well.
    if (*h > 23 || *mi > 59 || s > 59)
        return std::nullopt;
    minutes offset { 0 };
    if (!skip(text, at, 'Z')) {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
            return std::nullopt;
        const int sign = text[at++] == '-' ? -1 : 1;
        const auto oh = digits(text, at, 2);
        if (!oh || !skip(text, at, ':'))
            return std::nullopt;
        const auto om = digits(text, at, 2);
        if (!om || *oh > 23 || *om > 59)
            return std::nullopt;
        offset = minutes { sign * (*oh * 60 + *om) };
    }
    if (at != text.size())
        return std::nullopt;
    const auto local = sys_days { date } + hours { *h } + minutes { *mi } + seconds { s } + fraction;
    // The offset is how far local time runs ahead of UTC, so it is taken away: 09:30 at "+02:00"
    // becomes 07:30 UTC.
    return time_point_cast<system_clock::duration>(local - offset);
}

} // namespace orvane
