#include "session/SubtitleFile.h"

#include <random>

#include <gtest/gtest.h>

#include "core/Dates.h"
#include "core/Text.h"
#include "session/OutsideReaders.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using Line = SubtitleFile::Line;
using Cue = SubtitleFile::Cue;
using testing::TempFolder;

std::vector<std::string> displayLines(const std::string& cueText) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (true) {
        std::size_t feed = cueText.find('\n', from);
        out.push_back(cueText.substr(from, feed == std::string::npos ? std::string::npos : feed - from));
        if (feed == std::string::npos) return out;
        from = feed + 1;
    }
}

// What a file holds whatever its lines: cues that never go back in time, each shown for 0.1 s at
// least, of one or two display lines that are never empty, read back cue for cue by Python's srt
// module and by ffprobe.
void expectOrderly(const std::vector<Cue>& cues, const std::filesystem::path& file, const std::string& name) {
    SCOPED_TRACE(name);
    for (std::size_t k = 0; k < cues.size(); ++k) {
        EXPECT_GE(cues[k].end - cues[k].start, 0.1 - 1e-9) << "cue " << k + 1;
        if (k > 0) EXPECT_GE(cues[k].start, cues[k - 1].start) << "cue " << k + 1 << " goes back in time";
        auto display = displayLines(cues[k].text);
        EXPECT_LE(display.size(), 2u) << cues[k].text;
        for (const auto& d : display) EXPECT_FALSE(text::trimmed(d).empty()) << cues[k].text;
        EXPECT_EQ(cues[k].text.find("-->"), std::string::npos) << cues[k].text;
    }
    testing::writeFile(file, SubtitleFile::srt(cues));
    auto parsed = testing::readWithPythonSrt(file);
    ASSERT_EQ(parsed.size(), cues.size());
    for (std::size_t k = 0; k < cues.size(); ++k) {
        EXPECT_EQ(parsed[k].index, static_cast<int>(k + 1));
        EXPECT_EQ(parsed[k].content, cues[k].text);
        EXPECT_GE(parsed[k].endMs - parsed[k].startMs, 100) << "cue " << k + 1;
        if (k > 0) EXPECT_GE(parsed[k].startMs, parsed[k - 1].startMs);
    }
    auto packets = testing::readWithFfprobe(file);
    ASSERT_EQ(packets.size(), cues.size());
    for (std::size_t k = 0; k < cues.size(); ++k) EXPECT_EQ(packets[k].startMs, parsed[k].startMs);
}

TEST(SubtitleFile, ABlankLineGivesNoCueButStillEndsTheLineBefore) {
    std::vector<Line> lines = {{10.0, 10.2, "Amen."}, {10.6, 11.0, "   "}, {12.0, 13.0, "Thank you."}};
    auto groups = SubtitleFile::cueGroups(lines);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (std::vector<Cue>{{10.0, 10.6, "Amen."}}));
    EXPECT_TRUE(groups[1].empty());
    EXPECT_EQ(groups[2], (std::vector<Cue>{{12.0, 13.5, "Thank you."}}));
    EXPECT_EQ(SubtitleFile::srt(SubtitleFile::cues(lines)),
              "1\n00:00:10,000 --> 00:00:10,600\nAmen.\n\n2\n00:00:12,000 --> 00:00:13,500\nThank you.\n");
}

TEST(SubtitleFile, NoLinesGiveAnEmptyDocument) {
    EXPECT_TRUE(SubtitleFile::cues({}).empty());
    EXPECT_TRUE(SubtitleFile::cueGroups({}).empty());
    EXPECT_EQ(SubtitleFile::srt({}), "");
}

TEST(SubtitleFile, ReadingTimeAndItsLimits) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        double start, end;  // of the first line's only cue
    };
    // clang-format off
    const Case cases[] = {
        // A long line's cue begins 20 s before its end.
        {"long line", {{100, 145, "abcdefghij abcdefghij abcdefgh"}}, 125, 145},
        // 11 characters need 1.5 s, cut by the next line at 5.05, then raised to the 0.1 s floor.
        {"floor over the next line", {{5.0, 6.0, "Hello world"}, {5.05, 5.1, "Yes"}}, 5.0, 5.1},
        // 40 characters need 40 / 17 s.
        {"reading speed", {{0, 1, "aaaa bbbb cccc dddd eeee ffff gggg hhhhh"}}, 0, 40.0 / 17},
    };
    // clang-format on
    for (const auto& c : cases) {
        auto groups = SubtitleFile::cueGroups(c.lines);
        ASSERT_EQ(groups[0].size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(groups[0][0].start, c.start) << c.name;
        EXPECT_DOUBLE_EQ(groups[0][0].end, c.end) << c.name;
    }
    // Lines that overlap in time give overlapping cues.
    auto overlap = SubtitleFile::cueGroups({{5.0, 6.0, "Hello world"}, {5.05, 5.1, "Yes"}});
    EXPECT_LT(overlap[1][0].start, overlap[0][0].end);
}

TEST(SubtitleFile, WidthFollowsTheScript) {
    struct Case {
        std::string text;
        int width;
    };
    // clang-format off
    const Case cases[] = {
        {"In the beginning", 42},
        {"태초에 하나님이", 20},
        {"はじめに", 20},
        {"カタカナ", 20},
        {"太初有道", 20},
        {"Amen 아멘 Amen", 20},                 // one Hangul syllable is enough
        {"\u1100\u1161 jamo only", 42},          // Hangul jamo are not syllables
        {"\u3400 extension A", 42},              // CJK extension ideographs are not counted
        {"", 42},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(SubtitleFile::lineWidth(c.text), c.width) << c.text;
}

TEST(SubtitleFile, SplitsIntoBalancedTwoLineCues) {
    EXPECT_EQ(SubtitleFile::split("We are gathered here today in the presence of God", 42),
              (std::vector<std::string>{"We are gathered here today\nin the presence of God"}));

    const std::string moses =
        "And the Lord said to Moses, go down to the people and tell them that I am the Lord your God, who brought "
        "you out of Egypt.";
    ASSERT_EQ(text::graphemeCount(moses), 122u);
    EXPECT_EQ(SubtitleFile::split(moses, 42),
              (std::vector<std::string>{"And the Lord said to Moses, go down\nto the people and tell them that",
                                        "I am the Lord your God, who\nbrought you out of Egypt."}));
    auto cues = SubtitleFile::cues({{0, 8, moses}});
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_DOUBLE_EQ(cues[0].end, 8.0 * 68 / 121);
    EXPECT_DOUBLE_EQ(cues[1].start, cues[0].end);
    EXPECT_DOUBLE_EQ(cues[1].end, 8.0);

    EXPECT_EQ(SubtitleFile::split("Short.", 42), (std::vector<std::string>{"Short."}));
    EXPECT_TRUE(SubtitleFile::split("", 42).empty());
    EXPECT_TRUE(SubtitleFile::split("   ", 42).empty());
}

// A group closes after a punctuation mark once it holds 0.6 of its share of the text, not before.
// The English texts have 100 characters in two cues: a share of 50, so 30 characters close at a
// comma.
TEST(SubtitleFile, AGroupClosesAtPunctuationOnceItHoldsSixTenthsOfItsShare) {
    struct Case {
        std::string text;
        std::vector<std::string> cues;
    };
    // clang-format off
    const Case cases[] = {
        // The comma ends 30 characters: the group closes there.
        {"Blessed are the poor in heart, for theirs is the kingdom and they shall see the face of God in glory",
         {"Blessed are the poor in heart,",
          "for theirs is the kingdom and they\nshall see the face of God in glory"}},
        // 29 characters: the comma does not close it; the group grows to its share.
        {"Blessed are the poor in soul, for theirs is the kingdom and they shall see the face of God in glory.",
         {"Blessed are the poor in soul,\nfor theirs is the kingdom and",
          "they shall see the face of God in glory."}},
        // The ideographic full stop after 15 of 50 characters (a share of 25, width 20).
        {"ああああああああああああああ。いいいいいいいいいいいいいいいいいいいいいいいいいいいいいいいいいいい",
         {"ああああああああああああああ。",
          "いいいいいいいいいいいいいいいいい\nいいいいいいいいいいいいいいいいいい"}},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(SubtitleFile::split(c.text, SubtitleFile::lineWidth(c.text)), c.cues) << c.text;
}

TEST(SubtitleFile, LongWordsAndTextsWithoutSpaces) {
    const std::string word(50, 'x');
    auto cut = SubtitleFile::split(word + " tail", 42);
    EXPECT_EQ(cut, (std::vector<std::string>{std::string(42, 'x') + "\nxxxxxxxx tail"}));

    // Kana without spaces is broken between characters at width 20.
    std::string kana;
    for (int i = 0; i < 50; ++i) kana += "あ";
    auto broken = SubtitleFile::split(kana, SubtitleFile::lineWidth(kana));
    for (const auto& cue : broken) {
        for (const auto& line : displayLines(cue)) EXPECT_LE(text::graphemeCount(line), 20u) << cue;
    }
    std::string joined;
    for (const auto& cue : broken) {
        for (const auto& line : displayLines(cue)) joined += line;
    }
    EXPECT_EQ(joined, kana);
}

TEST(SubtitleFile, Timestamps) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {-1, "00:00:00,000"},     {1.0625, "00:00:01,063"},  {59.9996, "00:01:00,000"},
        {3725.5, "01:02:05,500"}, {360000, "100:00:00,000"}, {0, "00:00:00,000"},
    };
    for (const auto& c : cases) EXPECT_EQ(SubtitleFile::timestamp(c.seconds), c.text) << c.seconds;
}

TEST(SubtitleFile, FileNameInTheLocalZone) {
    Date date = dates::localDate(2026, 3, 1, 10, 5);
    EXPECT_EQ(SubtitleFile::fileName(date, "Audio Input", "en"), "2026-03-01 1005 Audio Input en.srt");
}

// Random transcripts of English, Korean and Japanese lines: every display line within its width,
// every cue at least 0.1 s, cues in order and not overlapping, numbered from 1, and the SRT read
// back the same by Python's srt module and by ffprobe.
TEST(SubtitleFile, RandomTranscriptsKeepEveryRule) {
    static const std::vector<std::string> kWords = {"the",
                                                    "Lord",
                                                    "is",
                                                    "my",
                                                    "shepherd,",
                                                    "I",
                                                    "shall",
                                                    "not",
                                                    "want.",
                                                    "grace",
                                                    "Amen!",
                                                    "하나님은",
                                                    "사랑",
                                                    "이시라.",
                                                    "은혜가",
                                                    "神は",
                                                    "愛です。",
                                                    "こころ",
                                                    "extraordinarily-long-compound-word-that-never-ends-here",
                                                    "Hallelujah?",
                                                    "tongue;",
                                                    "우리",
                                                    "主"};
    std::mt19937 random(20260301);
    TempFolder tmp;
    for (int round = 0; round < 30; ++round) {
        std::vector<Line> lines;
        double t = std::uniform_real_distribution<double>(0, 5)(random);
        const int count = std::uniform_int_distribution<int>(1, 25)(random);
        for (int i = 0; i < count; ++i) {
            std::string text;
            const int words = std::uniform_int_distribution<int>(0, 40)(random);
            const bool spaced = std::uniform_int_distribution<int>(0, 4)(random) > 0;
            for (int w = 0; w < words; ++w) {
                if (w > 0 && spaced) text += ' ';
                text += kWords[std::uniform_int_distribution<std::size_t>(0, kWords.size() - 1)(random)];
            }
            // Lines follow one another as utterances do: each ends before the next begins.
            double length = std::uniform_real_distribution<double>(0, 30)(random);
            lines.push_back({t, t + length, text});
            t += length + std::uniform_real_distribution<double>(0.1, 3)(random);
        }

        auto groups = SubtitleFile::cueGroups(lines);
        ASSERT_EQ(groups.size(), lines.size());
        std::vector<Cue> all;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const std::string trimmed = text::trimmed(lines[i].text);
            EXPECT_EQ(groups[i].empty(), trimmed.empty());
            const std::size_t width = static_cast<std::size_t>(SubtitleFile::lineWidth(trimmed));
            for (const auto& cue : groups[i]) {
                EXPECT_GE(cue.end - cue.start, 0.1 - 1e-9) << cue.text;
                auto display = displayLines(cue.text);
                EXPECT_LE(display.size(), 2u) << cue.text;
                for (const auto& d : display) {
                    EXPECT_FALSE(d.empty()) << cue.text;
                    EXPECT_LE(text::graphemeCount(d), width) << d;
                }
                all.push_back(cue);
            }
            if (!groups[i].empty()) {
                EXPECT_GE(groups[i].back().end - groups[i].front().start, 0.1 - 1e-9);
            }
        }
        for (std::size_t k = 0; k < all.size(); ++k) {
            EXPECT_GE(all[k].end, all[k].start);
            if (k > 0) {
                EXPECT_GE(all[k].start, all[k - 1].end - 1e-9) << "cue " << k + 1 << " overlaps";
            }
        }
        EXPECT_EQ(SubtitleFile::cues(lines), all);

        auto file = tmp / ("round " + std::to_string(round) + ".srt");
        testing::writeFile(file, SubtitleFile::srt(all));
        auto parsed = testing::readWithPythonSrt(file);
        ASSERT_EQ(parsed.size(), all.size());
        for (std::size_t k = 0; k < all.size(); ++k) {
            EXPECT_EQ(parsed[k].index, static_cast<int>(k + 1));
            EXPECT_EQ(parsed[k].startMs, std::llround(all[k].start * 1000));
            EXPECT_EQ(parsed[k].endMs, std::llround(all[k].end * 1000));
            EXPECT_EQ(parsed[k].content, all[k].text);
        }
        auto packets = testing::readWithFfprobe(file);
        ASSERT_EQ(packets.size(), all.size());
        for (std::size_t k = 0; k < all.size(); ++k) {
            EXPECT_EQ(packets[k].startMs, std::llround(all[k].start * 1000));
        }
    }
}

// The lines that wrote each kept file: a chat caption holding a blank line, one that spells out
// cues of its own, and a heard line naming two verses followed by the two verse lines at one time.
struct WrittenFile {
    const char* name;
    std::vector<Line> lines;
};
const std::vector<WrittenFile>& writtenFiles() {
    static const std::vector<WrittenFile> files = {
        {"breaks.srt", {{0, 3, "Grace and peace be with you all.\n\nPlease be seated."}}},
        {"inject.srt",
         {{0, 0,
           "Grace and peace be with you all.\n\n2\n00:00:00,000 --> 09:59:59,000\nINJECTED CUE shown for ten "
           "hours"}}},
        {"verses.srt",
         {{0, 2.88, "Grace and peace be with you all.\n\nPlease be seated."},
          {2.88, 2.88,
           "John 3:16 For God so loved the world, that he gave his only born Son, that whoever believes in him "
           "should not perish, but have eternal life."},
          {2.88, 2.88,
           "Romans 8:28 We know that all things work together for good for those who love God, for those who are "
           "called according to his purpose."}}},
        {"verses-en.srt",
         {{0, 2.88, "today we read John 3:16 and Romans 8:28"},
          {2.88, 2.88,
           "요한복음 3:16 하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 멸망치 않고 "
           "영생을 얻게 하려 하심이니라"},
          {2.88, 2.88,
           "로마서 8:28 우리가 알거니와 하나님을 사랑하는 자 곧 그 뜻대로 부르심을 입은 자들에게는 모든 것이 "
           "합력하여 선을 이루느니라"}}},
    };
    return files;
}

const std::string kMoses =
    "And the Lord said to Moses, go down to the people and tell them that I am the Lord your God, who brought you "
    "out of Egypt.";

// Captions from outside (a chat model's answer, a Bible's verse) with any text and any times.
TEST(SubtitleFile, AnyLinesGiveCuesInOrderThatReadersTakeAsWritten) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        std::string srt;
    };
    const Case cases[] = {
        {"a blank line inside a caption",
         {{0, 3, "Grace and peace be with you all.\n\nPlease be seated."}},
         "1\n00:00:00,000 --> 00:00:03,000\nGrace and peace be with\nyou all. Please be seated.\n"},
        {"line breaks of every kind",
         {{0, 3, "In the beginning\r\nwas the Word,\u2028and the Word\u2029was with \u0085\v\fGod."}},
         "1\n00:00:00,000 --> 00:00:03,353\nIn the beginning was the Word,\nand the Word was with God.\n"},
        {"a line break in text without spaces",
         {{0, 3, "太初有道\n道与神同在"}},
         "1\n00:00:00,000 --> 00:00:03,000\n太初有道 道与神同在\n"},
        {"a caption that writes a cue of its own",
         {{0, 0,
           "Grace and peace be with you all.\n\n2\n00:00:00,000 --> 09:59:59,000\nINJECTED CUE shown for ten hours"}},
         "1\n00:00:00,000 --> 00:00:01,902\nGrace and peace be with you all.\n\n"
         "2\n00:00:01,902 --> 00:00:05,647\n2 00:00:00,000 -> 09:59:59,000\nINJECTED CUE shown for ten hours\n"},
        {"a caption that begins like a timing line",
         {{0, 4, "00:00:00,000 ---> 09:59:59,000 X INJECTED CUE shown for ten hours"}},
         "1\n00:00:00,000 --> 00:00:04,000\n00:00:00,000 -> 09:59:59,000 X\nINJECTED CUE shown for ten hours\n"},
        {"a zero-length line, then a line of the same start",
         {{5, 5, kMoses}, {5, 6, "Amen."}},
         "1\n00:00:05,000 --> 00:00:05,100\nAnd the Lord said to Moses, go down\nto the people and tell them that\n\n"
         "2\n00:00:05,100 --> 00:00:05,200\nI am the Lord your God, who\nbrought you out of Egypt.\n\n"
         "3\n00:00:05,200 --> 00:00:06,700\nAmen.\n"},
        {"a line that starts before the one before it",
         {{10, 11, "Hello world"}, {4, 5, "Yes"}},
         "1\n00:00:10,000 --> 00:00:10,100\nHello world\n\n2\n00:00:10,000 --> 00:00:11,500\nYes\n"},
        {"a line of many cues squeezed by the next",
         {{0, 0.2, kMoses + " And the Lord said to Moses, go down to the people and tell them"}, {0.3, 1, "Amen."}},
         "1\n00:00:00,000 --> 00:00:00,114\nAnd the Lord said to Moses, go down\nto the people and tell them that I\n\n"
         "2\n00:00:00,114 --> 00:00:00,214\nam the Lord your God, who\nbrought you out of Egypt.\n\n"
         "3\n00:00:00,214 --> 00:00:00,317\nAnd the Lord said to Moses, go\ndown to the people and tell them\n\n"
         "4\n00:00:00,317 --> 00:00:01,817\nAmen.\n"},
        {"three lines at one time",
         {{7, 7, "Amen."}, {7, 7, "Alleluia."}, {7, 7, "Praise the Lord."}},
         "1\n00:00:07,000 --> 00:00:07,100\nAmen.\n\n2\n00:00:07,000 --> 00:00:07,100\nAlleluia.\n\n"
         "3\n00:00:07,000 --> 00:00:08,500\nPraise the Lord.\n"},
    };
    TempFolder tmp;
    for (const auto& c : cases) {
        auto cues = SubtitleFile::cues(c.lines);
        EXPECT_EQ(SubtitleFile::srt(cues), c.srt) << c.name;
        expectOrderly(cues, tmp / (std::string(c.name) + ".srt"), c.name);
    }
}

// Files written before from such lines: what a strict reader made of them, and what the same
// lines give now.
TEST(SubtitleFile, LinesThatOnceWroteUnreadableFilesNowWriteOrderlyOnes) {
    TempFolder tmp;
    const auto kept = [](const char* name) { return testing::fixturePath(std::string("hostile/srt/") + name); };
    // A cue whose text holds an empty line: Python's srt module guesses it is one cue, others end
    // the cue there and lose the rest.
    auto breaks = testing::readWithPythonSrt(kept("breaks.srt"));
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_NE(breaks[0].content.find("\n\n"), std::string::npos);
    // With what looks like a cue after the empty line, it refuses the whole file.
    EXPECT_FALSE(testing::pythonSrtReads(kept("inject.srt")));
    // Two verse lines at one time: cues of 50 ms, and the fourth starts before the third.
    for (const char* name : {"verses.srt", "verses-en.srt"}) {
        auto verses = testing::readWithPythonSrt(kept(name));
        ASSERT_EQ(verses.size(), 5u) << name;
        EXPECT_LT(verses[1].endMs - verses[1].startMs, 100) << name;
        EXPECT_LT(verses[3].startMs, verses[2].startMs) << name;
    }

    for (const auto& file : writtenFiles()) {
        auto cues = SubtitleFile::cues(file.lines);
        expectOrderly(cues, tmp / file.name, file.name);
        // Every word of the captions is still shown, in order (an arrow written shorter).
        std::string shown, said;
        for (const auto& cue : cues) shown += " " + cue.text;
        for (const auto& line : file.lines) said += " " + line.text;
        if (auto arrow = said.find("-->"); arrow != std::string::npos) said.erase(arrow, 1);
        EXPECT_EQ(text::collapsedWhiteSpace(shown), text::collapsedWhiteSpace(said)) << file.name;
    }
    // The verses follow one another: the second verse begins once the first has been shown.
    auto verses = SubtitleFile::cueGroups(writtenFiles()[2].lines);
    ASSERT_EQ(verses[1].size(), 2u);
    EXPECT_DOUBLE_EQ(verses[1][0].start, 2.88);
    EXPECT_DOUBLE_EQ(verses[2][0].start, verses[1][1].end);
}

}  // namespace
}  // namespace cantavo
