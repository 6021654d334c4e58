// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/dates.h"
#include "test_system.h"
#include "zone_scope.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

namespace pelmora {
namespace {

// Checks date texts made from patterns and from moments in time. The table runs one fixed DateTime
// through many patterns, while the later tests cover local time in several zones and the two-digit
// year. PrintTo gives the table's rows a readable name in test output.
struct DateCase {
    const char* pattern;
    char timeSeparator;
    const char* text;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside DateCase; otherwise
// the struct is shown as raw bytes.
void PrintTo(const DateCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.pattern) << " with '" << c.timeSeparator << "'";
}

class DatePatterns : public ::testing::TestWithParam<DateCase> {};

TEST_P(DatePatterns, FormatsEveryFieldWithTwoDigits)
{
    const DateCase& c = GetParam();
    // Day, hour, minute and second are single digits, so a lost leading zero shows.
    const DateTime t{2009, 12, 4, 7, 5, 2};
    EXPECT_EQ(formatDateTime(c.pattern, t, FormatSettings{'.', c.timeSeparator}), c.text) << c.pattern;
}

// A lone letter is no field: "d-m" comes out unchanged. Only the time separator replaces the
// colon, so dashes and underscores stay.
INSTANTIATE_TEST_SUITE_P(Table, DatePatterns,
                         ::testing::Values(DateCase{" dd-mm-yy ", ':', " 04-12-09 "},
                                           DateCase{"   hh:nn:ss", ':', "   07:05:02"},
                                           DateCase{"   hh:nn:ss", '.', "   07.05.02"},
                                           DateCase{"mmddhhnnss", ':', "1204070502"},
                                           DateCase{"yy_mm_dd_hh_nn", ':', "09_12_04_07_05"},
                                           DateCase{"d-m", ':', "d-m"}, DateCase{"", ':', ""}));

TEST(DateTimeText, LocalTimeNamesTheOffsetInForceThen)
{
    constexpr std::int64_t kWinter = 1'260'785'133;  // 2009-12-14T10:05:33Z
    constexpr std::int64_t kSummer = 1'247'565'933;  // 2009-07-14T10:05:33Z
    // The half-hour zones catch an offset cut to whole hours, and St John's also a sign applied to
    // the hours alone: in winter 10:05 less 3:30 is 06:35.
    const struct {
        const char* zone;
        std::int64_t at;
        const char* text;
    } cases[] = {
        {"UTC", kWinter, "2009-12-14 10:05:33 UTC+00:00"},
        {"Asia/Kolkata", kWinter, "2009-12-14 15:35:33 UTC+05:30"},
        {"America/St_Johns", kWinter, "2009-12-14 06:35:33 UTC-03:30"},
        {"America/St_Johns", kSummer, "2009-07-14 07:35:33 UTC-02:30"},
        {"Europe/Dublin", kSummer, "2009-07-14 11:05:33 UTC+01:00"},
    };
    for (const auto& c : cases) {
        // Windows keeps the zone the program started in (the runners' UTC).
        if (test::kWindows && std::string_view(c.zone) != "UTC")
            continue;
        // Built anew for each row, before the conversion that depends on it.
        const test::ZoneScope zone(c.zone);
        EXPECT_EQ(localTimeWithZone(c.at, FormatSettings{'.', ':'}), c.text) << c.zone;
    }
}

TEST(DateTimeText, YearKeepsItsLastTwoDigits)
{
    EXPECT_EQ(formatDateTime("yy", DateTime{2100, 1, 1, 0, 0, 0}, {}), "00");
    EXPECT_EQ(formatDateTime("hh:nn", DateTime{2024, 1, 1, 23, 59, 0}, {}), "23:59");
}

} // namespace
} // namespace pelmora
