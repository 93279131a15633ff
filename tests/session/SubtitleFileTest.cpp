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

}  // namespace
}  // namespace cantavo
