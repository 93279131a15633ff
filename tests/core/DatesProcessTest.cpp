/*
 * Checks the date functions against fixed instants and the process functions against real child
 * programs. Date tests first choose a local zone through InZone, often one far from UTC, so that a
 * value read or written in the wrong zone comes out hours off. Writers and readers are also run
 * against each other, to show what survives a round trip and what is cut off. The process tests
 * need the usual Unix programs, and the last one needs /proc.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/Dates.h"
#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/Process.h"
#include "support/InZone.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::InZone;

TEST(Dates, FormatsInTheLocalZone) {
    InZone zone("Asia/Seoul");
    // The arguments run from the year down to milliseconds; each writer below keeps a different
    // part of them, and fileStamp stops at the minutes.
    Date d = dates::localDate(2026, 12, 17, 8, 5, 9, 42);
    EXPECT_EQ(dates::fileStamp(d), "2026-12-17 0805");
    EXPECT_EQ(dates::logTimestamp(d), "2026-12-17 08:05:09 +0900");
    EXPECT_EQ(dates::timeOfDay(d), "08:05:09.042");
    EXPECT_EQ(dates::compactStamp(d), "20261217-080509-042");
    // Seoul is nine hours ahead, so 08:05:09 on the 17th is 23:05:09 on the 16th in UTC.
    EXPECT_EQ(dates::iso8601(d), "2026-12-16T23:05:09Z");
    EXPECT_EQ(dates::internetDateTime(d), "2026-12-17T08:05:09+09:00");
    // A negative offset with a half hour checks that sign, hours and minutes are each written
    // properly. This zone replaces Seoul for the lines that follow.
    InZone newfoundland("America/St_Johns");
    EXPECT_EQ(dates::internetDateTime(dates::localDate(2026, 1, 5, 7, 0, 0)), "2026-01-05T07:00:00-03:30");
    InZone utc("UTC");
    // A zero offset is written as "Z", and the 900 milliseconds are cut off, not rounded up to the
    // next second.
    EXPECT_EQ(dates::internetDateTime(dates::localDate(2026, 1, 5, 7, 0, 0, 900)), "2026-01-05T07:00:00Z");
}

TEST(Dates, ReadsAFileStampInTheLocalZone) {
    InZone zone("Asia/Seoul");
    // 10:30 in Seoul is 01:30 UTC.
    EXPECT_EQ(dates::parseFileStamp("2025-03-02 1030"), Date(std::chrono::sys_days(std::chrono::year(2025) / 3 / 2) +
                                                             std::chrono::hours(1) + std::chrono::minutes(30)));
    EXPECT_EQ(dates::parseFileStamp("2024-02-29 2359"), dates::localDate(2024, 2, 29, 23, 59));
    EXPECT_EQ(dates::fileStamp(*dates::parseFileStamp("2026-12-17 0805")), "2026-12-17 0805");
    // Only the exact form, and only days of the calendar.
    for (const char* text :
         {"", "2025-03-02 1030 ", "2025-03-02 103", "2025-3-02 1030 ", "2025/03/02 1030", "2025-03-02T1030",
          "2025-13-02 1030", "2025-00-10 1030", "2025-02-29 1030", "2025-04-31 1030", "2025-03-00 1030",
          "2025-03-02 2400", "2025-03-02 1060", "2025-03-02 1O30", "+025-03-02 1030", "2025-03-02 -130",
          "9999-12-31 2359", "0001-01-01 0000", "Ù¢Ù Ù¢Ù¥-03-02"}) {
        // Two of these have the right form and a real day, but their years, 1 and 9999, are
        // refused as well.
        EXPECT_EQ(dates::parseFileStamp(text), std::nullopt) << text;
    }
}

TEST(Dates, SecondsSinceTheReferenceDate) {
    InZone zone("UTC");
    Date reference = dates::localDate(2001, 1, 1);
    EXPECT_DOUBLE_EQ(dates::secondsSinceReferenceDate(reference), 0.0);
    EXPECT_DOUBLE_EQ(dates::secondsSinceReferenceDate(reference + std::chrono::milliseconds(1500)), 1.5);
    EXPECT_EQ(dates::dateFromReferenceSeconds(86400), dates::localDate(2001, 1, 2));
    // A stored date reads back as the number it was written as.
    for (double seconds : {787000123.25, 800000000.5, 812345678.123456, -12.000001}) {
        // Exact equality on purpose: a stored number must not drift when it is read and written
        // again.
        EXPECT_EQ(dates::secondsSinceReferenceDate(*dates::dateFromReferenceSeconds(seconds)), seconds) << seconds;
    }
    // A date read from a number stays that date when written and read again.
    for (double seconds : {787000123.123456789, 1e-12, 3.9e9, -978307200.5}) {
        const Date date = *dates::dateFromReferenceSeconds(seconds);
        // The dates are compared here, not the numbers, because a number such as 1e-12 may be
        // finer than the clock can hold.
        EXPECT_EQ(dates::dateFromReferenceSeconds(dates::secondsSinceReferenceDate(date)), date) << seconds;
    }
    // Numbers no clock date can hold.
    for (double seconds : {1e10, -1e10, 1e300, std::nan(""), HUGE_VAL}) {
        // 1e10 seconds is about 317 years, too far from 2001 either way, while the 3.9e9 above,
        // about 124 years, still fits. NaN needs care because every ordered comparison with it is
        // false.
        EXPECT_EQ(dates::dateFromReferenceSeconds(seconds), std::nullopt) << seconds;
    }
}

// 2026-03-01 09:00:00 UTC, from the epoch.
const Date kMarchFirst = Date(std::chrono::seconds(1772355600));

TEST(Dates, ReadsInternetDateTimesWhateverTheLocalZone) {
    InZone zone("Asia/Seoul");
    struct Case {
        const char* text;
        std::optional<Date> date;
    };
    // The first three name one instant: 18:00 less nine hours and 05:30 plus three and a half are
    // both 09:00 UTC.
    const std::vector<Case> cases{
        {"2026-03-01T09:00:00Z", kMarchFirst},
        {"2026-03-01T18:00:00+09:00", kMarchFirst},
        {"2026-03-01T05:30:00-03:30", kMarchFirst},
        {"2026-03-01T09:00:00", std::nullopt},        // no zone
        {"2026-03-01 09:00:00Z", std::nullopt},       // no "T"
        {"2026-03-01T09:00:00Z trailing", std::nullopt},
        {"2026-02-30T09:00:00Z", std::nullopt},       // no such day
        {"", std::nullopt},
        {"\xff\xfe", std::nullopt},
        {"99999-01-01T00:00:00Z", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dates::parseInternetDateTime(c.text), c.date) << c.text;
    // What the writer makes reads back to the second.
    EXPECT_EQ(dates::parseInternetDateTime(dates::iso8601(kMarchFirst + std::chrono::milliseconds(700))), kMarchFirst);
}

TEST(Dates, ReadsHttpDatesInGmtWhateverTheLocalZone) {
    // With this zone, a reader that took the time as local would be three and a half hours off.
    InZone zone("America/St_Johns");
    struct Case {
        const char* text;
        std::optional<Date> date;
    };
    const std::vector<Case> cases{
        {"Sun, 01 Mar 2026 09:00:00 GMT", kMarchFirst},
        {"Sun, 01 Mar 2026 09:00:00 UTC", kMarchFirst},
        {"Sun, 01 Mar 2026 09:00:00", std::nullopt},
        {"Sun, 01 Mar 2026 25:00:00 GMT", std::nullopt},
        {"01 Mar 2026 09:00:00 GMT", std::nullopt},
        {"Sun, 01 Mar 2026 09:00:00 GMT!", std::nullopt},
        {"Sun, 01 Mar 99999999 09:00:00 GMT", std::nullopt},  // far beyond the clock's years
        {"Fri, 31 Dec 99999 23:59:59 GMT", std::nullopt},      // beyond them too, as ICU reads it
        {"120", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dates::parseHttpDate(c.text), c.date) << c.text;
}

TEST(Dates, ReadsLongDaysInUtcAndWritesDaysInAZone) {
    const auto utc = [](const char* text) { return dates::parseInternetDateTime(text); };
    const std::vector<std::pair<std::string, std::optional<Date>>> cases{
        {"March 9, 2025", utc("2025-03-09T00:00:00Z")},
        {"December 31, 1999", utc("1999-12-31T00:00:00Z")},
        {"March 09, 2025", utc("2025-03-09T00:00:00Z")},
        {"February 29, 2025", std::nullopt},  // not lenient
        {"March 9 - 10, 2025", std::nullopt},
        {"March 9, 2025 ", std::nullopt},  // the whole text or nothing
        {"Mar 9, 2025", utc("2025-03-09T00:00:00Z")},  // ICU takes the short month name too
        {"9 March, 2025", std::nullopt},
        {"", std::nullopt},
    };
    // One zone lies east of UTC and one west, so a day read as local midnight would miss the
    // expected instant in both.
    for (const char* zone : {"Asia/Seoul", "America/Los_Angeles"}) {
        testing::InZone in(zone);
        for (const auto& [text, date] : cases) EXPECT_EQ(dates::parseLongDay(text), date) << text << " in " << zone;
    }
    // 20:00 UTC is 05:00 the next day in Seoul but early afternoon of the same day in Los Angeles.
    const Date evening = utc("2025-03-09T20:00:00Z").value();
    EXPECT_EQ(dates::dayIn(evening, "UTC"), "2025-03-09");
    EXPECT_EQ(dates::dayIn(evening, "Asia/Seoul"), "2025-03-10");
    EXPECT_EQ(dates::dayIn(evening, "America/Los_Angeles"), "2025-03-09");
    testing::InZone seoul("Asia/Seoul");
    EXPECT_EQ(dates::currentZone(), "Asia/Seoul");
}

TEST(Dates, AddsCalendarDaysInTheLocalZone) {
    testing::InZone la("America/Los_Angeles");  // summer time begins on 2025-03-09
    const Date before = dates::localDate(2025, 3, 8, 0, 30, 0, 250);
    EXPECT_EQ(dates::addingDays(before, 1), dates::localDate(2025, 3, 9, 0, 30, 0, 250));
    // The clock time is kept, not the elapsed time: these 14 days last 335 hours, and adding 336
    // would land on 01:30.
    EXPECT_EQ(dates::addingDays(before, 14), dates::localDate(2025, 3, 22, 0, 30, 0, 250));
    EXPECT_EQ(dates::addingDays(before, 0), before);
    EXPECT_EQ(dates::addingDays(dates::localDate(2024, 2, 28, 12), 1), dates::localDate(2024, 2, 29, 12));
    // About 547 years ahead; the result is nullopt, not a wrapped date.
    EXPECT_EQ(dates::addingDays(before, 200'000), std::nullopt);  // beyond the dates this program holds
}

TEST(Process, ArgumentsAreNeverReadByAShell) {
    // printf repeats its format for each argument, so the bars show where each one ends. A shell
    // would have expanded the first and split the others.
    auto r = runProcess({"printf", "%s|", "$(echo hacked)", "a b", "; rm -rf /"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "$(echo hacked)|a b|; rm -rf /|");
}

TEST(Process, InputOutputAndExitStatus) {
    // Input and output must be moved at the same time: if all the input were written before any
    // output was read, cat would block on its full output pipe and both sides would wait forever.
    std::string big(1 << 20, 'x');  // larger than a pipe's buffer both ways
    auto r = runProcess({"cat"}, big);
    EXPECT_EQ(r.output.size(), big.size());
    // A program that runs and fails is reported through its exit code and error text; one that
    // cannot be started throws.
    auto failing = runProcess({"sh", "-c", "echo oops >&2; exit 3"});
    EXPECT_EQ(failing.exitCode, 3);
    EXPECT_EQ(failing.errorText, "oops\n");
    EXPECT_THROW(runProcess({"/nonexistent/program"}), ProcessError);
    EXPECT_TRUE(findProgram("sh").has_value());
    EXPECT_FALSE(findProgram("no-such-program-here").has_value());
}

// A program started and left to run is handed off whole: it runs, in a session of its own, and this
// process keeps no child of it to wait for (no thread reaps it, no zombie is left).
TEST(Process, AProgramStartedDetachedRunsAndLeavesNoChild) {
    testing::TempFolder folder;
    auto fifo = folder / "started";
    // The pipe must exist before the program starts, or the shell would create a plain file of
    // that name.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The path travels as "$0", so the script needs no quoting of it. Field 6 of the stat line is
    // the session id. A failed start has to end the test here, or the read below would block
    // forever.
    ASSERT_TRUE(startDetached({"sh", "-c", "cut -d' ' -f6 /proc/$$/stat > \"$0\"", fifo.string()}));
    std::string session;
    std::ifstream(fifo) >> session;  // blocks until the program writes
    EXPECT_NE(session, std::to_string(::getsid(0)));
    int status = 0;
    // With WNOHANG, 0 would mean a child still running and a positive value one just reaped; -1
    // with ECHILD means there is no child at all.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(startDetached({"no-such-program-here"}));
    EXPECT_FALSE(startDetached({}));
}

}  // namespace
}  // namespace cantavo
