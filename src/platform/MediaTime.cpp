#include "platform/MediaTime.h"

#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Products of a 64-bit count and a 32-bit timescale need 95 bits; 128 holds them and their sums.
__extension__ typedef __int128 Int128;

constexpr Int128 kInt64Max = std::numeric_limits<int64_t>::max();
constexpr Int128 kInt64Min = std::numeric_limits<int64_t>::min();
constexpr Int128 kInt32Max = std::numeric_limits<int32_t>::max();

constexpr MediaTime special(uint32_t flag)
{
    return MediaTime { 0, 1, MediaTime::kValid | flag, 0 };
}

// Where a time stands in the total order; numbers are told apart by their value afterwards.
enum class Rank { negativeInfinity, numeric, indefinite, positiveInfinity, invalid };

Rank rankOf(const MediaTime& t)
{
    if (!t.isValid()) {
        return Rank::invalid;
    }
    if ((t.flags & MediaTime::kIndefinite) != 0) {
        return Rank::indefinite;
    }
    if ((t.flags & MediaTime::kPositiveInfinity) != 0) {
        return Rank::positiveInfinity;
    }
    if ((t.flags & MediaTime::kNegativeInfinity) != 0) {
        return Rank::negativeInfinity;
    }
    return Rank::numeric;
}

Int128 absolute(Int128 v)
{
    return v < 0 ? -v : v;
}

Int128 gcd(Int128 a, Int128 b)
{
    a = absolute(a);
    b = absolute(b);
    while (b != 0) {
        const Int128 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// A count too large for 64 bits saturates to the infinity of its sign rather than wrapping.
MediaTime fromExact(Int128 value, Int128 timescale, int64_t epoch, uint32_t extraFlags)
{
    if (value > kInt64Max) {
        return kMediaTimePositiveInfinity;
    }
    if (value < kInt64Min) {
        return kMediaTimeNegativeInfinity;
    }
    return MediaTime { static_cast<int64_t>(value), static_cast<int32_t>(timescale), MediaTime::kValid | extraFlags,
        epoch };
}

// numerator / denominator rounded to nearest, halves away from zero; denominator > 0.
Int128 divideRounded(Int128 numerator, Int128 denominator)
{
    const Int128 magnitude = (absolute(numerator) + denominator / 2) / denominator;
    return numerator < 0 ? -magnitude : magnitude;
}

MediaTime addNumeric(const MediaTime& a, const MediaTime& b)
{
    const Int128 ta = a.timescale;
    const Int128 tb = b.timescale;
    const Int128 lcm = ta / gcd(ta, tb) * tb; // below 2^62
    const Int128 sum = Int128 { a.value } * (lcm / ta) + Int128 { b.value } * (lcm / tb); // below 2^96
    if (lcm <= kInt32Max) {
        return fromExact(sum, lcm, a.epoch, 0);
    }
    // The common timescale does not fit (nanoseconds and 1/600 s already need 3e9). The sum may
    // still be exact at the finer of the two timescales, or at its own reduced one.
    const Int128 finer = ta > tb ? ta : tb;
    const Int128 scaled = sum * finer; // below 2^126
    if (scaled % lcm == 0) {
        return fromExact(scaled / lcm, finer, a.epoch, 0);
    }
    const Int128 common = gcd(sum, lcm);
    if (lcm / common <= kInt32Max) {
        return fromExact(sum / common, lcm / common, a.epoch, 0);
    }
    // No 32-bit timescale holds it: round to the finer one, as close as that allows.
    return fromExact(divideRounded(scaled, lcm), finer, a.epoch, MediaTime::kHasBeenRounded);
}

} // namespace

const MediaTime kMediaTimeZero { 0, 1, MediaTime::kValid, 0 };
const MediaTime kMediaTimeInvalid {};
const MediaTime kMediaTimePositiveInfinity = special(MediaTime::kPositiveInfinity);
const MediaTime kMediaTimeNegativeInfinity = special(MediaTime::kNegativeInfinity);
const MediaTime kMediaTimeIndefinite = special(MediaTime::kIndefinite);

double MediaTime::seconds() const
{
    if (!isNumeric()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(value) / static_cast<double>(timescale);
}

MediaTime mediaTimeMake(int64_t value, int32_t timescale)
{
    if (timescale <= 0) {
        return kMediaTimeInvalid;
    }
    return MediaTime { value, timescale, MediaTime::kValid, 0 };
}

MediaTime mediaTimeMakeWithSeconds(double seconds, int32_t preferredTimescale)
{
    if (preferredTimescale <= 0 || std::isnan(seconds)) {
        return kMediaTimeInvalid;
    }
    const double count = std::round(seconds * static_cast<double>(preferredTimescale));
    // 2^63 is exact as a double; anything at or beyond it (or below -2^63) has no 64-bit count.
    constexpr double kLimit = 9223372036854775808.0;
    if (count >= kLimit) {
        return kMediaTimePositiveInfinity;
    }
    if (count < -kLimit) {
        return kMediaTimeNegativeInfinity;
    }
    return MediaTime { static_cast<int64_t>(count), preferredTimescale, MediaTime::kValid, 0 };
}

MediaTime mediaTimeAdd(MediaTime a, MediaTime b)
{
    const Rank ra = rankOf(a);
    const Rank rb = rankOf(b);
    if (ra == Rank::invalid || rb == Rank::invalid || a.epoch != b.epoch) {
        return kMediaTimeInvalid;
    }
    if (ra == Rank::indefinite || rb == Rank::indefinite) {
        return kMediaTimeIndefinite;
    }
    const bool positive = ra == Rank::positiveInfinity || rb == Rank::positiveInfinity;
    const bool negative = ra == Rank::negativeInfinity || rb == Rank::negativeInfinity;
    if (positive && negative) {
        return kMediaTimeIndefinite;
    }
    if (positive) {
        return kMediaTimePositiveInfinity;
    }
    if (negative) {
        return kMediaTimeNegativeInfinity;
    }
    return addNumeric(a, b);
}

int mediaTimeCompare(MediaTime a, MediaTime b)
{
    const Rank ra = rankOf(a);
    const Rank rb = rankOf(b);
    if (ra != rb) {
        return ra < rb ? -1 : 1;
    }
    if (ra != Rank::numeric) {
        return 0;
    }
    if (a.epoch != b.epoch) {
        return a.epoch < b.epoch ? -1 : 1;
    }
    // Cross-multiplied: each product is below 2^94, so nothing is lost.
    const Int128 left = Int128 { a.value } * b.timescale;
    const Int128 right = Int128 { b.value } * a.timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

MediaTime mediaTimeRangeGetEnd(const MediaTimeRange& range)
{
    return mediaTimeAdd(range.start, range.duration);
}

} // namespace orvane
