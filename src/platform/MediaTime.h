#pragma once
// Exact rational media time: a signed count of units at a timescale of units per second.
// Mirrors the rules the player logic relies on: rounding when made from seconds, exact sums
// and comparisons across timescales, and an explicit invalid value that never overflows.
#include <cstdint>

namespace orvane {

struct MediaTime {
    static constexpr uint32_t kValid = 1u << 0;
    // Set when a sum could not be held exactly and was rounded to the finer timescale.
    static constexpr uint32_t kHasBeenRounded = 1u << 1;
    static constexpr uint32_t kPositiveInfinity = 1u << 2;
    static constexpr uint32_t kNegativeInfinity = 1u << 3;
    static constexpr uint32_t kIndefinite = 1u << 4;

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    bool isValid() const { return (flags & kValid) != 0 && timescale > 0; }
    bool isNumeric() const { return isValid() && (flags & (kPositiveInfinity | kNegativeInfinity | kIndefinite)) == 0; }
    // Seconds as a double, for display and logging only; NaN when not numeric.
    double seconds() const;
};

struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;
};

// A time of the given timescale whose count is seconds * timescale, rounded to nearest (halves
// away from zero). Invalid for a timescale <= 0 or NaN seconds; infinite for infinite seconds
// or a count that does not fit in 64 bits.
MediaTime mediaTimeMakeWithSeconds(double seconds, int32_t preferredTimescale);
// A time of `value` units at `timescale`; invalid for a timescale <= 0.
MediaTime mediaTimeMake(int64_t value, int32_t timescale);
// The exact sum, at the least common multiple of the two timescales when that fits in 32 bits
// (so two times at 600 add up at 600). When no 32-bit timescale holds the sum exactly it is
// rounded to the finer of the two and flagged kHasBeenRounded. Invalid if either side is
// invalid or the epochs differ; infinite when the sum does not fit in 64 bits. Indefinite
// plus anything, and +infinity plus -infinity, is indefinite; an infinity plus a number keeps
// the infinity.
MediaTime mediaTimeAdd(MediaTime a, MediaTime b);
// Exact three-way comparison: -1, 0 or 1, whatever the timescales. The order is
// -infinity < numbers < indefinite < +infinity < invalid; numbers of different epochs order
// by epoch first. Invalid times compare equal to each other and greater than every valid time,
// as on the platforms whose media times these mirror: callers that clamp must check the result.
int mediaTimeCompare(MediaTime a, MediaTime b);
// The range's start plus its duration.
MediaTime mediaTimeRangeGetEnd(const MediaTimeRange& range);

extern const MediaTime kMediaTimeZero;
extern const MediaTime kMediaTimeInvalid;
extern const MediaTime kMediaTimePositiveInfinity;
extern const MediaTime kMediaTimeNegativeInfinity;
extern const MediaTime kMediaTimeIndefinite;

} // namespace orvane
