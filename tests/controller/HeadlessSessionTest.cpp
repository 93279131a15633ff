// A whole session without a window on a real sound server and this computer's engines: LibriVox
// speech played into a private PulseAudio server reaches the controller through an input device
// that is the server's default, PocketSphinx hears it, Apertium translates it to Spanish, and the
// session leaves a recording ffprobe reads and subtitles Python's srt module reads.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ControllerRig.h"
#include "assembly/EngineAssembly.h"
#include "audio/PulseServer.h"
#include "platform/apertium/ApertiumPipeline.h"
#include "session/OutsideReaders.h"
#include "support/LibriVox.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using testing::ControllerRig;
using ::testing::Not;
using testing::PulseServer;
using ::testing::SizeIs;

constexpr int kRate = 16000;

// The first two LibriVox utterances with 1.5 s of silence before, between and after them.
std::vector<float> twoUtterances() {
    const auto utterances = testing::libriVox();
    const std::vector<float> silence(static_cast<std::size_t>(1.5 * kRate), 0.0f);
    std::vector<float> sound = silence;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto speech = testing::readAudio(utterances.at(i).wav);
        sound.insert(sound.end(), speech.begin(), speech.end());
        sound.insert(sound.end(), silence.begin(), silence.end());
    }
    return sound;
}

// The programs this process has started and not yet reaped, by the path each was started from.
std::vector<std::string> childPrograms() {
    std::vector<std::string> programs;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses, the rest does not.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        if (!(rest >> state >> parent) || parent != getpid()) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string program;
        std::getline(cmdline, program, '\0');
        programs.push_back(program);
    }
    return programs;
}

// The standard engine is readied where the engines load: the English to Spanish pipeline runs
// before a session's first line asks for it.
TEST(HeadlessSessionTest, TheBaseLoadStartsTheStandardEnginesPipeline) {
    if (!ApertiumPipeline::hasDirection("eng-spa")) GTEST_SKIP() << "apertium-eng-spa is not installed";
    const std::string first = ApertiumPipeline::modeStages("eng-spa").front().front();
    std::shared_ptr<EngineAssembly> assembly;
    ControllerRig rig;
    rig.settings->setString("translationEngine", "standard");
    assembly = std::make_shared<EngineAssembly>(rig.executor, *rig.settings);
    rig.adjust = [&](CantavoViewModel::Context& context) {
        context.engineLoads = [assembly] { return assembly->loads(); };
    };
    auto& c = rig.make();
    EXPECT_THAT(childPrograms(), Not(Contains(first)));

    auto loading = spawn(rig.executor, c.engines().load());
    ASSERT_TRUE(testing::waitFor([&] { return loading.isDone(); }, 120, &rig.executor));
    loading.result();
    ASSERT_EQ(c.loadState().kind, LoadState::Kind::ready) << c.statusMessage().get();
    EXPECT_THAT(childPrograms(), Contains(first));
}

TEST(HeadlessSessionTest, LibriVoxSpeechOnTheDefaultInputGivesLinesARecordingAndSubtitles) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.failure();
    // An input device over the output's monitor, in 16-bit samples as a USB microphone gives
    // them, made the server's default input.
    std::string error;
    ASSERT_GE(pulse.loadModule("module-remap-source",
                               {"source_name=pulpit", "master=" + PulseServer::monitor(), "format=s16le",
                                "source_properties='device.description=\"Pulpit Microphone\"'"},
                               &error),
              0)
        << error;
    ASSERT_EQ(pulse.run({"pactl", "set-default-source", "pulpit"}), 0);
    auto server = pulse.connect();

    // The engines outlive the controller that loaded them.
    std::shared_ptr<EngineAssembly> assembly;
    ControllerRig rig;
    rig.settings->setBool("saveSubtitles", true);
    rig.settings->setBool("recordAudio", true);
    assembly = std::make_shared<EngineAssembly>(rig.executor, *rig.settings);
    rig.adjust = [&](CantavoViewModel::Context& context) {
        context.soundServer = server;
        context.inputs = AudioInputs::live(server);
        context.engineLoads = [assembly] { return assembly->loads(); };
    };
    auto& c = rig.make();
    c.setSourceLanguage(SourceLanguage::english);
    c.setTargetLanguage(TargetLanguage::spanish);

    auto loading = spawn(rig.executor, c.engines().load());
    ASSERT_TRUE(testing::waitFor([&] { return loading.isDone(); }, 120, &rig.executor));
    loading.result();
    ASSERT_EQ(c.loadState().kind, LoadState::Kind::ready) << c.statusMessage().get();

    c.start(true);
    ASSERT_TRUE(c.isRunning()) << c.statusMessage().get();
    EXPECT_THAT(rig.logStarting("Audio device: "),
                ::testing::ElementsAre(::testing::StartsWith("Audio device: Pulpit Microphone (system default);")));

    const auto sound = twoUtterances();
    ASSERT_TRUE(pulse.play(sound, 1, kRate));
    const auto played = std::chrono::steady_clock::now();
    const double seconds = static_cast<double>(sound.size()) / kRate;
    // The clip has played and both utterances are heard and translated, with room for a busy machine.
    auto heardAll = [&] {
        const auto lines = c.segments();
        const bool translated =
            std::all_of(lines.begin(), lines.end(), [](const auto& line) { return line.translation.isDone(); });
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - played).count() > seconds &&
               lines.size() >= 2 && translated;
    };
    EXPECT_TRUE(testing::waitFor(heardAll, seconds + 60, &rig.executor)) << c.segments().size() << " lines";

    c.stop();
    auto ended = spawn(rig.executor, c.waitForEndingSessions());
    ASSERT_TRUE(testing::waitFor([&] { return ended.isDone(); }, 60, &rig.executor));

    // The lines: English heard, Spanish shown.
    const auto lines = c.segments();
    ASSERT_GE(lines.size(), 2u);
    std::string heard;
    for (const auto& line : lines) heard += line.source + " ";
    std::vector<std::string> said;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto reference = testing::libriVox().at(i).words;
        said.insert(said.end(), reference.begin(), reference.end());
    }
    EXPECT_LE(testing::wordErrors(said, testing::wordsOf(heard)), said.size() / 2) << heard;

    // The recording: 32-bit float mono 16 kHz, as long as what was played.
    ASSERT_TRUE(c.savedRecordingURL().get());
    const fs::path wav = *c.savedRecordingURL().get();
    auto probe = nlohmann::json::parse(
        testing::runChecked({"ffprobe", "-v", "error", "-of", "json", "-show_streams", "-show_format", wav.string()})
            .output);
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "pcm_f32le");
    EXPECT_EQ(probe["streams"][0]["sample_fmt"], "flt");
    EXPECT_EQ(probe["streams"][0]["sample_rate"], "16000");
    EXPECT_EQ(probe["streams"][0]["channels"], 1);
    EXPECT_GE(std::stod(probe["format"]["duration"].get<std::string>()), seconds - 3.5);

    // The subtitles: one file whose cues, in order and one after another, show every line's
    // Spanish (a long caption takes more than one cue).
    const auto files = rig.subtitleFiles();
    ASSERT_THAT(files, SizeIs(1));
    const auto cues = testing::readWithPythonSrt(files[0]);
    ASSERT_GE(cues.size(), lines.size());
    std::string shown, translated;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        SCOPED_TRACE(cues[i].content);
        EXPECT_LT(cues[i].startMs, cues[i].endMs);
        if (i > 0) {
            EXPECT_LE(cues[i - 1].endMs, cues[i].startMs);
        }
        shown += cues[i].content + "\n";
    }
    for (const auto& line : lines) translated += line.translation.text + "\n";
    EXPECT_EQ(testing::wordsOf(shown), testing::wordsOf(translated)) << shown;
    // Apertium's Spanish for words heard in both utterances.
    EXPECT_THAT(shown, ::testing::AnyOf(::testing::HasSubstr("poder"), ::testing::HasSubstr("considerar"),
                                        ::testing::HasSubstr("joven"), ::testing::HasSubstr("hombre")))
        << shown;
}

}  // namespace
}  // namespace cantavo
