#include "scripture/SpokenReference.h"

#include <gtest/gtest.h>

#include "ScriptureFixtures.h"

namespace cantavo {
namespace {

using Place = SpokenReference::Place;

SpokenReference ref(std::vector<int> books, int chapter, std::optional<VerseRange> verses, bool certain,
                    bool unsettled = false) {
    return {std::move(books), chapter, verses, certain, unsettled};
}

std::string describe(const std::vector<SpokenReference>& refs) {
    std::string out;
    for (const auto& r : refs) {
        out += "[";
        for (int b : r.books) out += std::to_string(b) + " ";
        out += "] " + std::to_string(r.chapter);
        if (r.verses) out += ":" + std::to_string(r.verses->lower) + "-" + std::to_string(r.verses->upper);
        out += r.certain ? " certain" : "";
        out += r.unsettled ? " unsettled" : "";
        out += "; ";
    }
    return out;
}

struct Case {
    std::string text;
    std::optional<Place> current;
    std::optional<int> carried;
    std::vector<SpokenReference> expected;
};

void expectCases(const BibleBooks::ChapterCounts& counts, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto found = SpokenReferences::find(c.text, c.current, c.carried, counts);
        EXPECT_EQ(found, c.expected) << c.text << " gave " << describe(found);
    }
}

const VerseRange v(int lower, int upper) { return {lower, upper}; }
const VerseRange v(int verse) { return {verse, verse}; }

TEST(SpokenReferences, NamedKoreanReferences) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    // clang-format off
    expectCases(none, {
        {"요한복음 3장 16절", {}, {}, {ref({43}, 3, v(16), true)}},
        {"요한 복음 3장 16절", {}, {}, {ref({43}, 3, v(16), true)}},
        {"요 3:16", {}, {}, {ref({43}, 3, v(16), true)}},
        {"요한복음 삼장 십육절", {}, {}, {ref({43}, 3, v(16), true)}},
        {"요한복음 3:16-18", {}, {}, {ref({43}, 3, v(16, 18), true)}},
        {"요한복음 3:18-16", {}, {}, {ref({43}, 3, v(18), false)}},
        {"요한복음 3장 16절, 요한복음 3장 16절", {}, {}, {ref({43}, 3, v(16), true), ref({43}, 3, v(16), true)}},
        {"고린도 13장 4절", {}, {}, {ref({46, 47}, 13, v(4), false)}},
        {"고린도전서 13장", {}, {}, {ref({46}, 13, {}, false)}},
        {"고린도 전서 13장 4절부터 7절까지", {}, {}, {ref({46}, 13, v(4, 7), true)}},
        {"요한복음 3장부터 5장까지", {}, {}, {ref({43}, 3, {}, false)}},
        {"요한복음 3장 16절부터 5장까지", {}, {}, {ref({43}, 3, v(16), true)}},
        {"시편 23편", {}, {}, {ref({19}, 23, {}, false)}},
        {"시편 119편 1절부터 176절까지", {}, {}, {ref({19}, 119, v(1, 40), true)}},
        {"사무엘상 3장 4절부터 10절까지", {}, {}, {ref({9}, 3, v(4, 10), true)}},
        {"삼상 17:45", {}, {}, {ref({9}, 17, v(45), true)}},
        {"요한복음 3장 0절", {}, {}, {}},
        {"요한복음 ３장 １６절", {}, {}, {}},  // full-width digits are not read
    });
    // clang-format on
}

TEST(SpokenReferences, ChapterCountsOfThePackRejectChapters) {
    const BibleBooks::ChapterCounts counts{{"창세기", 50}, {"고린도전서", 16}, {"고린도후서", 13}};
    // clang-format off
    expectCases(counts, {
        {"창세기 51장 1절", {}, {}, {}},
        {"창세기 50장 1절", {}, {}, {ref({1}, 50, v(1), true)}},
        {"고린도 14장 1절", {}, {}, {}},  // every book of the reference must have the chapter
        {"고린도 13장 1절", {}, {}, {ref({46, 47}, 13, v(1), false)}},
        {"출애굽기 99장 1절", {}, {}, {ref({2}, 99, v(1), true)}},  // no count: no check
    });
    // clang-format on
}

TEST(SpokenReferences, NamedEnglishReferences) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    // clang-format off
    expectCases(none, {
        {"John 3:16", {}, {}, {ref({43}, 3, v(16), true)}},
        {"John three sixteen", {}, {}, {ref({43}, 3, {}, false)}},  // "John 3 16": the chapter only
        {"first John chapter four verse eight", {}, {}, {ref({62}, 4, v(8), true)}},
        {"2 Kings 5:1", {}, {}, {ref({12}, 5, v(1), true)}},
        {"Romans chapter 8 verse 28", {}, {}, {ref({45}, 8, v(28), true)}},
        {"Romans 8", {}, {}, {ref({45}, 8, {}, false)}},
        {"romans 8", {}, {}, {}},
        {"Mark 5", {}, {}, {}},
        {"Acts 2", {}, {}, {}},
        {"2 Kings 5", {}, {}, {}},
        {"Mark chapter 5", {}, {}, {ref({41}, 5, {}, false)}},
        {"John 3, 16", {}, {}, {ref({43}, 3, {}, false, true)}},
        {"Psalm 23:1-3", {}, {}, {ref({19}, 23, v(1, 3), true)}},
        {"Song of Solomon 2:1", {}, {}, {ref({22}, 2, v(1), true)}},
        {"Revelations 3:20", {}, {}, {ref({66}, 3, v(20), true)}},
        {"Kings 5:1", {}, {}, {ref({11, 12}, 5, v(1), false)}},
        {"2 Genesis 1:1", {}, {}, {}},
        {"John 3:16 through 18", {}, {}, {ref({43}, 3, v(16, 18), true)}},
    });
    // clang-format on
}

TEST(SpokenReferences, BookLessReferencesTakeTheReadingPlace) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    const Place settled{{43}, 3, true};
    const Place unsure{{43}, 3, false};
    // clang-format off
    expectCases(none, {
        {"16절", settled, {}, {ref({43}, 3, v(16), true)}},
        {"verses 16 and 18", settled, {}, {ref({43}, 3, v(16, 18), true)}},
        {"3장에 17절", settled, {}, {ref({43}, 3, v(17), true)}},
        {"5장 6절", settled, {}, {ref({43}, 5, v(6), false, true)}},
        {"16절", unsure, {}, {ref({43}, 3, v(16), false, true)}},
        {"16절부터 18절까지", settled, {}, {ref({43}, 3, v(16, 18), true)}},
        // The first 16절 might be the later 5장 16절.
        {"16절 그리고 5장 16절", settled, {}, {ref({43}, 3, v(16), false), ref({43}, 5, v(16), false, true)}},
        {"chapter 4 verse 2", settled, {}, {ref({43}, 4, v(2), false, true)}},
        {"16절", {}, {}, {}},
        {"3장 16절", {}, {}, {}},
    });
    // clang-format on
}

TEST(SpokenReferences, ALoneBookCompletesWhatFollowsIt) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    // clang-format off
    expectCases(none, {
        {"오늘 본문은 요한복음, 3장 16절", {}, {}, {ref({43}, 3, v(16), true)}},
        {"요한복음입니다. 3장 16절", {}, {}, {}},  // the name is glued to a following syllable
        {"3장 16절, 요한복음", {}, {}, {}},         // a lone book only completes what follows it
        {"요한복음, 로마서, 3장 16절", {}, {}, {}},  // two books on their own: none completes
        {"요한복음과 로마서, 3장 16절", {}, {}, {ref({45}, 3, v(16), true)}},  // 요한복음과 is no lone name
        {"사무엘, 3장 16절", {}, {}, {}},            // a name of two books is no lone book
        // A named reference before a bare verse sets the place for it.
        {"요한복음 3장 16절 그리고 18절", {}, {}, {ref({43}, 3, v(16), true), ref({43}, 3, v(18), true)}},
    });
    // clang-format on
}

TEST(SpokenReferences, ACarriedBookOpensTheLine) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    // clang-format off
    expectCases(none, {
        {"3장 16절 말씀입니다", {}, 43, {ref({43}, 3, v(16), true)}},
        {"우리 3장 16절", {}, 43, {ref({43}, 3, v(16), true)}},
        {"3장 16절 말씀입니다", {}, 67, {}},
    });
    // clang-format on
}

TEST(SpokenReferences, SongLinesOnlyCountNamedBooks) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    const Place settled{{43}, 3, true};
    // clang-format off
    expectCases(none, {
        {"찬송가 305장을 부르겠습니다", settled, {}, {}},
        {"요한복음 3장 16절 말씀을 찬양합니다", settled, {}, {ref({43}, 3, v(16), true)}},
        {"Let us sing hymn 305, verse 2", settled, {}, {}},
    });
    // clang-format on
}

TEST(SpokenReferences, BookAtEnd) {
    struct Case {
        const char* text;
        std::optional<int> book;
    };
    // clang-format off
    const Case cases[] = {
        {"오늘 본문은 요한복음.", 43}, {"오늘 본문은 사무엘상", 9}, {"오늘 본문은 요한.", std::nullopt},
        {"오늘 본문은 사무엘", std::nullopt}, {"요한복음 말씀입니다", std::nullopt}, {"본문은 요한 계시록!", 66},
        {"오늘 본문은 요한복음 3장", std::nullopt}, {"", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(SpokenReferences::bookAtEnd(c.text), c.book) << c.text;
}

TEST(SpokenReferences, AnyBytesGiveAnAnswer) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    const std::string texts[] = {"\xff\xfe 요한복음 3장 16절", std::string("요한복음 3장\0 16절", 22),
                                 "절절절 장장 ::: ---", std::string(2000, '1') + "장 16절", "ſix ſeventy John 3:16"};
    for (const auto& text : texts) {
        EXPECT_NO_THROW(SpokenReferences::find(text, Place{{43}, 3, true}, 43, none));
        EXPECT_NO_THROW(SpokenReferences::bookAtEnd(text));
    }
}

}  // namespace
}  // namespace cantavo
