/*
 * Tests the PocketSphinx worship decoder and the LyricRecognizer beneath it with the real engine
 * and real sound. Recordings come from a Python script that sings a hymn or plays the band alone,
 * and from the speech samples installed with PocketSphinx. They go either through a
 * WorshipListener, as live audio would, or window by window straight into the decoder. The text
 * heard is scored with WorshipFollower's own letter triples and thresholds, so a pass means the
 * song follower could act on it.
 */
#include "worship/listening/PocketSphinxWorshipDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>

#include "core/Files.h"
#include "core/Folders.h"
#include "core/Process.h"
#include "platform/speech/LyricRecognizer.h"
#include "support/TempFolder.h"
#include "worship/following/WorshipFollower.h"
#include "worship/listening/WorshipListener.h"

namespace cantavo {
namespace {

std::filesystem::path hymn() { return std::filesystem::path(CANTAVO_FIXTURES) / "worship/sung/amazing-grace.txt"; }

// The lyric lines of a lyric file as the fixture maker reads it.
std::vector<std::string> lyricLines(const std::filesystem::path& file) {
    // Whatever follows a '#' is dropped, runs of white space become one space, and lines left
    // empty are skipped: "Amazing   grace # verse 1" becomes "Amazing grace".
    std::vector<std::string> lines;
    std::istringstream in(files::read(file));
    for (std::string line; std::getline(in, line);) {
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string joined;
        for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
        if (!joined.empty()) lines.push_back(joined);
    }
    return lines;
}

std::shared_ptr<LyricRecognizer> recognizer() {
    // Built on the first call and then shared by the tests that ask for it, so whatever state it
    // holds carries over from one test to the next. Tests that need their own lyrics or vocabulary
    // build a LyricRecognizer themselves.
    static auto shared = std::make_shared<LyricRecognizer>();
    return shared;
}

// 16 kHz mono 16-bit WAV samples, past the RIFF header.
std::vector<float> wavSamples(const std::filesystem::path& file) {
    const std::string bytes = files::read(file);
    std::vector<float> samples;
    // The header is taken to be exactly 44 bytes, so a file with extra chunks before its data
    // would be misread. An odd last byte is left out.
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        std::int16_t s = 0;
        // Copying the bytes avoids an unaligned read. It takes them in the machine's own order,
        // which must be little-endian to match WAV.
        std::memcpy(&s, bytes.data() + at, 2);
        // Maps the 16-bit range to -1 up to just under 1: -32768 becomes -1.0 and 16384 becomes
        // 0.5.
        samples.push_back(static_cast<float>(s) / 32768.0f);
    }
    return samples;
}

// A recording the fixture maker sings (or plays, the band alone) with these arguments.
std::vector<float> made(const testing::TempFolder& temp, std::vector<std::string> arguments) {
    const auto wav = temp.path() / "made.wav";
    // The interpreter and the script go in front of the caller's arguments and the output path
    // after them, so the command reads: python3, script, options, wav file.
    arguments.insert(arguments.begin(),
                     {"/usr/bin/python3", std::string(CANTAVO_SOURCE_DIR) + "/tools/make_sung_fixture.py"});
    arguments.push_back(wav.string());
    const auto run = runProcess(arguments);
    // An ASSERT can't be used in a function that returns a value, so a failed run is reported with
    // its error text and the reading below still goes ahead.
    EXPECT_EQ(run.exitCode, 0) << run.errorText;
    return wavSamples(wav);
}

// How much of the line's English head a window's text covers, as the song follower weighs a
// next line.
double headCover(const std::string& line, const std::string& heard) {
    const WorshipFollower::Head head(LyricPair{.english = line}, WorshipFollower::Settings{}.head);
    return WorshipFollower::cover(head, WorshipFollower::Head({}, WorshipFollower::triples(heard)));
}

// How much of the whole line's English letter triples a window's text holds.
double lineCover(const std::string& line, const std::string& heard) {
    const auto wanted = WorshipFollower::triples(line);
    // The line must yield at least one triple, or this divides zero by zero. Holding 4 of a line's
    // 10 triples gives 0.4.
    return static_cast<double>(wanted.common(WorshipFollower::triples(heard))) / static_cast<double>(wanted.size());
}

// The windows of a recording, 5 s long and ending every second from 5 s on.
std::vector<std::vector<float>> windowsOf(const std::vector<float>& audio) {
    std::vector<std::vector<float>> windows;
    // 80,000 samples are 5 s at 16 kHz. Ten seconds of sound give six windows, ending at 5, 6, 7,
    // 8, 9 and 10 s; anything shorter than 5 s gives none.
    for (std::size_t end = 80'000; end <= audio.size(); end += 16'000) {
        windows.emplace_back(audio.begin() + static_cast<long>(end - 80'000), audio.begin() + static_cast<long>(end));
    }
    return windows;
}

// Counts the decodes it passes on.
class CountedDecoder : public WorshipDecoding {
public:
    explicit CountedDecoder(std::shared_ptr<WorshipDecoding> inner) : inner_(std::move(inner)) {}
    WorshipDecode decode(const std::vector<float>& samples, const std::string& language) override {
        ++calls;
        return inner_->decode(samples, language);
    }
    // Atomic so that the count stays right even if decodes run on another thread than the one
    // reading it.
    std::atomic<int> calls = 0;

private:
    std::shared_ptr<WorshipDecoding> inner_;
};

// The listener on a recording, pushed in chunks of 1,600 samples with each decode awaited.
struct Listened {
    std::vector<HeardWindow> heard;
    WorshipListener::Stats stats;
};

Listened listened(const std::vector<float>& audio, std::shared_ptr<WorshipDecoding> decoder) {
    Listened out;
    std::mutex lock;
    // The callback writes to out and lock by reference, so both are declared before the listener
    // and outlive it.
    WorshipListener listener(std::move(decoder), 1.0, false, [&](const HeardWindow& w) {
        std::lock_guard guard(lock);
        out.heard.push_back(w);
    });
    // A last piece shorter than 1,600 samples is never pushed; the window count in the singing
    // test allows for that.
    for (std::size_t at = 0; at + 1'600 <= audio.size(); at += 1'600) {
        // Pushing and taking the stats both run on the listener's own queue. Draining after each
        // chunk lets a decode finish before more audio arrives, so none is skipped because the one
        // before is still running.
        listener.queue().sync([&] { listener.push(std::span<const float>(audio).subspan(at, 1'600)); });
        listener.drain();
    }
    out.stats = listener.queue().syncValue([&] { return listener.takeStats(); });
    return out;
}

TEST(PocketSphinxWorshipDecoder, KoreanIsTheEmptyDecode) {
    PocketSphinxWorshipDecoder decoder(recognizer());
    // The samples are loud, so the empty answer comes from the language and not from silence.
    EXPECT_EQ(decoder.decode(std::vector<float>(80'000, 0.3f), "ko"), WorshipDecode{});
}

TEST(PocketSphinxWorshipDecoder, LyricWordsAreCutToWhatTheDictionaryCanSpell) {
    // Words come out in lower case, the dash splits "SWEET—the" in two, brackets fall away around
    // their letters, and Korean leaves nothing. The apostrophe inside "o'er" stays.
    EXPECT_EQ(LyricRecognizer::wordsOf("Amazing  Grace, how SWEET—the sound! <s> 주님 [noise] o'er"),
              (std::vector<std::string>{"amazing", "grace", "how", "sweet", "the", "sound", "s", "noise", "o'er"}));
}

TEST(PocketSphinxWorshipDecoder, HostileLyricsStillMakeAModelOfDictionaryWordsOnly) {
    LyricRecognizer lyrics("/usr/share/pocketsphinx/model/en-us", 0);
    // These lines imitate the markers of a language model file, such as \data\, ngram counts and
    // \end\, and the sentence and noise tags. Copied unfiltered into a model they could break its
    // structure; here they may only leave plain words behind.
    lyrics.setLines({"</s> <s> <UNK> [NOISE] +breath+ \\data\\ ngram 1=3", "주 하나님 지으신 모든 세계",
                     std::string(10'000, 'a'), "\"quoted\" -0.5 words\n\\end\\", "", "don't 'tis xyzzyq grace"});
    const auto heard = lyrics.recognize(std::vector<float>(16'000, 0.0f));
    EXPECT_EQ(heard.text, "");
    EXPECT_EQ(heard.logprob, -9.0f);
    for (const auto& word : lyrics.vocabulary()) {
        EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; }))
            << word;
    }
    EXPECT_TRUE(lyrics.vocabulary().contains("grace"));
    EXPECT_TRUE(lyrics.vocabulary().contains("don't"));
    EXPECT_FALSE(lyrics.vocabulary().contains("xyzzyq"));
    // Nothing of the model is left on disk.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folders::caches(), error)) {
        // rfind with position 0 matches only at the start of the name, so this fails for files
        // that begin with the prefix. If the folder does not exist, the error code keeps the
        // iterator from throwing and the loop is empty.
        EXPECT_EQ(entry.path().filename().string().rfind("lyric-model-", 0), std::string::npos) << entry.path();
    }
}

TEST(PocketSphinxWorshipDecoder, WithoutLyricsTheCommonWordsAloneMakeTheModel) {
    LyricRecognizer lyrics("/usr/share/pocketsphinx/model/en-us", 200);
    // None of these lines holds a word the dictionary can spell, so the vocabulary must be exactly
    // the 200 background words asked for above.
    lyrics.setLines({"주 하나님", "((((", ""});
    std::vector<float> hum(32'000);
    // Two seconds of a tone near 178 Hz, so that the recognizer has sound to work on rather than
    // silence.
    for (std::size_t i = 0; i < hum.size(); ++i) hum[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f);
    EXPECT_NO_THROW(lyrics.recognize(hum));
    EXPECT_EQ(lyrics.vocabulary().size(), 200u);
    const auto background = lyrics.background();
    EXPECT_EQ(std::set<std::string>(background.begin(), background.end()), lyrics.vocabulary());
}

TEST(PocketSphinxWorshipDecoder, TheListenerHearsEachSungLineInSomeWindow) {
    testing::TempFolder temp;
    const auto lyrics = lyricLines(hymn());
    ASSERT_EQ(lyrics.size(), 8u);
    const auto audio = made(temp, {hymn().string(), "--after", "5"});
    auto decoder = std::make_shared<PocketSphinxWorshipDecoder>(recognizer());
    decoder->setLyrics(lyrics);
    const auto [heard, stats] = listened(audio, decoder);
    // A window a second from 5 s on, each decoded: the band never falls silent.
    const int windows = static_cast<int>(audio.size() / 1'600 * 1'600 / 16'000) - 4;
    // Must stop the test on a mismatch, since the next loop indexes heard up to this count.
    ASSERT_EQ(static_cast<int>(heard.size()), windows);
    for (int i = 0; i < windows; ++i) EXPECT_EQ(heard[static_cast<std::size_t>(i)].end, 5.0 + i);
    EXPECT_EQ(stats.skipped, 0);
    EXPECT_EQ(stats.failed, 0);
    EXPECT_EQ(stats.silent, 0);
    EXPECT_EQ(stats.decoded, windows);
    // The "?" stands in for a missing Korean decode, so a window that never ran one fails instead
    // of passing as empty.
    for (const auto& window : stats.windows) EXPECT_EQ(window.korean.value_or(WorshipDecode{.text = "?"}).text, "");
    for (const auto& line : lyrics) {
        double best = 0, whole = 0;
        std::string closest;
        // The best head cover and the best whole-line cover are kept apart and may come from
        // different windows. The text of the window with the best head is kept for the failure
        // message.
        for (const auto& w : heard) {
            if (const double cover = headCover(line, w.english); cover > best) {
                best = cover;
                closest = w.english;
            }
            whole = std::max(whole, lineCover(line, w.english));
        }
        EXPECT_GE(best, WorshipFollower::Settings{}.next) << line << " / " << closest;
        // Most of the line is heard, not its opening alone.
        EXPECT_GE(whole, 0.4) << line;
    }
}

TEST(PocketSphinxWorshipDecoder, SilenceIsNotDecoded) {
    auto counted = std::make_shared<CountedDecoder>(std::make_shared<PocketSphinxWorshipDecoder>(recognizer()));
    const auto [heard, stats] = listened(std::vector<float>(8 * 16'000, 0.0f), counted);
    // Eight seconds hold windows ending at 5, 6, 7 and 8 s. Each is still reported, with empty
    // text, though the decoder is never called.
    ASSERT_EQ(heard.size(), 4u);
    for (const auto& w : heard) EXPECT_EQ(w.english, "");
    EXPECT_EQ(stats.silent, 4);
    EXPECT_EQ(stats.decoded, 0);
    EXPECT_EQ(counted->calls, 0);
}

}  // namespace
}  // namespace cantavo

namespace cantavo {
namespace {

// Talk and the band without a voice: what the model hears in them covers no head of the plan as
// much as a sung line does.
TEST(PocketSphinxWorshipDecoder, TalkAndTheBandAloneAreNotTakenForTheLyrics) {
    testing::TempFolder temp;
    const auto lyrics = lyricLines(hymn());
    PocketSphinxWorshipDecoder decoder(recognizer());
    decoder.setLyrics(lyrics);
    // The recorded readings one after another.
    std::vector<float> talk;
    for (const char* id : {"0870", "0880", "0890", "0920", "0930"}) {
        const auto part =
            wavSamples("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-" +
                       std::string(id) + ".wav");
        // Joining the readings lets some windows span the end of one and the start of the next.
        talk.insert(talk.end(), part.begin(), part.end());
    }
    // Without enough talk the loops below could have no windows to check and would pass without
    // testing anything.
    ASSERT_GT(talk.size(), 160'000u);
    const auto band = made(temp, {"--band-only", "10"});
    ASSERT_EQ(band.size(), 160'000u);
    for (const auto* audio : std::vector<const std::vector<float>*>{&talk, &band}) {
        for (const auto& window : windowsOf(*audio)) {
            const auto heard = decoder.decode(window, "en");
            for (const auto& line : lyrics) {
                // Each window is held against every line, so a single chance match with any head
                // is enough to fail. The limit is the follower's own default, so changing that
                // setting also moves this test.
                EXPECT_LT(headCover(line, heard.text), WorshipFollower::Settings{}.singing)
                    << line << " / " << heard.text;
                EXPECT_LT(lineCover(line, heard.text), 0.5) << line << " / " << heard.text;
            }
        }
    }
}

}  // namespace
}  // namespace cantavo
