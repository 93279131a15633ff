/*
 * Checks the lines an editor shows for a sermon prep and what saving does to a draft. The texts go
 * through PreparedSermon::make first; noteFindings then lists the title, recognition terms and
 * translations, and scriptureFindings the passages and their English. saved works on the raw
 * SermonPrep instead, stamping a time and group on a draft with text and removing both from a
 * blank one.
 */
#include "sermon/SermonPrepEditing.h"

#include <chrono>

#include <gtest/gtest.h>

#include "SermonFixtures.h"
#include "SermonPrepStandIn.h"
#include "core/Dates.h"
#include "sermon/PreparedSermon.h"

namespace cantavo {
namespace {

using SermonPrepEditing::noteFindings;
using SermonPrepEditing::saved;
using SermonPrepEditing::scriptureFindings;

const Date kNow = dates::localDate(2026, 12, 14, 10, 0, 0);

// Uses a default-constructed pack, so the findings come from the texts given.
PreparedSermon prepared(const std::string& notes, const std::string& korean = "", const std::string& english = "") {
    return PreparedSermon::make(testing::prepOf(notes, korean, english), LanguagePack());
}

// A pack whose recognizer vocabulary holds `count` terms.
std::shared_ptr<const LanguagePack> packWithVocabulary(std::size_t count) {
    // The terms are numbered from term0 so that no two are alike, and the tests can read the count
    // back as vocabulary.size().
    LanguagePackFile::Layer layer;
    for (std::size_t i = 0; i < count; ++i) layer.vocabulary.push_back("term" + std::to_string(i));
    return testing::packOf(layer);
}

// The two literals join into one string; the line break that ends the first puts verse 18 on its
// own line.
constexpr const char* kJohn =
    "요한복음 3:16-18\n16 하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니\n17 하나님이 그 아들을 세상에 보내신 것은\n"
    "18 그를 믿는 자는 심판을 받지 아니하는 것이요";

TEST(SermonPrepEditing, WhatTheNotesYield) {
    const auto pack = testing::outlinePack();
    const PreparedSermon outline = PreparedSermon::make(testing::outline(), *pack);
    EXPECT_EQ(
        noteFindings(outline, pack->vocabulary.size()),
        (std::vector<std::string>{
            "Title: 거듭남의 은혜",
            "For recognition: 거듭남, 바리새인, 칭의, 김은혜, 니고데모, 거듭나, Nicodemus, born, again, Pharisee, "
            "grace, justification, Romans, Spirit",
            "Translations: 거듭남 = born again; 바리새인 = Pharisee; 칭의 = justification"}));

    // "전도자 = the Preacher" is listed as a translation.
    EXPECT_EQ(noteFindings(prepared("헛되고 헛되다\n전도자 = the Preacher"), 0),
              (std::vector<std::string>{"Title: 헛되고 헛되다", "For recognition: 전도자, Preacher",
                                        "Translations: 전도자 = the Preacher"}));
    EXPECT_TRUE(noteFindings(PreparedSermon{}, 0).empty());
}

TEST(SermonPrepEditing, RecognitionTermsLeaveRoomForThePackVocabulary) {
    // Filled by hand rather than by make, so there is no topic and the recognition line is the
    // whole result.
    PreparedSermon many;
    for (int i = 1; i <= 5; ++i) many.terms.push_back("t" + std::to_string(i));
    struct Case {
        std::size_t vocabulary;
        std::string line;
    };
    // The pack's terms and the sermon's share 30 places, and the pack's count first: 27 leaves 3
    // and 29 leaves 1. At 45 the room must stay at zero; subtracting unsigned counts would wrap
    // round to a huge number and let every term in.
    const std::vector<Case> cases = {
        {0, "For recognition: t1, t2, t3, t4, t5"},
        {27, "For recognition: t1, t2, t3"},
        {29, "For recognition: t1"},
        {30, "For recognition: "},  // the label alone
        {45, "For recognition: "},
    };
    for (const auto& c : cases) {
        const auto pack = packWithVocabulary(c.vocabulary);
        EXPECT_EQ(noteFindings(many, pack->vocabulary.size()), std::vector<std::string>{c.line}) << c.vocabulary;
    }
}

TEST(SermonPrepEditing, WhatThePassagesYield) {
    struct Case {
        const char* what;
        std::string korean;
        std::string english;
        std::vector<std::string> lines;
    };
    // The English line appears when English was pasted, and its wording depends on whether every
    // verse found a match: 16 and 17 out of 16 to 18 gives "2 of 3". Verses without a reference
    // have no passage name, so just their count is shown.
    const std::vector<Case> cases = {
        {"one verse", "요한복음 3:16\n16 하나님이 세상을 이처럼 사랑하사", "", {"요한복음 3:16 · 1 verse"}},
        {"three verses, all in English",
         kJohn,
         "John 3:16-18\n16 For God so loved the world\n17 For God didn't send his Son\n18 He who believes in him",
         {"요한복음 3:16-18 · 3 verses", "English for every verse: shown word for word when read whole"}},
        {"two of three in English",
         kJohn,
         "John 3:16-17\n16 For God so loved the world\n17 For God didn't send his Son",
         {"요한복음 3:16-18 · 3 verses", "English for 2 of 3 verses: check the verse numbers"}},
        {"verses without a reference",
         "16 하나님이 세상을 이처럼 사랑하사\n17 하나님이 그 아들을 세상에 보내신 것은",
         "",
         {"2 verses"}},
        {"two passages",
         "요 3:16\n16 하나님이 세상을 이처럼 사랑하사\n\n롬 8:28\n28 우리가 알거니와",
         "",
         {"요한복음 3:16, 로마서 8:28 · 2 verses"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scriptureFindings(prepared("", c.korean, c.english)), c.lines) << c.what;
    }
    // Only notes: nothing under the passages.
    EXPECT_TRUE(scriptureFindings(prepared("본문: 요한복음 3:16\n하나님의 사랑")).empty());
}

TEST(SermonPrepEditing, SaveStampsTheTimeAndGroupOfANonEmptyDraft) {
    const SermonPrep draft = testing::prepOf("  거듭남의 은혜\n", "", "");
    SermonPrep expected = draft;  // the texts as typed, not trimmed
    expected.updatedAt = kNow;
    expected.group = "A";
    EXPECT_EQ(saved(draft, kNow, std::string("A")), expected);
    // The draft had no group, and saving with none active must leave it so.
    expected.group.reset();
    EXPECT_EQ(saved(draft, kNow, std::nullopt), expected);

    // Saving the stored prep again stamps a new time: the controller takes it as a change.
    testing::SermonPrepStandIn controller;
    controller.store(saved(draft, kNow, std::nullopt));
    // Starts from the prep the controller holds, which already has a time, so the later time has
    // to replace an existing one.
    controller.setSermonPrep(saved(controller.sermonPrep(), kNow + std::chrono::seconds(5), std::nullopt));
    EXPECT_EQ(controller.sermonPrep().updatedAt, kNow + std::chrono::seconds(5));
}

TEST(SermonPrepEditing, SaveOfABlankDraftClearsTheStoredPrep) {
    SermonPrep blank = testing::prepOf(" \n \n", "\t", "");
    // An earlier time and group are set so that the checks below show them being removed, not
    // merely left unset.
    blank.updatedAt = kNow - std::chrono::hours(30);
    blank.group = "B";
    const SermonPrep stored = saved(blank, kNow, std::string("A"));
    EXPECT_EQ(stored.notes, " \n \n");
    EXPECT_EQ(stored.scriptureKorean, "\t");
    EXPECT_EQ(stored.updatedAt, std::nullopt);
    EXPECT_EQ(stored.group, std::nullopt);
    // An active group is not stamped on an empty prep, so it still equals a default one.
    EXPECT_EQ(saved(SermonPrep{}, kNow, std::string("A")), SermonPrep{});
}

}  // namespace
}  // namespace cantavo
