// Numbers in field texts and the save conversions, in the C locale and under
// a locale whose decimal separator is a comma (as GTK sets it from the
// environment).

#include "fieldcheck.h"
#include "numtext.h"
#include "test_locale.h"
#include "units.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// Checks that field texts are read as a leading decimal number with a point, that fixed-point
// formatting rounds as printf does, and that lengths converted to points keep at most five
// decimals. The same read cases and save cases run again in a fixture that switches the whole
// process to a comma locale, so each expectation must hold whatever decimal separator the C
// library uses. Non-finite and out-of-range inputs are expected to give zero.
struct ReadCase {
    const char* text;
    double value;
};

// Only a plain decimal prefix counts: "1.2.3" stops at the second point (1.2), "1e9" stops at the
// exponent (1), "12,5" stops at the comma (12), and the hex, nan and inf spellings that strtod
// would accept give 0.
const ReadCase kReadCases[] = {
    {"12.5", 12.5},    {"-0.25", -0.25}, {"+3", 3.0},     {"  7", 7.0},   {".5", 0.5},
    {"5.", 5.0},       {"1.2.3", 1.2},   {"12abc", 12.0}, {"", 0.0},      {"-", 0.0},
    {".", 0.0},        {"abc", 0.0},     {"nan", 0.0},    {"inf", 0.0},   {"-inf", 0.0},
    {"infinity", 0.0}, {"1e9", 1.0},     {"0x1A", 0.0},   {"12,5", 12.0}, {"--3", 0.0},
};

TEST(ReadFieldNumber, ReadsTheLeadingDecimalNumberOnly)
{
    for (const ReadCase& c : kReadCases)
        EXPECT_DOUBLE_EQ(ReadFieldNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(ReadFieldNumber, ValuesBeyondADoubleAreZero)
{
    // Four hundred nines overflow a double and the long fraction falls below the smallest
    // denormal; both must read as exactly 0.
    EXPECT_EQ(ReadFieldNumber(std::string(400, '9')), 0.0);
    EXPECT_EQ(ReadFieldNumber("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(FormatFixed, RoundsAsPrintfDoes)
{
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1.0, 2, "1.00"},           {0.125, 2, "0.12"}, {0.375, 2, "0.38"},
        {-0.5, 2, "-0.50"},         {25.4, 2, "25.40"}, {8.645674, 5, "8.64567"},
        {1e300 * 1e300, 2, "0.00"}, {3.0, 0, "3"},
    };
    // 0.125 and 0.375 are exact in binary, so printf's round-half-to-even gives 0.12 and 0.38, and
    // FormatFixed must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.*f", c.decimals, c.value);
        // Only finite values are compared with snprintf, because FormatFixed is expected to print
        // infinity as "0.00" where printf prints "inf".
        if (std::isfinite(c.value)) {
            EXPECT_EQ(FormatFixed(c.value, c.decimals), printed);
        }
    }
}

struct SaveCase {
    float value;
    int unit;
    float points;
};

// The stored value never carries more than five decimals.
const SaveCase kSaveCases[] = {
    {0.12f, 0, 8.64f}, {1.0f, 0, 72.00001f}, {3.05f, 1, 8.64567f},
    {25.4f, 1, 72.0f}, {0.0f, 0, 0.0f},      {-0.5f, 0, -36.0f},
};

// Chooses the millimetre or inch conversion from the case's unit and compares the float exactly.
// Example: 3.05 mm is 3.05 / 25.4 × 72 = 8.645669…, which is expected as 8.64567.
void ExpectSaveConversions()
{
    for (const SaveCase& c : kSaveCases) {
        const float points =
            IsMillimetres(c.unit) ? mm_to_point_save(c.value) : inch_to_point_save(c.value);
        EXPECT_EQ(points, c.points) << c.value << (c.unit ? " mm" : " in");
    }
}

TEST(SaveConversions, KeepFiveDecimals)
{
    ExpectSaveConversions();
    // A non-finite input is expected to save as 0 points in either unit.
    EXPECT_EQ(inch_to_point_save(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(mm_to_point_save(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(LengthTexts, ShowAndSaveInTheDisplayUnit)
{
    // Display divides the points back into the unit with two decimals: 8.64 / 72 = 0.12 in, and
    // 8.64 × 25.4 / 72 = 3.048 mm, which shows as 3.05.
    EXPECT_EQ(PointsToLengthText(8.64f, 0), "0.12");
    EXPECT_EQ(PointsToLengthText(8.64f, 1), "3.05");
    EXPECT_EQ(PointsToLengthText(-36.0f, 0), "-0.50");
    // Reading runs through the save conversion, so "3.05" mm lands on the same 8.64567 as the save
    // cases, and an unreadable "nan" gives 0.
    EXPECT_EQ(LengthTextToPoints("0.12", 0), 8.64f);
    EXPECT_EQ(LengthTextToPoints("3.05", 1), 8.64567f);
    EXPECT_EQ(LengthTextToPoints("nan", 1), 0.0f);
}

// Generates de_DE.UTF-8 (once per build tree) and switches the whole
// process to it, as gtk_init would; back to "C" afterwards.
class CommaLocale : public ::testing::Test {
protected:
    // Skips instead of failing when the locale cannot be built or loaded. LOCPATH is set before
    // setlocale so glibc searches the generated directory.
    void SetUp() override
    {
        if (!clx_test::GenerateLocale("de_DE.UTF-8"))
            GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
        setenv("LOCPATH", clx_test::LocaleDir().c_str(), 1);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "the generated locale does not load";
        char printed[16];
        std::snprintf(printed, sizeof printed, "%.2f", 1.5);
        // Confirms the comma separator is really active; otherwise the fixture would quietly test
        // the C locale.
        ASSERT_STREQ(printed, "1,50") << "the comma locale is not in effect";
    }
    void TearDown() override
    {
        // Restores "C" so later tests in the same process do not run under the comma separator.
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
};

TEST_F(CommaLocale, NumbersKeepThePoint)
{
    for (const ReadCase& c : kReadCases)
        EXPECT_DOUBLE_EQ(ReadFieldNumber(c.text), c.value) << '"' << c.text << '"';
    // In this fixture snprintf would print "25,40", so the point shows that FormatFixed ignores
    // LC_NUMERIC.
    EXPECT_EQ(FormatFixed(25.4, 2), "25.40");
    ExpectSaveConversions();
    EXPECT_EQ(PointsToLengthText(8.64f, 1), "3.05");
    // Text 30 lies outside 0 to 1 for unit 1, and the replacement text must still carry a point.
    const RangeCheck check = CheckValidText("30", 0.0f, 1.0f, 1);
    EXPECT_FALSE(check.inside);
    EXPECT_EQ(check.text, "25.40");
}

} // namespace
