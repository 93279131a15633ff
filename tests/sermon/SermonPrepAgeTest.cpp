/*
 * Checks when a saved sermon prep is old, or foreign to the active group, and how that is worded.
 * SermonPrepAge::check takes the prep, the active group and the current time, and gives nothing
 * when there is no reason to ask. Otherwise the age it returns supplies the question's title and
 * message, the log lines and the panel note, with group ids turned into names by a callback. Times
 * are passed in, so the tests do not depend on the real clock.
 */
#include "sermon/SermonPrepAge.h"

#include <chrono>

#include <gtest/gtest.h>

#include "SermonFixtures.h"
#include "core/Dates.h"
#include "sermon/SermonPrep.h"
#include "support/InZone.h"

namespace cantavo {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using testing::InZone;

// The text is not blank, so the date and group alone decide what check returns.
SermonPrep savedAt(Date when, std::optional<std::string> group = std::nullopt) {
    SermonPrep prep = testing::prepOf("오늘의 말씀");
    prep.updatedAt = when;
    prep.group = std::move(group);
    return prep;
}

// Gives B a name unlike its id, so an expected "Youth" shows that the callback was used.
std::string nameOf(const std::string& id) { return id == "B" ? "Youth" : "Group " + id; }

const Date kNow = dates::localDate(2026, 12, 14, 10, 0, 0);

TEST(SermonPrepAge, NoQuestionWithinADayForTheActiveGroup) {
    // Exactly 86,400 seconds still counts as within a day; the next test uses one second more and
    // gets an age.
    EXPECT_FALSE(SermonPrepAge::check(savedAt(kNow - seconds(86'400), "A"), std::string("A"), kNow));
    EXPECT_FALSE(SermonPrepAge::check(SermonPrep{}, std::nullopt, kNow));
    EXPECT_FALSE(SermonPrepAge::check(testing::prepOf("notes", "", ""), std::nullopt, kNow));  // no date
    auto blank = savedAt(kNow - hours(100));
    // At 100 hours the date alone would raise the question, but a prep holding just blanks is
    // treated as empty.
    blank.notes = " \n";
    EXPECT_FALSE(SermonPrepAge::check(blank, std::nullopt, kNow));
}

TEST(SermonPrepAge, OneDayOld) {
    const auto age = SermonPrepAge::check(savedAt(kNow - seconds(86'401)), std::nullopt, kNow);
    ASSERT_TRUE(age);
    EXPECT_EQ(age->daysOld, 1);
    EXPECT_TRUE(age->pastedYesterday);  // 2026-12-13 09:59:59
    EXPECT_EQ(age->message(std::nullopt, nameOf),
              "It has no title. It was pasted yesterday. Its terms and verses are used for this session unless you "
              "clear it.");
    EXPECT_EQ(age->logName(nameOf), "Sermon Prep from 2026-12-13 (1 day old)");
    EXPECT_EQ(age->panelNote(nameOf), " · 1 day old");

    // Saved late on the day before yesterday, less than two days ago.
    const Date early = dates::localDate(2026, 12, 14, 0, 30, 0);
    // From 23:00 on the 12th to 00:30 on the 14th is 25.5 hours: one whole day, yet two calendar
    // dates back. Counting days and naming "yesterday" are therefore separate decisions.
    const auto older = SermonPrepAge::check(savedAt(dates::localDate(2026, 12, 12, 23, 0, 0)), std::nullopt, early);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->daysOld, 1);
    EXPECT_FALSE(older->pastedYesterday);
    EXPECT_NE(older->message(std::nullopt, nameOf).find("It was pasted more than a day ago."), std::string::npos);
}

TEST(SermonPrepAge, YesterdayAcrossAChangeOfClocks) {
    // Set before the dates below are built, so that their local times are taken in this zone.
    InZone zone("America/New_York");
    // 2026-11-01 is 25 hours long there.
    const Date now = dates::localDate(2026, 11, 2, 0, 30, 0);
    // The clocks differ by 24 hours 20 minutes, but 25 hours 20 minutes pass. That is one whole
    // day either way, and the date is still the one before.
    const auto age = SermonPrepAge::check(savedAt(dates::localDate(2026, 11, 1, 0, 10, 0)), std::nullopt, now);
    ASSERT_TRUE(age);
    EXPECT_EQ(age->daysOld, 1);
    EXPECT_TRUE(age->pastedYesterday);
}

TEST(SermonPrepAge, SeveralDaysOld) {
    // Part days are dropped, so 3.9 gives 3. The time falls on 10 December at about 12:24. The
    // cast is needed because seconds counts in integers and does not accept a double.
    const auto age = SermonPrepAge::check(savedAt(kNow - seconds(static_cast<int>(3.9 * 86'400))), std::nullopt, kNow);
    ASSERT_TRUE(age);
    EXPECT_EQ(age->daysOld, 3);
    EXPECT_FALSE(age->pastedYesterday);
    // Blanks and the line break around the topic are trimmed before it is quoted.
    EXPECT_EQ(age->message(std::string("  거듭남의 은혜\n"), nameOf),
              "“거듭남의 은혜”. It was pasted 3 days ago. Its terms and verses are used for this session unless you "
              "clear it.");
    EXPECT_EQ(age->logName(nameOf), "Sermon Prep from 2026-12-10 (3 days old)");
    EXPECT_EQ(age->answerLine(SermonPrepAge::Answer::keep, nameOf),
              "Sermon Prep from 2026-12-10 (3 days old): kept at Start");
    EXPECT_EQ(age->answerLine(SermonPrepAge::Answer::clear, nameOf),
              "Sermon Prep from 2026-12-10 (3 days old): cleared at Start");
    EXPECT_EQ(age->answerLine(SermonPrepAge::Answer::cancel, nameOf),
              "Sermon Prep from 2026-12-10 (3 days old): Start cancelled");
}

TEST(SermonPrepAge, AnotherGroupsPrep) {
    const auto age = SermonPrepAge::check(savedAt(kNow - hours(1), "B"), std::string("A"), kNow);
    ASSERT_TRUE(age);
    // At one hour old the group alone raises the question, so no day count is given.
    EXPECT_EQ(age->daysOld, std::nullopt);
    EXPECT_EQ(age->otherGroup, "B");
    EXPECT_EQ(age->message(std::nullopt, nameOf),
              "It has no title. It was prepared for Youth. Its terms and verses are used for this session unless you "
              "clear it.");
    EXPECT_EQ(age->logName(nameOf), "Sermon Prep from 2026-12-14 (Youth)");
    EXPECT_EQ(age->panelNote(nameOf), " · from Youth");

    // 50 hours is two whole days. When both reasons hold, the group comes before the age.
    const auto both = SermonPrepAge::check(savedAt(kNow - hours(50), "B"), std::string("A"), kNow);
    EXPECT_EQ(both->logName(nameOf), "Sermon Prep from 2026-12-12 (Youth, 2 days old)");
    EXPECT_EQ(both->panelNote(nameOf), " · from Youth · 2 days old");

    // Without an active group, or without a group of its own, only the age counts.
    EXPECT_FALSE(SermonPrepAge::check(savedAt(kNow - hours(1), "B"), std::nullopt, kNow));
    EXPECT_FALSE(SermonPrepAge::check(savedAt(kNow - hours(1)), std::string("A"), kNow));
    // 30 hours is enough for an age, but with no active group there is nothing for B to differ
    // from.
    EXPECT_EQ(SermonPrepAge::check(savedAt(kNow - hours(30), "B"), std::nullopt, kNow)->otherGroup, std::nullopt);
}

TEST(SermonPrepAge, TitleAndTopic) {
    const auto age = SermonPrepAge::check(savedAt(kNow - hours(30)), std::nullopt, kNow);
    EXPECT_EQ(age->title("en_US"), "Use the Sermon Prep from Dec 13?");
    const std::string topic = std::string(60, 'a') + std::string(20, 'b');
    // The topic has 80 letters and is cut after 60. substr counts bytes: each curly quote takes 3
    // in UTF-8, so 3 + 60 + 3 and the full stop make 67.
    EXPECT_EQ(age->message(topic, nameOf).substr(0, 67), "“" + std::string(60, 'a') + "”.");
}

TEST(SermonPrepAge, AKeptPrepIsNotAskedAboutAgain) {
    // The fraction of a second makes this a real trial of storing the date as a number: a kept
    // prep must still be recognized after the round trip.
    const SermonPrep prep = savedAt(*dates::dateFromReferenceSeconds(787'000'123.123456789));
    // 400 days past kNow puts the prep well over a day old, so an age exists to ask isKept on.
    const auto age = SermonPrepAge::check(prep, std::nullopt, kNow + hours(24 * 400));
    ASSERT_TRUE(age);
    // The kept date is stored as a number and read back.
    const Date kept = *dates::dateFromReferenceSeconds(dates::secondsSinceReferenceDate(age->savedAt));
    EXPECT_TRUE(age->isKept(kept));
    EXPECT_FALSE(age->isKept(std::nullopt));
    // The same texts pasted again have a new date.
    EXPECT_FALSE(age->isKept(kept + seconds(5)));
}

}  // namespace
}  // namespace cantavo
