// Lyrics come from web pages, other churches' song pages and imported files: texts no person types
// (a line of a megabyte, a hundred thousand lines, broken UTF-8, NUL bytes, ten thousand brackets,
// a repeat mark a thousand times) are read, laid out and edited in bounded time, and every index
// they give stays inside the text.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "support/HostileTexts.h"
#include "support/TempFolder.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/SongLayout.h"
#include "worship/songs/SongTextEditing.h"
#include "worship/songs/WorshipLyrics.h"

namespace cantavo {
namespace {

using testing::repeated;

struct Hostile {
    std::string name;
    std::string text;
};

std::vector<Hostile> hostileLyrics() {
    std::vector<Hostile> out = {
        {"a line of a megabyte",
         "Verse 1\n" + repeated("주님의 은혜 grace x2 (반복) 2번 ", 40000).substr(0, 1 << 20) + "\n"},
        {"a megabyte of blanks in one line",
         "Chorus" + std::string(1 << 20, ' ') + "x2\n" + std::string(1 << 19, '\t') + "\n"},
        {"100,000 lines of every line end", repeated("\n\r\n\r\u2029\u0085", 20000)},
        {"100,000 lines, every other one a word", repeated("가\n\n", 25000) + repeated("la\n\n", 25000)},
        {"10,000 brackets", std::string(10000, '(') + "\n" + std::string(10000, '[') + "\n" + repeated("( ", 10000)},
        {"a repeat mark a thousand times",
         repeated("x2 ", 1000) + "\nla " + repeated("x2 ", 1000) + "\n" + repeated("(2번) ", 1000)},
        {"NUL bytes", std::string("Verse 1\n\0\0가\0나\n", 14) + std::string(5000, '\0') + "\nC\0\n"},
        {"broken UTF-8",
         "Verse 1\n\xff\xfe 주님 \xc3\x28 Lord \xed\xa0\x80 x2\n\xf4\x90\x80\x80 (반\xe1\x80\n1. \xe2\x80\n"},
        {"long runs of digits and blanks", repeated("1", 200000) + "절\n" + "Chorus " + repeated("9", 200000) + "\n" +
                                               repeated(" \t", 100000) + "⏎" + repeated(" ", 100000) + "\n"},
        // Shapes whose cost would grow with the square of their size if a step compared every part,
        // section or screen line with every other.
        {"10,000 lines of a song",
         repeated("Verse 1\n주님의 은혜\nGrace of the Lord\n놀라운 사랑 x2\nWondrous love x2\n\n", 2000)},
        {"5,000 sections",
         [] {
             std::string text;
             for (int i = 0; i < 5000; ++i) text += "Verse " + std::to_string(i) + "\nla " + std::to_string(i) + "\n";
             return text;
         }()},
        {"3,000 refrains of other words",
         [] {
             std::string text = "1. 첫 절\nfirst\nmore\n2. 둘째 절\nsecond\n";
             for (int i = 0; i < 3000; ++i) text += "(후렴) 노래 " + std::to_string(i) + "\nsong\n";
             return text;
         }()},
        {"one screen of 20,000 lines", "주님\n" + repeated("la x2\n", 20000)},
        {"3,000 numbered verses",
         [] {
             std::string text;
             for (int i = 0; i < 3000; ++i) {
                 text += std::to_string(i + 1) + ". 주님 " + std::to_string(i) + "\nLord\nmore\n";
             }
             return text;
         }()},
    };
    for (const auto& t : testing::hostileTexts()) out.push_back({t.name, t.text});
    return out;
}

// The processor time of this thread, in seconds: what the call costs, however busy the machine.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The call ends within two seconds of processor time in the sanitizer build (its processor time:
// other work on a busy machine does not count against it). ThreadSanitizer's instrumentation makes
// every memory access several times slower, so there the bound is five times longer: still far
// below what a step of square cost takes on these inputs.
#if defined(__SANITIZE_THREAD__)
constexpr double kBoundSeconds = 10.0;
#else
constexpr double kBoundSeconds = 2.0;
#endif

void bounded(const std::string& what, const std::function<void()>& call) {
    const double start = threadSeconds();
    call();
    const double seconds = threadSeconds() - start;
    EXPECT_LT(seconds, kBoundSeconds) << what;
}

void expectInside(const std::vector<SongLayout::Section>& sections, std::size_t lineCount, const std::string& what) {
    for (const auto& section : sections) {
        if (section.labelLine) {
            EXPECT_LT(*section.labelLine, static_cast<std::int64_t>(lineCount)) << what;
        }
        for (const auto& screen : section.screens) {
            for (std::int64_t i : screen.lines) {
                ASSERT_GE(i, 0) << what;
                ASSERT_LT(i, static_cast<std::int64_t>(lineCount)) << what;
            }
        }
    }
}

TEST(HostileLyrics, ReadLaidOutAndEditedInBoundedTime) {
    for (const Hostile& h : hostileLyrics()) {
        WorshipSong song;
        // The text is its own order text too, cut to what an order field could hold.
        bounded(h.name + ": song", [&] { song = PastedSong::song("t", h.text, h.text.substr(0, 10000)); });
        const auto places = song.places();
        for (const auto& cue : song.cues.value_or(std::vector<WorshipSong::Cue>{})) {
            EXPECT_GE(cue.before, 0) << h.name;
            EXPECT_LE(cue.before, static_cast<std::int64_t>(places.size())) << h.name;
        }
        bounded(h.name + ": tags", [&] { EXPECT_EQ(song.tags().size(), places.size()) << h.name; });

        std::vector<SongLayout::Section> sections;
        bounded(h.name + ": layout", [&] { sections = SongLayout::layout(h.text); });
        const std::size_t lineCount = SongText::lines(h.text).size();
        expectInside(sections, lineCount, h.name);
        bounded(h.name + ": summary", [&] { SongLayout::summary(h.text); });
        bounded(h.name + ": doubts", [&] { SongLayout::doubts(h.text); });
        bounded(h.name + ": clean up", [&] { SongText::cleanUp(h.text); });
        bounded(h.name + ": text mode", [&] { SongText::fromTextMode(h.text, "was"); });
        bounded(h.name + ": order text", [&] { PastedSong::order(h.text); });

        // The first and the last screen edited.
        std::vector<SongLayout::Screen> screens;
        for (const auto& section : sections) {
            if (!section.screens.empty()) screens.push_back(section.screens.front());
        }
        if (screens.size() > 2) screens.erase(screens.begin() + 1, screens.end() - 1);
        for (const auto& screen : screens) {
            bounded(h.name + ": replace", [&] { SongText::replace(h.text, screen, {.korean = "가", .english = "a"}); });
            bounded(h.name + ": move", [&] { SongText::move(h.text, screen, 0); });
            bounded(h.name + ": checked", [&] { SongText::checked(h.text, screen); });
        }
        bounded(h.name + ": add", [&] { SongText::add(h.text, 0, {.english = "a"}); });
    }
}

TEST(HostileLyrics, SingleLinesInBoundedTime) {
    for (const Hostile& h : hostileLyrics()) {
        const std::string line = h.text.substr(0, h.text.find('\n'));
        bounded(h.name + ": expanded", [&] { WorshipLyrics::expanded(line); });
        bounded(h.name + ": labelled", [&] { PastedSong::labelled(line); });
        bounded(h.name + ": repeat times", [&] { WorshipLyrics::repeatTimes(line); });
        bounded(h.name + ": without note", [&] { WorshipLyrics::withoutRepeatNote(line); });
        bounded(h.name + ": section", [&] { WorshipLyrics::sectionFor(line, {"Chorus", "Verse 1"}); });
        bounded(h.name + ": short name", [&] { SongText::shortName(line); });
    }
}

}  // namespace
}  // namespace cantavo
