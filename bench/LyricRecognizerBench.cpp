// The worship decoder of this computer on one 5 s window of a sung hymn (made by
// tools/make_sung_fixture.py over its band), with a model of 300 library songs besides the hymn
// (16 lines each, words drawn from the system's word list) and the general model's commonest
// words. It runs once a second on the listener's decode queue. Target: under 0.5 s a window.
//
// Beside it, PocketSphinx's own program on the same window with the same model files and search
// settings (pocketsphinx_continuous -infile), timed as a whole, model loading included; the
// decoder's own model making is reported apart, as it happens only when the lyrics change.
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchLyrics.h"
#include "core/Files.h"
#include "core/Process.h"
#include "platform/speech/LyricRecognizer.h"

namespace {

using namespace cantavo;
namespace fs = std::filesystem;

const fs::path kModel = "/usr/share/pocketsphinx/model/en-us";

std::vector<std::string> hymnLines() {
    std::vector<std::string> lines;
    std::ifstream in(fs::path(CANTAVO_SOURCE_DIR) / "tests/fixtures/worship/sung/amazing-grace.txt");
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> libraryLines() {
    bench::Words words(20261221, bench::dictionaryWords(8'000));
    std::vector<std::string> lines;
    for (int song = 0; song < 300; ++song) {
        for (int line = 0; line < 16; ++line) lines.push_back(words.english(5 + line % 4));
    }
    return lines;
}

// 16 kHz mono 16-bit samples of a WAV file with a 44-byte header.
std::vector<float> wavSamples(const fs::path& file) {
    const std::string bytes = files::read(file);
    std::vector<float> samples;
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        const auto s = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
        samples.push_back(static_cast<float>(s) / 32768.0f);
    }
    return samples;
}

struct Rig {
    fs::path folder;
    std::vector<float> window;
    fs::path windowFile;
    std::vector<std::string> lines;
    ~Rig() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// The sung hymn, and its window from 10 s to 15 s as samples and as a WAV file; made once.
const Rig& rig() {
    static const Rig made = [] {
        char pattern[] = "/tmp/cantavo-lyric-bench-XXXXXX";
        Rig out;
        out.folder = mkdtemp(pattern);
        const fs::path sung = out.folder / "sung.wav";
        const auto run = runProcess(
            {"/usr/bin/python3", std::string(CANTAVO_SOURCE_DIR) + "/tools/make_sung_fixture.py",
             std::string(CANTAVO_SOURCE_DIR) + "/tests/fixtures/worship/sung/amazing-grace.txt", sung.string()});
        if (run.exitCode != 0) {
            std::fprintf(stderr, "The sung hymn could not be made: %s\n", run.errorText.c_str());
            std::exit(1);
        }
        const auto samples = wavSamples(sung);
        out.window.assign(samples.begin() + 10 * 16'000, samples.begin() + 15 * 16'000);
        out.windowFile = out.folder / "window.wav";
        const std::string bytes = files::read(sung);
        std::string header = bytes.substr(0, 44);
        const std::uint32_t data = 5 * 16'000 * 2, riff = data + 36;
        for (int i = 0; i < 4; ++i) {
            header[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
            header[40 + i] = static_cast<char>((data >> (8 * i)) & 0xFF);
        }
        files::writeAtomically(out.windowFile, header + bytes.substr(44 + 10 * 16'000 * 2, data));
        out.lines = hymnLines();
        const auto library = libraryLines();
        out.lines.insert(out.lines.end(), library.begin(), library.end());
        return out;
    }();
    return made;
}

// The recognizer's model as files, made as the recognizer makes it, for PocketSphinx's program.
void writeModel(const LyricRecognizer& recognizer, const std::vector<std::string>& lines, const fs::path& folder) {
    const auto vocabulary = recognizer.vocabulary();
    std::vector<std::vector<std::string>> sentences;
    for (const auto& line : lines) {
        std::vector<std::string> kept;
        for (auto& word : LyricRecognizer::wordsOf(line)) {
            if (vocabulary.contains(word)) kept.push_back(std::move(word));
        }
        if (!kept.empty()) sentences.push_back(std::move(kept));
    }
    files::writeAtomically(folder / "lyrics.lm", LyricRecognizer::arpaModel(sentences, recognizer.background()));
    std::ifstream dictionary(kModel / "cmudict-en-us.dict");
    std::string text;
    for (std::string line; std::getline(dictionary, line);) {
        std::string word = line.substr(0, line.find_first_of(" \t"));
        if (const auto open = word.rfind('('); open != std::string::npos && open > 0) word.resize(open);
        if (vocabulary.contains(word)) text += line + "\n";
    }
    files::writeAtomically(folder / "lyrics.dict", text);
}

void BM_DecodeAWindow(benchmark::State& state) {
    const Rig& made = rig();
    LyricRecognizer recognizer(kModel);
    recognizer.setLines(made.lines);
    const auto t0 = std::chrono::steady_clock::now();
    const auto first = recognizer.recognize(made.window);
    state.counters["model_making_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string heard;
    for (auto _ : state) heard = recognizer.recognize(made.window).text;
    state.counters["model_words"] = static_cast<double>(recognizer.vocabulary().size());
    state.counters["target_s"] = 0.5;
    state.SetLabel(heard);
    benchmark::DoNotOptimize(first);
    writeModel(recognizer, made.lines, made.folder);
}
BENCHMARK(BM_DecodeAWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PocketSphinxProgramOnTheWindow(benchmark::State& state) {
    const Rig& made = rig();
    if (!fs::exists(made.folder / "lyrics.lm")) {
        LyricRecognizer recognizer(kModel);
        recognizer.setLines(made.lines);
        recognizer.recognize(made.window);
        writeModel(recognizer, made.lines, made.folder);
    }
    std::string heard;
    for (auto _ : state) {
        const auto run = runProcess({"pocketsphinx_continuous", "-infile", made.windowFile.string(), "-hmm",
                                     (kModel / "en-us").string(), "-lm", (made.folder / "lyrics.lm").string(), "-dict",
                                     (made.folder / "lyrics.dict").string(), "-bestpath", "yes", "-fwdflat", "no",
                                     "-logfn", "/dev/null"});
        if (run.exitCode != 0) {
            state.SkipWithError("pocketsphinx_continuous failed");
            break;
        }
        heard = run.output;
    }
    // One line an utterance its voice detector found.
    while (!heard.empty() && (heard.back() == '\n' || heard.back() == ' ')) heard.pop_back();
    for (std::size_t at = heard.find('\n'); at != std::string::npos; at = heard.find('\n', at))
        heard.replace(at, 1, " | ");
    state.SetLabel(heard);
}
BENCHMARK(BM_PocketSphinxProgramOnTheWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
