/*
 * Checks how command-line arguments become a LaunchOptions record, and how such a record survives
 * a relaunch through Settings. The parsing table sends each argument list through a local wrapper
 * that turns "nothing", "a record" and "a refusal" into one comparable value. It relies on a
 * fixture that puts real files on disk, because parsing checks existence and file type. The
 * relaunch tests store JSON under one settings key, take it back with takeRelaunchState, and check
 * both the restored record and whether the key is gone.
 */
#include "launch/LaunchOptions.h"

#include <gtest/gtest.h>

#include <variant>

#include "core/Folders.h"
#include "core/Settings.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;
namespace fs = std::filesystem;

namespace {

// The saved JSON in the relaunch test spells this link out literally, so changing it here means
// changing it there too.
const std::string kLink = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
const std::string kOtherLink = "https://youtu.be/abcdefghijk";

// Refusals about how the flags are used carry the usage text after a blank line. Refusals about a
// value or file that was understood but cannot be accepted, such as a missing file or a language
// pair, are expected bare.
std::string withUsage(const std::string& message) { return message + "\n\n" + LaunchOptions::usage(); }

// What parsing gives: nothing, a record, or the message of its refusal.
using Outcome = std::variant<std::monostate, LaunchOptions, std::string>;

// Folds the three ways LaunchOptions::parse can finish into one value, so a table row can expect a
// refusal as easily as a record. Only LaunchError is caught; another exception type would escape
// and fail the test.
Outcome parse(const std::vector<std::string>& arguments) {
    try {
        auto options = LaunchOptions::parse(arguments);
        if (!options) return std::monostate{};
        return *options;
    } catch (const LaunchOptions::LaunchError& error) {
        return error.description();
    }
}

// Fields other than the input keep their defaults, so each expected record states just what its
// arguments should change.
LaunchOptions record(InputMode input) {
    LaunchOptions options;
    options.input = input;
    return options;
}

// Records all print alike, so equal descriptions prove only the same kind of outcome, or the same
// message. Two records still need a comparison with ==.
std::string describe(const Outcome& outcome) {
    if (std::holds_alternative<std::monostate>(outcome)) return "(no options)";
    if (auto* message = std::get_if<std::string>(&outcome)) return *message;
    return "(a record)";
}

class LaunchOptionsParse : public ::testing::Test {
protected:
    void SetUp() override {
        // b.mp3 exists so that the two-file row is refused for having several files, not for a
        // missing one. notes.txt exists so that its row gets past the existence check to the file
        // type.
        for (const char* name : {"a.mp3", "b.mp3", "talk.wav", "notes.txt"}) writeFile(folder / name, "x");
        // The "~/sermon.mp3" row needs a file in the home folder the program itself uses, not in
        // the temporary one.
        writeFile(folders::home() / "sermon.mp3", "x");
    }
    std::string file(const std::string& name) const { return (folder / name).string(); }

    TempFolder folder;
};

}  // namespace

TEST_F(LaunchOptionsParse, EveryFlagValueRuleAndCheck) {
    auto youtube = record(InputMode::youtube);
    youtube.youtubeURL = kLink;
    youtube.youtubeURLs = {kLink};
    youtube.starts = {"30:50"};
    auto restarted = youtube;
    // A repeated --start replaces the earlier one for the same link: 1:00 followed by 2:00 leaves
    // a single entry, 2:00.
    restarted.starts = {"2:00"};
    auto playlist = record(InputMode::youtube);
    playlist.youtubeURL = "https://www.youtube.com/playlist?list=PL123";
    playlist.youtubeURLs = {*playlist.youtubeURL};
    // The starts run parallel to the links or files, so an item given without --start still has an
    // entry, an empty string.
    playlist.starts = {""};
    auto autostart = record(InputMode::microphone);
    autostart.autostart = true;
    auto wav = record(InputMode::mediaFile);
    wav.file = folder / "talk.wav";
    wav.files = {*wav.file};
    wav.starts = {""};
    auto home = record(InputMode::mediaFile);
    // The leading "~" is expected to be expanded to the full path, in both file and files.
    home.file = folders::home() / "sermon.mp3";
    home.files = {*home.file};
    home.starts = {"1:00:00"};
    // The source stays unset here. For the language check an unset source counts as the Korean +
    // English interpreter, which is why "--to JA" alone is refused with that name while "--to EN"
    // passes.
    auto english = record(InputMode::microphone);
    english.target = TargetLanguage::english;
    auto koreanToPortuguese = record(InputMode::microphone);
    koreanToPortuguese.source = SourceLanguage::korean;
    koreanToPortuguese.target = TargetLanguage::portuguese;
    // With an explicit microphone input the link is kept as typed and not checked; without
    // --input, a link that is not YouTube's is refused.
    auto micWithLink = record(InputMode::microphone);
    micWithLink.youtubeURL = "not a link";
    micWithLink.youtubeURLs = {"not a link"};
    micWithLink.starts = {""};

    // Unknown arguments are skipped, so "--url=..." in one piece yields no options at all. A flag
    // is not taken as a value: "--url --autostart" reports a missing value. Letter case is ignored
    // when matching, but messages differ: "Video" is reported as "video", while "XX" is reported
    // as typed.
    struct Case {
        std::vector<std::string> arguments;
        Outcome expected;
    };
    // clang-format off
    const std::vector<Case> cases{
        {{}, std::monostate{}},
        {{"-ApplePersistenceIgnoreState", "YES", "-CantavoCrashRestart", "YES"}, std::monostate{}},
        {{"--url=" + kLink, "--help-me"}, std::monostate{}},
        {{"--autostart"}, autostart},
        {{"-NSSomething", "--autostart", "stray"}, autostart},
        {{"--url"}, withUsage("--url needs a value.")},
        {{"--url", "--autostart"}, withUsage("--url needs a value.")},
        {{"--start", "30:50", "--url", kLink}, withUsage("--start goes after the --file or --url it is for.")},
        {{"--start"}, withUsage("--start needs a value.")},
        {{"--url", kLink, "--start", "30:50"}, youtube},
        {{"--url", kLink, "--start", "1:00", "--start", "2:00"}, restarted},
        {{"--url", kLink, "--start", "soon"}, "Not a time for --start: soon (e.g. 1:00:00 or 30:50)"},
        {{"--file", file("a.mp3"), "--start", "1:00", "--file", file("b.mp3")},
         "Playing several files in a row is only in development builds."},
        {{"--input", "MIC"}, record(InputMode::microphone)},
        {{"--input", "Video"}, withUsage("Unknown --input: video")},
        {{"--input", "media", "--file", file("talk.wav")}, wav},
        {{"--to", "JA"}, "Cannot translate Korean + English interpreter to Japanese."},
        {{"--to", "EN"}, english},
        {{"--to", "xx"}, withUsage("Unknown --to language: xx")},
        {{"--to", "XX"}, withUsage("Unknown --to language: XX")},
        {{"--from", "en", "--to", "en"}, "Cannot translate English to English."},
        {{"--to", "ko"}, "Cannot translate Korean + English interpreter to Korean."},
        {{"--from", "Korean", "--to", "pt"}, koreanToPortuguese},
        {{"--from", "Klingon"}, withUsage("Unknown --from language: Klingon")},
        {{"--file", file("talk.wav")}, wav},
        {{"--file", "~/sermon.mp3", "--start", "1:00:00"}, home},
        {{"--file", file("gone.mp3")}, "No such file: " + file("gone.mp3")},
        {{"--file", file("notes.txt")}, "Not an MP3, MP4, or M4A file: " + file("notes.txt")},
        {{"--input", "file"}, withUsage("--input file needs --file.")},
        {{"--input", "youtube"}, withUsage("--input youtube needs a YouTube link in --url.")},
        {{"--url", "https://example.com/x"}, withUsage("Not a YouTube video link: https://example.com/x")},
        {{"--url", *playlist.youtubeURL}, playlist},
        {{"--url", kLink, "--url", "https://www.youtube.com/playlist?list=PL123"},
         withUsage("A playlist link plays alone: give it as the only --url.")},
        {{"--url", kLink, "--url", kOtherLink}, "Playing several videos in a row is only in development builds."},
        {{"--file", file("a.mp3"), "--url", kLink}, withUsage("Give --file or --url, not both.")},
        {{"--input", "mic", "--url", "not a link"}, micWithLink},
        {{"--worship"}, "--worship is only in development builds."},
        {{"--worship-manual"}, "--worship-manual is only in development builds."},
        {{"--autostart", "--bible-demo"}, "--bible-demo is only in development builds."},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The joined arguments label a failure, since the rows have no names.
        std::string line;
        for (const auto& a : c.arguments) line += a + " ";
        Outcome got = parse(c.arguments);
        EXPECT_EQ(describe(got), describe(c.expected)) << line;
        if (auto* expected = std::get_if<LaunchOptions>(&c.expected)) {
            auto* options = std::get_if<LaunchOptions>(&got);
            // Guards the dereference below; a failure here ends the whole table, not just this
            // row.
            ASSERT_NE(options, nullptr) << line;
            EXPECT_TRUE(*options == *expected) << line;
        }
    }
}

TEST(LaunchOptions, TheUsageHasItsFiveLines) {
    // The fixture ends with a line break that usage() does not return, hence the one added.
    const std::string golden = readFixture("app/launch-usage.txt");
    EXPECT_EQ(LaunchOptions::usage() + "\n", golden);
    // Equal positions mean that the very first line break is the one followed by the indented
    // "[--from".
    EXPECT_EQ(LaunchOptions::usage().find("\n                  [--from"), LaunchOptions::usage().find('\n'));
}

TEST(LaunchOptions, TheRelaunchStateIsReadOnceAndOnlyWhenItReads) {
    struct Case {
        const char* stored;  // JSON, none: nothing stored
        bool restored;
        // Whether the key is still stored after the take. An object of strings is consumed even
        // when its input is missing or unknown; a value of another shape, such as one with a
        // number, an array or a bare string, stays.
        bool kept;
    };
    // clang-format off
    const std::vector<Case> cases{
        {nullptr, false, false},
        {R"({"input": "keyboard"})", false, false},
        {R"({"url": "https://youtu.be/abcdefghijk"})", false, false},
        {R"({"input": "youtube", "count": 3})", false, true},
        {R"({"input": "youtube", "flags": ["a"]})", false, true},
        {R"("microphone")", false, true},
        {R"({"input": "microphone", "from": "klingon", "to": "es"})", true, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        auto defaults = Settings::inMemory();
        if (c.stored) defaults->setJsonText(LaunchOptions::kRelaunchStateKey, c.stored);
        auto options = LaunchOptions::takeRelaunchState(*defaults);
        // A std::string must not be built from the null pointer of the first row.
        const std::string label = c.stored ? c.stored : "(none)";
        EXPECT_EQ(options.has_value(), c.restored) << label;
        EXPECT_EQ(defaults->contains(LaunchOptions::kRelaunchStateKey), c.kept) << label;
        // Only the "klingon" row restores anything, so its values are fixed here: the unknown
        // source is dropped while the target survives. Another restoring row would need its own
        // expectations.
        if (options) {
            EXPECT_FALSE(options->source.has_value());
            EXPECT_EQ(options->target, TargetLanguage::spanish);
        }
    }
}

TEST(LaunchOptions, ARelaunchRestoresTheMainChoicesFromTheSavedFile) {
    TempFolder folder;
    const fs::path store = folder / "settings.json";
    LaunchOptions chosen = record(InputMode::mediaFile);
    chosen.file = fs::path("/srv/sermons/Easter 2026.mp3");
    chosen.files = {*chosen.file};
    // The start, the files list and the autostart below are set to show that they are not carried
    // over.
    chosen.starts = {"5:00"};
    chosen.youtubeURL = kLink;
    chosen.source = SourceLanguage::englishInterpreted;
    chosen.target = TargetLanguage::portuguese;
    chosen.autostart = true;
    {
        // The inner scope destroys this Settings object before the file is opened again, so what
        // follows is read from disk.
        auto defaults = Settings::openFile(store);
        // An older state is already stored, so the save has to replace it.
        defaults->setJsonText(LaunchOptions::kRelaunchStateKey, R"({"input": "youtube"})");
        LaunchOptions::saveForRelaunch(chosen, *defaults);
    }
    auto reopened = Settings::openFile(store);
    // The text is compared exactly: compact, with the keys in alphabetical order.
    EXPECT_EQ(*reopened->jsonText(LaunchOptions::kRelaunchStateKey),
              R"({"file":"/srv/sermons/Easter 2026.mp3","from":"en+ko-interpreter","input":"mediaFile",)"
              R"("to":"pt","url":"https://www.youtube.com/watch?v=dQw4w9WgXcQ"})");
    auto restored = LaunchOptions::takeRelaunchState(*reopened);
    ASSERT_TRUE(restored);
    // files stays empty even though file is set, because only the single path is saved.
    LaunchOptions expected = record(InputMode::mediaFile);
    expected.file = chosen.file;
    expected.youtubeURL = chosen.youtubeURL;
    expected.source = chosen.source;
    expected.target = chosen.target;
    EXPECT_TRUE(*restored == expected);
    // A fresh open while the other object is still alive shows that taking the state also removed
    // it from the file.
    EXPECT_FALSE(Settings::openFile(store)->contains(LaunchOptions::kRelaunchStateKey));

    // Nothing beyond the input is kept of a bare record.
    LaunchOptions::saveForRelaunch(record(InputMode::microphone), *reopened);
    // Unset choices leave out their keys instead of being written as null or empty.
    EXPECT_EQ(*reopened->jsonText(LaunchOptions::kRelaunchStateKey), R"({"input":"microphone"})");
}
