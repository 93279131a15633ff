// Hand-written bilingual songs of the kinds churches paste (Korean and English labels, numbered
// hymn verses with refrain marks, repeat marks and notes, forced breaks, check notes, a chord sheet
// from a web page, CR LF), each read as a song, laid out as screens, summed up and cleaned, against
// the golden JSON beside it. tests/fixtures/worship/songs/songs.json names each song's title and
// order text. After a deliberate change of the rules, CANTAVO_WRITE_SONG_GOLDENS=1 writes the
// golden files again; read every change before keeping it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Process.h"
#include "support/TempFolder.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/SongLayout.h"
#include "worship/songs/SongTextEditing.h"
#include "worship/songs/WorshipLyrics.h"

namespace cantavo {
namespace {

using nlohmann::ordered_json;

// One song as the tests read it. The lyrics are the file's own text, with its line ends and forced
// breaks, because several tests depend on those.
struct Fixture {
    std::string file;
    std::string title;
    std::string order;
    std::string lyrics;
};

// Keeps the order of songs.json. The Python check below compares titles in that order, so moving
// an entry there can break it. A missing key throws and fails the test that asked.
std::vector<Fixture> fixtures() {
    const auto index = readJson(testing::readFixture("worship/songs/songs.json"));
    std::vector<Fixture> out;
    for (const auto& entry : index) {
        const std::string file = entry.at("file").get<std::string>();
        out.push_back({file, entry.at("title").get<std::string>(), entry.at("order").get<std::string>(),
                       testing::readFixture("worship/songs/" + file)});
    }
    return out;
}

ordered_json pairJson(const LyricPair& pair) {
    // Wraps the pair in a song of one unnamed section and takes it out of that song's JSON again.
    // A pair in the layout is thus written exactly as the song writes it, and the format is not
    // repeated here.
    return ordered_json::parse(WorshipSong{.sections = {{"", {pair}}}}.json())["sections"][0]["pairs"][0];
}

ordered_json layoutJson(const std::vector<SongLayout::Section>& sections) {
    // The ordered kind of JSON keeps keys as they are added. The golden files are compared as
    // text, so the order of these statements is part of the result.
    ordered_json out = ordered_json::array();
    for (const auto& section : sections) {
        ordered_json s = ordered_json::object();
        s["name"] = section.name;
        if (section.labelLine) s["labelLine"] = *section.labelLine;
        ordered_json screens = ordered_json::array();
        for (const auto& screen : section.screens) {
            ordered_json one = ordered_json::object();
            one["pair"] = pairJson(screen.pair);
            one["lines"] = screen.lines;
            // Only screens whose typed form differs from what is shown have this key.
            if (screen.written) one["written"] = pairJson(*screen.written);
            screens.push_back(std::move(one));
        }
        s["screens"] = std::move(screens);
        out.push_back(std::move(s));
    }
    return out;
}

std::string golden(const Fixture& f) {
    const WorshipSong song = PastedSong::song(f.title, f.lyrics, f.order);
    // Cleaning works on the lyrics as stored, not on the song read from them, and so do the
    // layout, the doubts and the summary.
    const SongText::CleanedUp cleaned = SongText::cleanUp(f.lyrics);
    ordered_json out = ordered_json::object();
    out["song"] = ordered_json::parse(song.json());
    out["tags"] = song.tags();
    out["layout"] = layoutJson(SongLayout::layout(f.lyrics));
    ordered_json doubts = ordered_json::object();
    // JSON keys are strings, so the line number is turned into one.
    for (const auto& [line, note] : SongLayout::doubts(f.lyrics)) doubts[std::to_string(line)] = note;
    out["doubts"] = std::move(doubts);
    out["summary"] = SongLayout::summary(f.lyrics);
    out["cleanUp"] = {{"text", cleaned.text}, {"removed", cleaned.removed}};
    // The added line break must match the end of the files on disk, as the comparison is exact.
    return writeJson(out, {.pretty = true}) + "\n";
}

// Cuts the last four characters, so the name must end in a dot and three letters: "a.txt" becomes
// "a.golden.json".
std::string goldenName(const Fixture& f) { return f.file.substr(0, f.file.size() - 4) + ".golden.json"; }

TEST(SongFixtures, SongsScreensAndSummariesAsTheGoldenFilesHoldThem) {
    const auto all = fixtures();
    // Without this an index that lost its entries would let the loop pass with little or nothing
    // compared.
    ASSERT_GE(all.size(), 12u);
    // Only the presence of the variable counts. Setting it to 0 also writes the files.
    const bool write = std::getenv("CANTAVO_WRITE_SONG_GOLDENS") != nullptr;
    for (const Fixture& f : all) {
        const std::string made = golden(f);
        if (write) {
            // A writing run compares nothing and passes whatever the code makes, so a normal run
            // is needed afterwards.
            testing::writeFile(testing::fixturePath("worship/songs/" + goldenName(f)), made);
            continue;
        }
        EXPECT_EQ(made, testing::readFixture("worship/songs/" + goldenName(f))) << f.file;
    }
}

TEST(SongFixtures, PlansAndSongsReadBackAsThemselves) {
    // Collects all songs in one plan, so that the plan's own reading and writing is tested on the
    // same material.
    WorshipPlan plan{"2026-05-03", {}, "church-service:7"};
    for (const Fixture& f : fixtures()) {
        const WorshipSong song = PastedSong::song(f.title, f.lyrics, f.order);
        const auto back = WorshipSong::fromJson(song.json());
        // Stops before the empty result would be dereferenced on the next line.
        ASSERT_TRUE(back) << f.file;
        EXPECT_EQ(*back, song) << f.file;
        plan.songs.push_back(song);
    }
    const std::string json = plan.json();
    EXPECT_EQ(WorshipPlan::fromJson(json), plan);

    // A strict outside reader: the songs as written, no null anywhere, no empty or null optional
    // lists, the keys in field order.
    testing::TempFolder folder;
    testing::writeFile(folder / "worship-plan.json", json);
    // Needs Python at this path. With "-c" the first argument after the program text is
    // sys.argv[1], here the plan's file. A failed assert makes the exit code non-zero and prints
    // its message to the error output.
    const auto result =
        runProcess({"/usr/bin/python3", "-c",
                    "import json, sys\n"
                    "plan = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                    "def walk(v):\n"
                    "    assert v is not None\n"
                    "    for x in (v.values() if isinstance(v, dict) else v if isinstance(v, list) else []): walk(x)\n"
                    "walk(plan)\n"
                    "assert list(plan) == ['date', 'songs', 'source']\n"
                    "for song in plan['songs']:\n"
                    "    assert list(song)[:3] == ['title', 'sections', 'order'], list(song)\n"
                    "    for key in ('cues', 'unmatched'):\n"
                    "        assert key not in song or len(song[key]) > 0, song['title']\n"
                    "    for section in song['sections']:\n"
                    "        for pair in section['pairs']:\n"
                    "            assert set(pair) <= {'korean', 'english', 'koreanLines', 'englishLines'}\n"
                    "cued = [s['title'] for s in plan['songs'] if 'cues' in s]\n"
                    "assert cued == ['Light of the World', 'Come and See (와서 보라)', '주님의 이름 (The Name of the "
                    "Lord)'], cued\n"
                    "print(len(plan['songs']))\n",
                    (folder / "worship-plan.json").string()});
    // The error text goes into the failure message, since it names the song or keys that broke the
    // rule.
    EXPECT_EQ(result.exitCode, 0) << result.errorText;
    // This is an exact number, unlike the lower limit in the golden test, so a new fixture needs a
    // change here. One with cues also needs its title in the list above.
    EXPECT_EQ(result.output, "12\n");
}

TEST(SongFixtures, TheTextEditorGivesTheStoredBytesBack) {
    for (const Fixture& f : fixtures()) {
        // The stored text is passed along with the shown one, and without any edit the result must
        // equal it byte for byte.
        EXPECT_EQ(SongText::fromTextMode(SongText::shownInTextMode(f.lyrics), f.lyrics), f.lyrics) << f.file;
    }
}

TEST(SongFixtures, EveryScreenLineIsALineOfTheTextShownOnce) {
    for (const Fixture& f : fixtures()) {
        const auto lines = SongText::lines(f.lyrics);
        // Counts for each line of the text how many screens show it, over all sections of the
        // song.
        std::map<std::int64_t, int> screensOf;
        for (const auto& section : SongLayout::layout(f.lyrics)) {
            if (section.labelLine) {
                EXPECT_LT(*section.labelLine, static_cast<std::int64_t>(lines.size())) << f.file;
            }
            for (const auto& screen : section.screens) {
                // A set drops doubles, so a smaller size means the screen lists one line twice.
                const std::set<std::int64_t> once(screen.lines.begin(), screen.lines.end());
                EXPECT_EQ(once.size(), screen.lines.size()) << f.file;
                for (std::int64_t i : screen.lines) {
                    // These two stop the test at once, because the index is used to look up the
                    // line further down.
                    ASSERT_GE(i, 0) << f.file;
                    ASSERT_LT(i, static_cast<std::int64_t>(lines.size())) << f.file;
                    ++screensOf[i];
                }
            }
        }
        // Only a repeat written out over several screens shows its line on more than one.
        for (const auto& [i, count] : screensOf) {
            // A line repeated three times can fill two screens, and 3 is at least 2, so that
            // passes. A line without a repeat mark on two screens fails.
            if (count > 1) {
                EXPECT_GE(
                    WorshipLyrics::expanded(WorshipLyrics::withoutRepeatNote(lines[static_cast<std::size_t>(i)])).times,
                    count)
                    << f.file << " line " << i;
            }
        }
    }
}

}  // namespace
}  // namespace cantavo
