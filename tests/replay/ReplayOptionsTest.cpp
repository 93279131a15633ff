/*
 * Checks how the replay's command line becomes a ReplayOptions record, and the exact message for
 * each refusal. A list of arguments goes through ReplayOptions::parse, which has three outcomes:
 * nothing when --replay is absent, a filled record, or a ParseError that is either a bad argument
 * or a request for help. The helpers reduce these to a record or a message, so that the tests can
 * be tables of a command and what is expected of it. Other tests call the parts of the parser
 * directly: language names, repository ids, the level note and the prep record.
 */
#include <gtest/gtest.h>

#include "core/Folders.h"
#include "core/Settings.h"
#include "engines/SpeechCompute.h"
#include "replay/ReplayOptions.h"
#include "replay/ReplayPrep.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;
namespace fs = std::filesystem;

namespace {

// Splits at whitespace and knows no quotes, so it can give neither an empty argument nor one with
// a blank in it. Tests that need an empty value, or a path from a temporary folder, pass the list
// itself.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// For arguments that must be accepted. ASSERT cannot be used in a function that returns a value,
// so a missing record is reported and a default one returned, and the test goes on. A ParseError
// is not caught here and fails the test.
ReplayOptions parsed(const std::vector<std::string>& arguments) {
    auto options = ReplayOptions::parse(arguments);
    EXPECT_TRUE(options.has_value());
    return options.value_or(ReplayOptions());
}

// Gives the short message of a refusal and checks on the way that the full description is that
// message, a blank line and the usage. Arguments that raise no error give "(accepted)", which
// equals none of the expected messages.
std::string failure(const std::vector<std::string>& arguments) {
    try {
        ReplayOptions::parse(arguments);
    } catch (const ReplayOptions::ParseError& error) {
        EXPECT_EQ(error.description(), error.message() + "\n\n" + ReplayOptions::usage());
        return error.message();
    }
    return "(accepted)";
}

}  // namespace

TEST(ReplayOptions, WithoutReplayNothingIsRead) {
    EXPECT_FALSE(ReplayOptions::parse({}).has_value());
    // Without --replay even an unknown option is no error: the command line is then not the
    // replay's to judge.
    EXPECT_FALSE(ReplayOptions::parse(words("--to ko --autostart")).has_value());
    // The word must match as a whole, not by its beginning.
    EXPECT_FALSE(ReplayOptions::parse(words("--replays a.mp3")).has_value());
}

TEST(ReplayOptions, DefaultsOfEveryField) {
    // Built without the parser, so these are the record's own defaults. It has no files, which the
    // parser would refuse.
    ReplayOptions o;
    EXPECT_TRUE(o.files.empty());
    EXPECT_EQ(o.source, SourceLanguage::koreanInterpreted);
    EXPECT_EQ(o.target, TargetLanguage::english);
    EXPECT_EQ(o.outputDirectory, folders::home() / "Documents" / "Cantavo" / "Replays");
    // One flag that is on makes the whole expression true, so this covers them all.
    EXPECT_FALSE(o.useMADLAD || o.useHighPerformance || o.useWhisper || o.useWhisperASR || o.useVoices ||
                 o.useSpeakers || o.usesPrompt || o.timing || o.realtime);
    EXPECT_FALSE(o.t3Model || o.languageSplit || o.vocabularyExtras || o.prep || o.pack || o.duration ||
                 o.bibleKorean || o.bibleEnglish);
    EXPECT_EQ(o.start, 0);
    EXPECT_EQ(o.inputGainDb, 0);
    EXPECT_EQ(o.attenuateDb, 0);
    EXPECT_TRUE(o.autoLevel);
    EXPECT_TRUE(o.bibleLookup);
    // There is no note while both the attenuation and the auto level are at their defaults.
    EXPECT_EQ(o.levelNote(), std::nullopt);
}

TEST(ReplayOptions, BadArgumentsGiveTheirMessage) {
    // A recording's path is made absolute before its ending is checked, so the message shows the
    // current folder in front. The --pack and --prep messages repeat the path as it was typed.
    const std::string cwd = fs::current_path().string();
    // The number rows cover text that a lenient conversion would let through: nan, inf, 1e400,
    // which is beyond a double, a double sign and a trailing unit. Others lie just outside the
    // range, such as 24.5 and 60.01.
    struct Case {
        std::string arguments;
        // The short message, without the usage that follows it in the full description.
        std::string message;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"--replay", "--replay needs at least one file."},
        {"--replay a.mp3 --autostart", "Unknown option: --autostart"},
        {"--replay a.mp3 --to ko b.mp3", "Unknown option: b.mp3"},
        {"--replay a.mp3 --to", "--to needs a value."},
        {"--replay a.mp3 --to --from en", "Unknown --to language: --from"},
        {"--replay a.mp3 --from xx", "Unknown --from language: xx"},
        {"--replay a.mp3 --from en", "Cannot translate English to English."},
        {"--replay a.mp3 --from ko --to ko", "Cannot translate Korean to Korean."},
        {"--replay a.mp3 --from en+ko --to en", "Cannot translate English + Korean interpreter to English."},
        {"--replay a.mp3 --input-gain 24.5", "--input-gain needs dB between -24 and 24: 24.5"},
        {"--replay a.mp3 --input-gain nan", "--input-gain needs dB between -24 and 24: nan"},
        {"--replay a.mp3 --input-gain inf", "--input-gain needs dB between -24 and 24: inf"},
        {"--replay a.mp3 --input-gain 1e400", "--input-gain needs dB between -24 and 24: 1e400"},
        {"--replay a.mp3 --input-gain +-3", "--input-gain needs dB between -24 and 24: +-3"},
        {"--replay a.mp3 --input-gain 3dB", "--input-gain needs dB between -24 and 24: 3dB"},
        {"--replay a.mp3 --attenuate -1", "--attenuate needs dB between 0 and 60: -1"},
        {"--replay a.mp3 --attenuate 60.01", "--attenuate needs dB between 0 and 60: 60.01"},
        {"--replay a.mp3 --attenuate abc", "--attenuate needs dB between 0 and 60: abc"},
        {"--replay a.mp3 --start 1:2:3:4", "--start needs a time like 41:00 or 2460: 1:2:3:4"},
        {"--replay a.mp3 --start -5", "--start needs a time like 41:00 or 2460: -5"},
        {"--replay a.mp3 --duration abc", "--duration needs a time like 41:00 or 2460: abc"},
        {"--replay a.mp3 --t3-model name", "--t3-model needs a Hugging Face repo id like owner/name: name"},
        {"--replay a.mp3 --t3-model a/b/c", "--t3-model needs a Hugging Face repo id like owner/name: a/b/c"},
        {"--replay a.mp3 --split-english half", "Unknown --split-english variant: half"},
        {"--replay a.mp3 --pack missing.cvpack", "--pack: no file at missing.cvpack"},
        {"--replay a.mp3 --prep missing.json", "--prep needs a JSON file with notes and scripture: missing.json"},
        {"--replay talk.MOV", "Not an MP3, MP4, M4A, or WAV file: " + cwd + "/talk.MOV"},
        {"--replay a.mp3 notes.txt", "Not an MP3, MP4, M4A, or WAV file: " + cwd + "/notes.txt"},
        {"--replay noextension", "Not an MP3, MP4, M4A, or WAV file: " + cwd + "/noextension"},
        // The first bad argument wins over a missing file and a bad pair.
        {"--from en --replay --bogus", "Unknown option: --bogus"},
        {"--from en --replay x.txt", "Not an MP3, MP4, M4A, or WAV file: " + cwd + "/x.txt"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(failure(words(c.arguments)), c.message) << c.arguments;
}

TEST(ReplayOptions, AcceptedValues) {
    EXPECT_EQ(parsed(words("--replay a.mp3 --to es")).target, TargetLanguage::spanish);
    // Language values are read without regard to case.
    EXPECT_EQ(parsed(words("--replay a.mp3 --to EN")).target, TargetLanguage::english);
    EXPECT_EQ(parsed(words("--replay a.mp3 --from KO+EN")).source, SourceLanguage::koreanInterpreted);
    // With Portuguese as the target each spoken language is allowed, since none of them is the
    // same language.
    for (const char* from : {"auto", "ko", "ko+en", "en", "en+ko"})
        EXPECT_EQ(parsed(words(std::string("--replay a.mp3 --to pt --from ") + from)).target,
                  TargetLanguage::portuguese);
    // Both ends of the range belong to it: 24 is accepted where 24.5 is refused.
    EXPECT_EQ(parsed(words("--replay a.mp3 --input-gain 24")).inputGainDb, 24);
    EXPECT_EQ(parsed(words("--replay a.mp3 --input-gain -24")).inputGainDb, -24);
    // One leading plus sign is fine, unlike the "+-3" refused above.
    EXPECT_EQ(parsed(words("--replay a.mp3 --input-gain +6")).inputGainDb, 6);
    EXPECT_EQ(parsed(words("--replay a.mp3 --attenuate 0")).attenuateDb, 0);
    EXPECT_EQ(parsed(words("--replay a.mp3 --attenuate 60")).attenuateDb, 60);
    // Parts count by sixties from the right: 41 * 60 = 2460, and 1:02:03 is 3600 + 120 + 3 = 3723.
    // A number without a colon is seconds.
    EXPECT_EQ(parsed(words("--replay a.mp3 --start 41:00")).start, 2460);
    EXPECT_EQ(parsed(words("--replay a.mp3 --start 1:02:03")).start, 3723);
    EXPECT_EQ(parsed(words("--replay a.mp3 --start 2460")).start, 2460);
    EXPECT_EQ(parsed(words("--replay a.mp3 --duration 10:00")).duration, 600);
    EXPECT_EQ(parsed(words("--replay talk.wav")).files.size(), 1u);

    auto t3 = parsed(words("--replay a.mp3 --t3-model owner/name"));
    // Naming a model is enough to choose the high-performance engine; its own flag is not needed.
    EXPECT_TRUE(t3.useHighPerformance);
    EXPECT_EQ(t3.t3Model, (ReplayOptions::T3Model{ReplayOptions::T3Model::Kind::repository, "owner/name"}));

    // Later options override earlier ones of the same field; flags are not undone.
    EXPECT_TRUE(parsed(words("--replay a.mp3 --no-auto-level --auto-level")).autoLevel);
    auto both = parsed(words("--replay a.mp3 --whisper-asr --voices"));
    // --voices turns Whisper on by itself, and --whisper-asr beside it does not take that back.
    EXPECT_TRUE(both.useWhisperASR && both.useWhisper && both.useVoices);
    for (const char* flag : {"--voices", "--speakers", "--prompt", "--split-english full"})
        EXPECT_TRUE(parsed(words(std::string("--replay a.mp3 ") + flag)).useWhisper) << flag;
    EXPECT_EQ(parsed(words("--replay a.mp3 --vocabulary x")).vocabularyExtras, "x");
    // An empty value differs from no value: the field is set and holds an empty string, where the
    // default has none at all.
    EXPECT_EQ(parsed({"--replay", "a.mp3", "--vocabulary", ""}).vocabularyExtras, "");
    // Two separate Korean letters come back as the one composed syllable, so that the name
    // compares equal however it was typed.
    EXPECT_EQ(parsed({"--replay", "a.mp3", "--bible-korean", "\u1100\u1161"}).bibleKorean, "\uAC00");
}

TEST(ReplayOptions, TheComputeChoiceIsTheRunsOwnAndParsingChangesNothingElse) {
    // What a model loader decides when no one chose, before any parse: the settings say the
    // Neural Engine.
    auto defaults = Settings::inMemory();
    defaults->setBool("speechOnGPU", false);
    // No choice is passed, so the answer comes from the settings. It is kept to compare with after
    // each parse.
    const bool before = SpeechCompute::onGPU(*defaults, std::nullopt);
    // Starting from false matters: if the answer were already true, a parse that switched the GPU
    // on for the whole process would go unseen.
    ASSERT_FALSE(before);
    const auto gpu = parsed(words("--replay a.mp3 --from en --to es --speech-gpu"));
    const auto plain = parsed(words("--replay a.mp3 --from en --to es"));
    EXPECT_TRUE(gpu.speechGpu);
    // The GPU choice turns Whisper on as well, which is why two fields are set back below.
    EXPECT_TRUE(gpu.useWhisper);
    EXPECT_FALSE(plain.speechGpu);
    EXPECT_FALSE(plain.useWhisper);
    // The same arguments with the other choice read the same in every other field.
    auto withoutChoice = gpu;
    withoutChoice.speechGpu = false;
    withoutChoice.useWhisper = false;
    // Compares whole records, so a change to any other field that takes part in the comparison
    // fails here.
    EXPECT_EQ(withoutChoice, plain);
    // Neither parse moved the process: a loader not told otherwise decides as before, both ways round.
    EXPECT_EQ(SpeechCompute::onGPU(*defaults, std::nullopt), before);
    EXPECT_EQ(parsed(words("--replay a.mp3 --speech-gpu")).speechGpu, true);
    EXPECT_EQ(SpeechCompute::onGPU(*defaults, std::nullopt), before);
}

TEST(ReplayOptions, RecordingsFollowReplayInOrderAndAddUp) {
    const fs::path cwd = fs::current_path();
    // The second --replay adds to the list and does not replace it. "~" becomes the home folder,
    // and an absolute path stays as it is. "-h.mp4" is a recording, although "-h" alone asks for
    // help.
    auto options = parsed(words("--to es --replay a.mp3 ~/b.m4a --no-bible --replay /x/c.wav -h.mp4"));
    EXPECT_EQ(options.files,
              (std::vector<fs::path>{cwd / "a.mp3", folders::home() / "b.m4a", "/x/c.wav", cwd / "-h.mp4"}));
    EXPECT_FALSE(options.bibleLookup);
    EXPECT_EQ(options.target, TargetLanguage::spanish);
    // The home folder is filled in for the output path too.
    EXPECT_EQ(parsed(words("--replay a.mp3 --out ~/R")).outputDirectory, folders::home() / "R");
}

TEST(ReplayOptions, HelpIsItsOwnOutcome) {
    for (const char* ask : {"--help", "-h"}) {
        try {
            // The unknown option after the request must not be reported: parsing ends at the
            // request for help.
            ReplayOptions::parse({"--replay", "a.mp3", "--to", "es", ask, "--bogus"});
            // Reached if parse returns. Help has to arrive as an exception, told apart from a bad
            // argument by its kind.
            ADD_FAILURE() << ask;
        } catch (const ReplayOptions::ParseError& error) {
            EXPECT_EQ(error.kind(), ReplayOptions::ParseError::Kind::help);
            EXPECT_EQ(error.description(), "Replay a recorded sermon.\n\n" + ReplayOptions::usage());
        }
    }
    // Two errors with the same content are equal, even though they are separate objects.
    EXPECT_EQ(ReplayOptions::ParseError::invalid("x"), ReplayOptions::ParseError::invalid("x"));
}

// Names match as a whole and without regard to case: "kor" and " en" with its blank are both
// refused. A bare "interpreter" means Korean with an English interpreter, while "ko" means Korean
// alone.
TEST(ReplayOptions, SpokenLanguageNames) {
    // clang-format off
    const std::vector<std::pair<std::string, std::optional<SourceLanguage>>> cases{
        {"ko", SourceLanguage::korean},
        {"Korean", SourceLanguage::korean},
        {"ko+en", SourceLanguage::koreanInterpreted},
        {"ko-interpreter", SourceLanguage::koreanInterpreted},
        {"interpreter", SourceLanguage::koreanInterpreted},
        {"ko+en-interpreter", SourceLanguage::koreanInterpreted},
        {"en+ko", SourceLanguage::englishInterpreted},
        {"en-interpreter", SourceLanguage::englishInterpreted},
        {"EN+KO-INTERPRETER", SourceLanguage::englishInterpreted},
        {"en", SourceLanguage::english},
        {"english", SourceLanguage::english},
        {"en-US", SourceLanguage::english},
        {"auto", SourceLanguage::autoDetect},
        {" en", std::nullopt},
        {"", std::nullopt},
        {"kor", std::nullopt},
    };
    // clang-format on
    for (const auto& [name, language] : cases) EXPECT_EQ(ReplayOptions::sourceNamed(name), language) << name;
}

TEST(ReplayOptions, RepositoryIds) {
    // Letters, digits, dots, dashes and underscores are allowed on both sides of exactly one
    // slash.
    for (const char* id : {"owner/name", "a.b/c-d_e", "A1/b2", "-/x"}) EXPECT_TRUE(ReplayOptions::isRepoId(id)) << id;
    // Either part being "." or ".." is refused, as it would step through folders if the id were
    // used as a path. Empty parts, blanks and letters outside ASCII are refused too.
    for (const char* id :
         {"name", "a/b/c", "/name", "owner/", "../x", "./x", "x/..", "ownér/name", "own er/name", "", "/", "a//b"})
        EXPECT_FALSE(ReplayOptions::isRepoId(id)) << id;
}

TEST(ReplayOptions, LevelNote) {
    EXPECT_EQ(parsed(words("--replay a.mp3 --attenuate 30")).levelNote(),
              "Level: attenuated \u221230 dB, auto level on");
    EXPECT_EQ(parsed(words("--replay a.mp3 --attenuate 6 --no-auto-level")).levelNote(),
              "Level: attenuated \u22126 dB, auto level off");
    // Turning the auto level off is reason enough for a note, and an attenuation of zero is
    // written without a sign.
    EXPECT_EQ(parsed(words("--replay a.mp3 --no-auto-level")).levelNote(), "Level: attenuated 0 dB, auto level off");
}

// Any change to the usage text needs the same change in the fixture file.
TEST(ReplayOptions, UsageMatchesItsGoldenFile) { EXPECT_EQ(ReplayOptions::usage(), readFixture("replay/usage.txt")); }

TEST(ReplayOptions, PrepFileIsReadAndChecked) {
    TempFolder folder;
    // All three texts are there, and the extra key must not get the file refused.
    writeFile(folder / "prep.json", R"({"notes":"n","scriptureKorean":"k","scriptureEnglish":"e","group":null})");
    // One of the three texts is missing here, and in the next file it is a number.
    writeFile(folder / "short.json", R"({"notes":"n","scriptureKorean":"k"})");
    writeFile(folder / "wrong.json", R"({"notes":"n","scriptureKorean":"k","scriptureEnglish":3})");
    // Nested 100000 levels deep: this has to end as an ordinary refusal, not use up the stack of a
    // parser that calls itself for each level.
    writeFile(folder / "deep.json", std::string(100000, '[') + std::string(100000, ']'));
    // The record keeps the path. The content is checked while parsing but not stored.
    EXPECT_EQ(parsed({"--replay", "a.mp3", "--prep", (folder / "prep.json").string()}).prep, folder / "prep.json");
    // The empty name stands for the folder itself, which exists but is no file.
    for (const char* name : {"short.json", "wrong.json", "deep.json", ""}) {
        const std::string path = (folder / name).string();
        EXPECT_EQ(failure({"--replay", "a.mp3", "--prep", path}),
                  "--prep needs a JSON file with notes and scripture: " + path);
    }
}

// All of these paths exist, so a check for existence alone would let them through.
TEST(ReplayOptions, HostilePrepFilesAreRefused) {
    // A device that never ends and a folder are not prep files; neither is read.
    for (const char* path : {"/dev/zero", "/dev/urandom", "/"})
        EXPECT_EQ(failure({"--replay", "a.mp3", "--prep", path}),
                  std::string("--prep needs a JSON file with notes and scripture: ") + path);
    // Text that is not UTF-8 is no JSON, so no prep; keys the record does not know are passed over.
    EXPECT_FALSE(SermonPrep::fromJson("{\"notes\":\"\xff\",\"scriptureKorean\":\"\",\"scriptureEnglish\":\"\"}"));
    // The three texts may be empty as long as they are present.
    EXPECT_TRUE(SermonPrep::fromJson(R"({"notes":"","scriptureKorean":"","scriptureEnglish":"","x":[1,{"y":null}]})"));
}

TEST(ReplayOptions, PackMustBeAFile) {
    TempFolder folder;
    // The content is no real pack and is still accepted: parsing asks whether the file is there,
    // and what it holds is judged when the pack is loaded.
    writeFile(folder / "p.cvpack", "x");
    EXPECT_EQ(parsed({"--replay", "a.mp3", "--pack", (folder / "p.cvpack").string()}).pack, folder / "p.cvpack");
    // A folder exists at this path, yet the message is the one for a missing file.
    EXPECT_EQ(failure({"--replay", "a.mp3", "--pack", folder.path().string()}),
              "--pack: no file at " + folder.path().string());
}

TEST(ReplayOptions, LocalT3ModelFolder) {
    TempFolder folder;
    fs::create_directories(folder / "model");
    // An existing folder is accepted although its path, with several slashes, could not be a
    // repository id. The slash at the end is kept in the name.
    auto options = parsed({"--replay", "a.mp3", "--t3-model", (folder / "model").string() + "/"});
    ASSERT_TRUE(options.t3Model);
    EXPECT_EQ(options.t3Model->kind, ReplayOptions::T3Model::Kind::folder);
    // A folder of the operator's is marked as not to be checked.
    EXPECT_FALSE(options.t3Model->checked());
    EXPECT_EQ(options.t3Model->name, (folder / "model/").string());
    EXPECT_TRUE(options.useHighPerformance);
    // A path like this that leads nowhere gets a message about the folder, not the one about
    // repository ids that "name" and "a/b/c" get.
    EXPECT_EQ(failure({"--replay", "a.mp3", "--t3-model", (folder / "none").string()}),
              "--t3-model: no model folder at " + (folder / "none").string());
}
