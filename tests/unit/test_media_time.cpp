/*
 * Pins down rational media times, a 64-bit value over a 32-bit timescale with flags and an epoch,
 * as they are built from seconds, added, compared and turned back into seconds. Input that has no
 * meaning must give an invalid time, and overflow must give an infinity instead of a wrapped
 * value. Special results are checked through mediaTimeCompare, which returns 0 for two equal
 * special times, so the addition and range tests lean on the order that the compare tests
 * establish. Numeric sums in the addition tests are read field by field, because equal times can
 * have different timescales.
 */
#include "platform/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvane {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int32_t kMaxScale = std::numeric_limits<int32_t>::max();

TEST(MediaTime, MakeWithSecondsRoundsToNearest)
{
    struct Case {
        double seconds;
        int64_t value;
    };
    // Each value is seconds times the timescale of 600, so 15.0 gives 9000. 1e-9 seconds comes to
    // 0.0000006 units and must still be an ordinary numeric zero, not an invalid time.
    const std::vector<Case> cases = {
        { 15.0, 9000 }, //
        { -15.0, -9000 }, //
        { 0.0, 0 }, //
        { 0.0025, 2 }, // 1.5 units: halves go away from zero
        { -0.0025, -2 }, //
        { 0.0024, 1 }, // 1.44 units
        { 1e-9, 0 }, //
        { 123.4567, 74074 }, // 74074.02 units
    };
    for (const Case& c : cases) {
        const MediaTime t = mediaTimeMakeWithSeconds(c.seconds, 600);
        EXPECT_TRUE(t.isNumeric()) << c.seconds;
        EXPECT_EQ(t.timescale, 600) << c.seconds;
        EXPECT_EQ(t.value, c.value) << c.seconds;
    }
}

TEST(MediaTime, MakeWithSecondsOutsideTheNumbers)
{
    // NaN, or a timescale of zero or less, makes the result invalid. A number that is merely too
    // large, such as 1e300 * 600, becomes the infinity of its sign instead.
    EXPECT_FALSE(mediaTimeMakeWithSeconds(std::nan(""), 600).isValid());
    EXPECT_FALSE(mediaTimeMakeWithSeconds(1.0, 0).isValid());
    EXPECT_FALSE(mediaTimeMakeWithSeconds(1.0, -600).isValid());
    EXPECT_EQ(mediaTimeCompare(mediaTimeMakeWithSeconds(1e300, 600), kMediaTimePositiveInfinity), 0);
    EXPECT_EQ(mediaTimeCompare(mediaTimeMakeWithSeconds(-1e300, 600), kMediaTimeNegativeInfinity), 0);
    EXPECT_EQ(mediaTimeCompare(mediaTimeMakeWithSeconds(INFINITY, 600), kMediaTimePositiveInfinity), 0);
    EXPECT_FALSE(mediaTimeMake(5, 0).isValid());
}

// The sum is expected at the least common timescale when that fits in 32 bits: 1/3 + 1/600 becomes
// 200/600 + 1/600 = 201/600. When it does not fit, an input's own scale is expected if it holds
// the sum exactly, so 65537/65537 + 131078/65539 is 1 + 2 seconds, or 196617/65539.
TEST(MediaTime, AddIsExactAcrossTimescales)
{
    struct Case {
        MediaTime a;
        MediaTime b;
        int64_t value;
        int32_t timescale;
    };
    // 65537 and 65539 are primes whose product does not fit a 32-bit timescale.
    const std::vector<Case> cases = {
        { mediaTimeMake(600, 600), mediaTimeMake(-9000, 600), -8400, 600 },
        { mediaTimeMake(1, 3), mediaTimeMake(1, 600), 201, 600 },
        { mediaTimeMake(123456789012, 1000000000), mediaTimeMake(9000, 600), 138456789012, 1000000000 },
        { mediaTimeMake(65537, 65537), mediaTimeMake(2 * 65539, 65539), 3 * 65539, 65539 }, // exact at the finer scale
        { mediaTimeMake(1, 65537), mediaTimeMake(0, 65539), 1, 65537 }, // exact only at its own scale
    };
    for (const Case& c : cases) {
        const MediaTime sum = mediaTimeAdd(c.a, c.b);
        EXPECT_TRUE(sum.isNumeric());
        EXPECT_EQ(sum.value, c.value);
        EXPECT_EQ(sum.timescale, c.timescale);
        // An exact sum must not carry the rounded flag, even when the common timescale was too
        // large and an input's scale was used.
        EXPECT_EQ(sum.flags & MediaTime::kHasBeenRounded, 0u);
    }
}

TEST(MediaTime, AddRoundsOnlyWhenNoTimescaleHoldsTheSum)
{
    // 1/65537 + 1/65539 needs a timescale of 65537 * 65539: the nearest at the finer scale is 2/65539.
    const MediaTime sum = mediaTimeAdd(mediaTimeMake(1, 65537), mediaTimeMake(1, 65539));
    // In units of 1/65539 the first term is 65539/65537, about 1.00003, and the second is 1. The
    // sum of about 2.00003 is stored as 2, and the flag records that a fraction was lost.
    EXPECT_TRUE(sum.isNumeric());
    EXPECT_EQ(sum.value, 2);
    EXPECT_EQ(sum.timescale, 65539);
    EXPECT_NE(sum.flags & MediaTime::kHasBeenRounded, 0u);
}

TEST(MediaTime, AddSaturatesInsteadOfOverflowing)
{
    EXPECT_EQ(
        mediaTimeCompare(mediaTimeAdd(mediaTimeMake(kMax, 1), mediaTimeMake(1, 1)), kMediaTimePositiveInfinity), 0);
    EXPECT_EQ(
        mediaTimeCompare(mediaTimeAdd(mediaTimeMake(kMin, 1), mediaTimeMake(-1, 1)), kMediaTimeNegativeInfinity), 0);
    // Bringing kMax to a common timescale of 6 overflows before any sum is taken.
    EXPECT_EQ(
        mediaTimeCompare(mediaTimeAdd(mediaTimeMake(kMax, 2), mediaTimeMake(0, 3)), kMediaTimePositiveInfinity), 0);
    // The two scales are consecutive integers without a common factor, so their common timescale
    // is near 2^62 and does not fit. At the finer input scale the sum is about -2^64 units, well
    // below kMin.
    EXPECT_EQ(mediaTimeCompare(mediaTimeAdd(mediaTimeMake(kMin, kMaxScale), mediaTimeMake(kMin, kMaxScale - 1)),
                  kMediaTimeNegativeInfinity),
        0);
    // Large but fitting stays exact.
    const MediaTime fits = mediaTimeAdd(mediaTimeMake(kMax - 1, 1), mediaTimeMake(1, 1));
    EXPECT_TRUE(fits.isNumeric());
    EXPECT_EQ(fits.value, kMax);
}

TEST(MediaTime, AddOfSpecialValues)
{
    const MediaTime one = mediaTimeMake(1, 1);
    EXPECT_FALSE(mediaTimeAdd(kMediaTimeInvalid, one).isValid());
    EXPECT_FALSE(mediaTimeAdd(one, kMediaTimeInvalid).isValid());
    // Invalid wins over infinity, so a bad operand cannot be hidden by a special one.
    EXPECT_FALSE(mediaTimeAdd(kMediaTimeInvalid, kMediaTimePositiveInfinity).isValid());
    MediaTime otherEpoch = one;
    otherEpoch.epoch = 1;
    // Numeric times add only within one epoch, even when value and timescale are identical.
    EXPECT_FALSE(mediaTimeAdd(one, otherEpoch).isValid());
    EXPECT_EQ(mediaTimeCompare(mediaTimeAdd(kMediaTimeIndefinite, one), kMediaTimeIndefinite), 0);
    // Opposite infinities have no defined sum. The result is indefinite, which the order below
    // keeps distinct from invalid.
    EXPECT_EQ(
        mediaTimeCompare(mediaTimeAdd(kMediaTimePositiveInfinity, kMediaTimeNegativeInfinity), kMediaTimeIndefinite),
        0);
    EXPECT_EQ(mediaTimeCompare(mediaTimeAdd(one, kMediaTimePositiveInfinity), kMediaTimePositiveInfinity), 0);
    EXPECT_EQ(mediaTimeCompare(mediaTimeAdd(kMediaTimeNegativeInfinity, one), kMediaTimeNegativeInfinity), 0);
}

TEST(MediaTime, CompareIsExactAcrossTimescales)
{
    EXPECT_EQ(mediaTimeCompare(mediaTimeMake(600, 600), mediaTimeMake(1, 1)), 0);
    EXPECT_EQ(mediaTimeCompare(kMediaTimeZero, mediaTimeMake(0, 600)), 0);
    // Cross-multiplied this is 1 * 1000 against 333 * 3 = 999, so 1/3 is the greater. The negated
    // pair on the next line must flip the sign.
    EXPECT_EQ(mediaTimeCompare(mediaTimeMake(1, 3), mediaTimeMake(333, 1000)), 1);
    EXPECT_EQ(mediaTimeCompare(mediaTimeMake(-1, 3), mediaTimeMake(-333, 1000)), -1);
    // Differences far below what a double or a 64-bit product could tell apart.
    EXPECT_EQ(mediaTimeCompare(mediaTimeMake(kMax, kMaxScale), mediaTimeMake(kMax - 1, kMaxScale - 1)), -1);
    // The left cross product exceeds the right by kMax - kMaxScale, but each is near 2^94, so the
    // comparison needs more than 64-bit arithmetic.
    EXPECT_EQ(mediaTimeCompare(mediaTimeMake(kMax - 1, kMaxScale - 1), mediaTimeMake(kMax, kMaxScale)), 1);
    // Converted to double, both values round to -2^63 and would look equal.
    EXPECT_EQ(mediaTimeCompare(mediaTimeMake(kMin, 1), mediaTimeMake(kMin + 1, 1)), -1);
}

TEST(MediaTime, CompareFollowsOneTotalOrder)
{
    // Epoch outranks value: -5 seconds in epoch 1 sorts after kMax seconds in epoch 0.
    MediaTime laterEpoch = mediaTimeMake(-5, 1);
    laterEpoch.epoch = 1;
    const std::vector<MediaTime> ascending = {
        kMediaTimeNegativeInfinity,
        mediaTimeMake(kMin, 1),
        mediaTimeMake(-1, 600),
        kMediaTimeZero,
        mediaTimeMake(1, 600),
        mediaTimeMake(kMax, 1),
        laterEpoch,
        kMediaTimeIndefinite,
        kMediaTimePositiveInfinity,
        kMediaTimeInvalid,
    };
    // Runs over both orders of each pair and each time against itself, so it checks that swapping
    // the operands flips the sign as well as the order.
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(mediaTimeCompare(ascending[i], ascending[j]), expected) << i << " vs " << j;
        }
    }
    // Every invalid time is the same: a zero timescale makes a time invalid whatever its flags.
    EXPECT_EQ(mediaTimeCompare(MediaTime { 7, 0, MediaTime::kValid, 0 }, kMediaTimeInvalid), 0);
}

TEST(MediaTime, RangeEndIsStartPlusDuration)
{
    // 3000/600 is 5 seconds, so the end is 10 + 5 = 15. An invalid start or an infinite duration
    // carries through to the end just as it does in addition.
    const MediaTimeRange range { mediaTimeMake(10, 1), mediaTimeMake(3000, 600) };
    EXPECT_EQ(mediaTimeCompare(mediaTimeRangeGetEnd(range), mediaTimeMake(15, 1)), 0);
    EXPECT_FALSE(mediaTimeRangeGetEnd(MediaTimeRange { kMediaTimeInvalid, mediaTimeMake(1, 1) }).isValid());
    EXPECT_EQ(mediaTimeCompare(mediaTimeRangeGetEnd(MediaTimeRange { mediaTimeMake(1, 1), kMediaTimePositiveInfinity }),
                  kMediaTimePositiveInfinity),
        0);
}

TEST(MediaTime, SecondsForDisplay)
{
    EXPECT_DOUBLE_EQ(mediaTimeMake(300, 600).seconds(), 0.5);
    // The result is a double, so NaN marks a time that has no number of seconds.
    EXPECT_TRUE(std::isnan(kMediaTimeInvalid.seconds()));
    EXPECT_TRUE(std::isnan(kMediaTimeIndefinite.seconds()));
}

} // namespace
} // namespace orvane
