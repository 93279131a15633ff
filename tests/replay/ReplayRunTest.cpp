// Whole replay runs over real recordings (WAV, MP3, M4A) through the real pipeline, with a
// scripted recognizer and translator, WebRTC's voice detector and a manual executor.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>

#include "ReplayTestEngines.h"
#include "audio/MediaAudioReader.h"
#include "core/MainExecutor.h"
#include "language/BuiltInPack.h"
#include "language/CurrentLanguagePack.h"
#include "language/LanguagePack.h"
#include "pipeline/PipelineEngine.h"
#include "pipeline/translation/TranslationStage.h"
#include "platform/speech/WebRtcVoiceActivity.h"
#include "replay/Replay.h"
#include "replay/ReplayLine.h"
#include "support/ScriptedRecognizer.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = CANTAVO_REPLAY_FIXTURES;

// Holds what one test's runs share. GoogleTest makes a new object for each test, but runs within
// one test add to the same strings and counters, so tests clear out or err where they must see a
// single run.
class ReplayRun : public ::testing::Test {
protected:
    // Work of a run waits in this queue until a test drains it or moves its time on, which keeps
    // the order of steps the same on each run.
    ManualExecutor executor;
    TempFolder temp;
    std::string out;
    std::string err;
    // Goes up before a load can fail, so zero shows that a run was refused earlier, and one that
    // several files shared a single load.
    int loads = 0;
    // When set, the load throws this text instead of returning an engine.
    std::optional<std::string> loadFailure;
    bool translates = true;                               // false: every translation fails
    std::shared_ptr<const LanguagePack> applicationPack;  // the environment's
    std::shared_ptr<const LanguagePack> loadedPack;       // the pack the last load was given

    // The functions inside point back to the fixture, so a run must end before the test does. The
    // pack is copied when this is called: a test has to set applicationPack before it starts the
    // run.
    Replay::Environment environment() {
        Replay::Environment environment;
        environment.main = &executor;
        environment.console = {[this](const std::string& t) { out += t; }, [this](const std::string& t) { err += t; }};
        // The body is a coroutine that reaches the fixture through the lambda object, so the
        // environment holding the lambda must still exist when the body runs. It notes the call
        // and the pack before it throws, so both can be checked after a failed load too.
        environment.load = [this](ReplayOptions&, std::shared_ptr<const LanguagePack> pack,
                                  const ReplayConsole&) -> Task<ReplayEngine> {
            ++loads;
            loadedPack = pack;
            if (loadFailure) throw Error(*loadFailure);
            co_return scriptedEngine(executor, translates);
        };
        environment.clock = [] { return std::chrono::system_clock::now(); };
        environment.pack = applicationPack;
        return environment;
    }

    // Draining the queue once is enough for runs that do not wait for time to pass. A run at
    // playing speed would still be unfinished here, so its test drives the executor by hand. The
    // result is the exit code: 0 for success, 1 for the failures tested below.
    int run(ReplayOptions options) {
        auto handle = spawn(executor, Replay::run(std::move(options), environment()));
        executor.runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        return handle.result();
    }

    ReplayOptions options(std::vector<fs::path> files) {
        ReplayOptions options;
        options.files = std::move(files);
        options.source = SourceLanguage::english;
        options.target = TargetLanguage::spanish;
        // The folder is named but not created, so tests can take its absence as proof that a
        // refused run wrote nothing.
        options.outputDirectory = temp / "Replays";
        return options;
    }
};

}  // namespace

// Equal files from two runs are what makes comparing transcripts useful: a difference then comes
// from a changed setting or program and not from chance.
TEST_F(ReplayRun, TwoRunsOfEachFormatWriteTheSameFiles) {
    for (const char* name : {"sermon.wav", "sermon.mp3", "sermon.m4a"}) {
        SCOPED_TRACE(name);
        const fs::path file = kFixtures / name;
        ASSERT_EQ(run(options({file})), 0) << err;
        const fs::path folder = temp / "Replays";
        // The extension is not part of the output name, so all three recordings write to "sermon
        // es". That is why the folder is removed at the end of each round; without it the next
        // format would find the files of the one before.
        const std::string stem = (folder / (fs::path(name).stem().string() + " es")).string();
        const std::string first = readFile(stem + ".replay.txt");
        const std::string srt = readFile(stem + ".srt");
        const std::string sound = readFile(stem + ".sound.txt");
        // Drops the text of the first run, so the compare line found below must come from the
        // second. The errors are left to pile up, which the check after the loop needs.
        out.clear();
        ASSERT_EQ(run(options({file})), 0) << err;
        EXPECT_EQ(readFile(stem + ".replay.previous.txt"), first);
        EXPECT_EQ(readFile(stem + ".replay.txt"), first);
        EXPECT_EQ(readFile(stem + ".srt"), srt);
        EXPECT_EQ(readFile(stem + ".sound.txt"), sound);
        // The temporary path has no quote in it, so quoting only wraps it; the previous transcript
        // is named first.
        EXPECT_NE(out.find("  compare: diff '" + stem + ".replay.previous.txt' '" + stem + ".replay.txt'\n"),
                  std::string::npos);

        // Every utterance became a caption at its time in the file; the minute of sound was measured.
        EXPECT_EQ(first.substr(0, first.find('\n')), "# " + std::string(name) + " \u00B7 from en-US to es \u00B7 T2");
        EXPECT_NE(first.find("] line 1 \u21D2 es: line 1\n"), std::string::npos) << first;
        EXPECT_NE(first.find("] line 10 \u21D2 es: line 10\n"), std::string::npos) << first;
        EXPECT_NE(sound.find("\n00:01:00.0 Sound: "), std::string::npos) << sound;
        fs::remove_all(folder);
    }
    EXPECT_NE(err.find("Replaying sermon.m4a (00:01:0"), std::string::npos) << err;
}

// The run covers 30 to 50 s of the file, so lines may start in the thirties or forties. A time
// below ten seconds would mean that the offset was not added, one in the fifties that the replay
// went past its duration.
TEST_F(ReplayRun, AStartOffsetStampsFileTimes) {
    auto o = options({kFixtures / "sermon.wav"});
    o.start = 30;
    o.duration = 20;
    ASSERT_EQ(run(o), 0) << err;
    const std::string text = readFile(temp / "Replays" / "sermon es.replay.txt");
    // The announced length is that of the part replayed, 20 s, not of the whole recording.
    EXPECT_NE(err.find("Replaying sermon.wav (00:00:20.0)\n"), std::string::npos) << err;
    EXPECT_NE(text.find("\n[00:00:3"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n[00:00:0"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n[00:00:5"), std::string::npos) << text;
}

TEST_F(ReplayRun, AStartPastTheEndOfAFileIsRefusedBeforeTheLoad) {
    const fs::path file = kFixtures / "sermon.wav";
    const double length = MediaAudioReader(file).fileDuration();
    // Makes sure that the recording was really read and that its length is well below the 3600 s
    // asked for, before that length is used in the expected message.
    ASSERT_GT(length, 60);
    auto o = options({file});
    o.start = 3600;
    EXPECT_EQ(run(o), 1);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(err, "Error: --start 01:00:00.0 is past the end of sermon.wav, which is " +
                       ReplayLine::timestamp(length) + " long.\n");
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists(temp / "Replays"));
}

// The good recording comes first on purpose: the run must look at the whole list before it starts
// on any file. Otherwise it would load the engine and replay one file before finding the bad one.
// Both kinds of bad file are tried, one that does not exist and one that exists but holds plain
// text.
TEST_F(ReplayRun, EveryFileIsCheckedBeforeTheLoad) {
    const fs::path missing = temp / "missing.mp3";
    writeFile(temp / "notes.mp3", "These are sermon notes, not a recording.\n");
    for (const auto& bad : {missing, temp / "notes.mp3"}) {
        SCOPED_TRACE(bad.filename().string());
        err.clear();
        EXPECT_EQ(run(options({kFixtures / "sermon.wav", bad})), 1);
        EXPECT_EQ(loads, 0);
        EXPECT_TRUE(err.starts_with("Error: Could not read " + bad.filename().string() + ": ")) << err;
        // No "Replaying" line may appear, not even for the good file.
        EXPECT_EQ(err.find("Replaying"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(temp / "Replays"));
    }
}

TEST_F(ReplayRun, AFileCutOffPartWayKeepsItsLinesAndFailsTheRun) {
    // The first 40% of the MP3: its header still gives the whole length.
    const std::string whole = readFile(kFixtures / "sermon.mp3");
    const fs::path cut = temp / "cut short.mp3";
    // The length in the header no longer matches the data, so the check before the load accepts
    // the file and the error comes up only while reading.
    writeFile(cut, whole.substr(0, whole.size() * 2 / 5));
    // The file after it is not replayed; the one before keeps its outputs.
    EXPECT_EQ(run(options({kFixtures / "sermon.wav", cut, kFixtures / "sermon.mp3"})), 1);
    EXPECT_TRUE(fs::exists(temp / "Replays" / "sermon es.replay.txt"));
    // The last file, sermon.mp3, has the same output name as sermon.wav. Had it run, it would have
    // moved the first transcript to the previous name.
    EXPECT_FALSE(fs::exists(temp / "Replays" / "sermon es.replay.previous.txt"));  // the last file never ran
    const std::string text = readFile(temp / "Replays" / "cut short es.replay.txt");
    // The recognizer of the run goes on counting lines from the file before.
    EXPECT_NE(text.find("\n[00:00:06.5] line 12 \u21D2 es: line 12\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(temp / "Replays" / "cut short es.srt"));
    const std::string failure = "Could not read cut short.mp3: the file is damaged or cut off";
    EXPECT_NE(out.find("cut short.mp3: "), std::string::npos) << out;
    // About 40% of a recording of a little over a minute is some twenty-odd seconds, so only the
    // first digits of both times are checked. The lines recognized up to that point are kept and
    // written.
    EXPECT_NE(out.find("\n  reading stopped after 00:00:2"), std::string::npos) << out;
    EXPECT_NE(out.find(" of 00:01:0"), std::string::npos) << out;
    EXPECT_NE(out.find(": " + failure + "\n"), std::string::npos) << out;
    // The reason appears twice: in the summary of the damaged file and as the last error of the
    // run, which ends with exit code 1.
    EXPECT_TRUE(err.ends_with("Error: " + failure + "\n")) << err;
    EXPECT_EQ(loads, 1);
}

// Recording and output folder have passed their checks by the time the load fails. Those checks
// must therefore leave nothing behind, not even an empty output folder.
TEST_F(ReplayRun, AFailingLoadWritesNothing) {
    loadFailure = "Downloading the speech recognition engine needs an internet connection.";
    EXPECT_EQ(run(options({kFixtures / "sermon.wav"})), 1);
    EXPECT_EQ(err, "Error: Downloading the speech recognition engine needs an internet connection.\n");
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::exists(temp / "Replays"));
}

TEST_F(ReplayRun, OutputsThatCannotBeWrittenFailBeforeTheLoad) {
    struct Case {
        const char* name;
        // A function and not a path, because each obstacle has to be set up just before its own
        // run; made together, they would get in each other's way.
        std::function<fs::path()> prepare;  // the output folder
        std::string error;
    };
    // Three obstacles: a file with the folder's name, a place under /proc where Linux lets nobody
    // create files, and a folder with the name of an output file. The second message is given only
    // up to its reason, which comes from the system, and so the errors are compared by their
    // beginning.
    const std::vector<Case> cases{
        {"a file where the folder goes",
         [&] {
             writeFile(temp / "Replays", "a file");
             return temp / "Replays";
         },
         "Error: Cannot write the outputs in " + (temp / "Replays").string() + ": " + (temp / "Replays").string() +
             " is not a folder\n"},
        {"a folder that takes no file", [] { return fs::path("/proc/self/cantavo replays"); },
         "Error: Cannot write the outputs in /proc/self/cantavo replays: "},
        {"a folder where an output goes",
         [&] {
             fs::create_directories(temp / "Out" / "sermon es.srt");
             return temp / "Out";
         },
         "Error: Cannot write " + (temp / "Out" / "sermon es.srt").string() + ": a folder stands in its place\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        err.clear();
        auto o = options({kFixtures / "sermon.wav"});
        o.outputDirectory = c.prepare();
        EXPECT_EQ(run(o), 1);
        EXPECT_EQ(loads, 0);
        EXPECT_TRUE(err.starts_with(c.error)) << err;
        EXPECT_EQ(out, "");
        std::error_code error;
        // Clears the file that the first case put in place of the folder. The error_code form
        // reports problems without throwing, so cleaning up cannot end the test.
        fs::remove_all(temp / "Replays", error);
    }
    // Only the subtitle name was blocked, yet no transcript may exist either: the outputs are
    // checked together before one of them is written.
    EXPECT_FALSE(fs::exists(temp / "Out" / "sermon es.replay.txt"));
}

// A failed translation does not stop a run by itself, so the files are written as usual and the
// transcript shows each failure. The run still returns 1 when not one caption was translated, so
// that a script calling it does not take the result for a success.
TEST_F(ReplayRun, ARunWhoseEveryCaptionFailedFails) {
    translates = false;
    auto o = options({kFixtures / "sermon.wav"});
    o.duration = 20;
    EXPECT_EQ(run(o), 1);
    const std::string text = readFile(temp / "Replays" / "sermon es.replay.txt");
    EXPECT_NE(text.find("] line 1 \u21D2 (translation failed)\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(temp / "Replays" / "sermon es.srt"));
    EXPECT_NE(out.find("\n  translations failed: "), std::string::npos) << out;
    EXPECT_NE(out.find("\n  no captions: no SRT file written\n"), std::string::npos) << out;
    EXPECT_TRUE(err.ends_with("Error: No caption of sermon.wav was translated.\n")) << err;
}

// The recording is fine, so the error can come only from the pack. It is opened before the load,
// which saves a long wait for models that would not be used.
TEST_F(ReplayRun, APackThatDoesNotOpenFailsBeforeAnyModelLoads) {
    auto o = options({kFixtures / "sermon.wav"});
    writeFile(temp / "bad.cvpack", "not a pack");
    o.pack = temp / "bad.cvpack";
    EXPECT_EQ(run(o), 1);
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(err.starts_with("Error: ")) << err;
}

TEST_F(ReplayRun, APackOfTheCommandLineIsTheRunsAloneAndTheApplicationsPackStays) {
    auto application = std::make_shared<LanguagePack>();
    application->id = "application";
    applicationPack = application;
    // Taken before both runs and compared at the end, to show that a pack given for one run does
    // not replace the one the program uses.
    const auto current = CurrentLanguagePack::shared().current();
    auto o = options({kFixtures / "sermon.wav"});
    o.duration = 2;
    ASSERT_EQ(run(o), 0) << err;
    // Compares the pointers: without a pack option the load gets the very object from the
    // environment, not a copy with the same contents.
    EXPECT_EQ(loadedPack, applicationPack);

    // A pack file as published: the one the program carries, written out.
    const auto file = builtin::languagePackFile();
    // The size is passed because the pack is binary: a string built from the pointer alone would
    // end at the first zero byte.
    writeFile(temp / "built-in.cvpack", std::string(reinterpret_cast<const char*>(file.data()), file.size()));
    o.pack = temp / "built-in.cvpack";
    err.clear();
    ASSERT_EQ(run(o), 0) << err;
    ASSERT_TRUE(loadedPack);
    // The contents are the built-in pack's, so the id is the same, but a pack read from a file is
    // marked as downloaded. The source thus depends on where it was opened, not on what it holds.
    EXPECT_EQ(loadedPack->source, LanguagePack::Source::downloaded);
    EXPECT_EQ(loadedPack->id, CurrentLanguagePack::shared().builtIn()->id);
    EXPECT_TRUE(err.starts_with("Language pack: " + loadedPack->summary() + "\n")) << err;
    EXPECT_EQ(CurrentLanguagePack::shared().current(), current);
}

// A chunk is 0.1 s, so 3000 chunks make 300 s. One second more than five minutes lets the line
// appear before the end, and 300 of 301 s is 99.67%, shown as 99% because it is cut and not
// rounded.
TEST_F(ReplayRun, ProgressEveryFiveMinutesOfAudio) {
    // 301 s of silence: one progress line, after the 3000th chunk.
    const fs::path file = temp / "long.wav";
    {
        // The 44 bytes are the standard WAV header, filled in field by field below; the samples
        // are appended after it.
        std::string wav(44, '\0');
        // Seconds times samples per second times two bytes per sample: 9,632,000 bytes.
        const std::uint32_t data = 301 * 16000 * 2;
        // WAV stores numbers with the lowest byte first. 16000 is 0x3E80, so the four bytes are 80
        // 3E 00 00.
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<char>(v >> (8 * i));
        };
        auto put16 = [&](std::size_t at, std::uint16_t v) {
            wav[at] = static_cast<char>(v);
            wav[at + 1] = static_cast<char>(v >> 8);
        };
        wav.replace(0, 4, "RIFF");
        // The RIFF size counts everything after its own first 8 bytes, which is the other 36 bytes
        // of the header plus the samples.
        put32(4, 36 + data);
        wav.replace(8, 8, "WAVEfmt ");
        put32(16, 16);
        // Plain PCM, then one channel, the sample rate, bytes per second (16000 * 2), bytes per
        // sample frame and bits per sample. These have to agree with each other and with the data
        // size above.
        put16(20, 1);
        put16(22, 1);
        put32(24, 16000);
        put32(28, 32000);
        put16(32, 2);
        put16(34, 16);
        wav.replace(36, 4, "data");
        put32(40, data);
        // Samples of zero are silence, so no utterance is found and the progress line counts 0
        // lines translated.
        wav.append(data, '\0');
        writeFile(file, wav);
    }
    auto o = options({file});
    o.start = 0;
    ASSERT_EQ(run(o), 0) << err;
    EXPECT_NE(err.find("\n  00:05:00.0 recognized (99%), 0 lines translated\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("00:10:00.0"), std::string::npos);
}

TEST_F(ReplayRun, TimingFileHoldsTheRunAndItsRecords) {
    // The same recording twice under two names: each file's timing holds its own records only.
    const fs::path second = temp / "second.wav";
    // Both files go through one run with the same offset and duration, so their counts must be
    // equal. If records were carried over from the first file, the second would have more.
    fs::copy_file(kFixtures / "sermon.wav", second);
    auto o = options({kFixtures / "sermon.wav", second});
    o.timing = true;
    o.start = 5;
    o.duration = 30;
    ASSERT_EQ(run(o), 0) << err;
    const fs::path path = temp / "Replays" / "sermon es.timing.jsonl";
    EXPECT_TRUE(out.starts_with("  " + path.string() + "\n")) << out;
    std::istringstream lines(readFile(path));
    std::string line;
    std::getline(lines, line);
    auto header = nlohmann::json::parse(line);
    EXPECT_EQ(header.size(), 1u);
    EXPECT_EQ(header["replay"]["offset"], 5.0);
    EXPECT_EQ(header["replay"]["realtime"], false);
    // Checked in the text as well, because the JSON library treats 5 and 5.0 as equal; only the
    // raw line shows that the number is written with its decimal.
    EXPECT_TRUE(line.find("\"offset\":5.0,") != std::string::npos) << line;
    int utterances = 0, captions = 0;
    while (std::getline(lines, line)) {
        auto record = nlohmann::json::parse(line);  // every line is one JSON object
        // contains gives true or false, which adds 1 or 0. A line that is not valid JSON makes
        // parse throw and fails the test.
        utterances += record.contains("utterance");
        captions += record.contains("line");
    }
    // Without these two checks, the comparison at the end would also hold for two files with no
    // records at all.
    EXPECT_GT(utterances, 0);
    EXPECT_GT(captions, 0);

    std::istringstream secondLines(readFile(temp / "Replays" / "second es.timing.jsonl"));
    int secondUtterances = 0, secondCaptions = 0;
    std::getline(secondLines, line);
    while (std::getline(secondLines, line)) {
        auto record = nlohmann::json::parse(line);
        secondUtterances += record.contains("utterance");
        secondCaptions += record.contains("line");
    }
    EXPECT_EQ(secondUtterances, utterances);
    EXPECT_EQ(secondCaptions, captions);
}

// The note must appear in both the transcript and the sound file, after their first line, so a
// reader of either knows that the audio was changed. The gain itself varies, so only the sign
// before it is checked.
TEST_F(ReplayRun, AQuieterFeedIsLeveledAndSaysSo) {
    auto o = options({kFixtures / "sermon.wav"});
    o.attenuateDb = 30;
    ASSERT_EQ(run(o), 0) << err;
    const std::string note = "# Level: attenuated \u221230 dB, auto level on\n";
    EXPECT_NE(readFile(temp / "Replays" / "sermon es.replay.txt").find("\n" + note), std::string::npos);
    const std::string sound = readFile(temp / "Replays" / "sermon es.sound.txt");
    EXPECT_NE(sound.find("\n" + note), std::string::npos) << sound;
    EXPECT_NE(sound.find(" \u00B7 Auto +"), std::string::npos) << sound;
    EXPECT_NE(err.find(" Captions auto level: adds +"), std::string::npos) << err;
}

TEST_F(ReplayRun, RealtimePushesNoEarlierThanThePlayingSpeed) {
    auto o = options({kFixtures / "sermon.wav"});
    o.realtime = true;
    o.duration = 3;
    // Written with this-> because the new variable hides the method of the same name from its own
    // initializer on.
    Replay::Environment environment = this->environment();
    // Clock and waiting now follow the executor's time. With the system clock, the time advanced
    // by hand would not count for the run.
    environment.clock = [this] { return executor.date(); };
    auto handle = spawn(executor, Replay::run(o, environment));
    executor.runUntilIdle();
    // 29 steps of 0.1 s make 2.9 s, just short of the 3 s of audio. After each step the queue is
    // drained, so the run gets the chance to push whatever is due.
    for (int tenth = 0; tenth < 29; ++tenth) {
        executor.advance(Seconds(0.1));
        executor.runUntilIdle();
    }
    EXPECT_FALSE(handle.isDone()) << "three seconds of audio went in before three seconds passed";
    // Allows up to two more seconds for the last audio and the work after it, and stops as soon as
    // the run is done. The limit makes a run that never ends fail the test and not hang it.
    for (int tenth = 0; tenth < 20 && !handle.isDone(); ++tenth) {
        executor.advance(Seconds(0.1));
        executor.runUntilIdle();
    }
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.result(), 0) << err;
    EXPECT_NE(readFile(temp / "Replays" / "sermon es.replay.txt").find("] line 1 \u21D2 es: line 1\n"),
              std::string::npos);
}
