/*
 * Feeds a WorshipListener with chunks of made-up samples at 16,000 a second and checks the windows
 * it reports, the decodes it asks for and the statistics it keeps. Chunks go in on the listener's
 * own queue, a HeldDecoder answers from a small table, and reported windows come back through a
 * callback into a list under a lock. Some tests drain after every chunk so that no decode overlaps
 * new audio; others hold the decodes and release them by hand to fix how much audio arrives
 * meanwhile. The last tests call the static helpers for the log line, the sample cap and the level
 * without a listener.
 */
#include "worship/listening/WorshipListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "engines/EnhancedSpeechHealth.h"
#include "engines/RecognitionActivity.h"
#include "log/SessionLog.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"
#include "worship/listening/HeldDecoder.h"

namespace cantavo {
namespace {

using testing::HeldDecoder;

// A tenth of a second at 16,000 samples a second, so ten chunks make one step and 50 chunks make
// the 80,000 samples of a first window.
constexpr int kChunk = 1'600;

// A listener over a held decoder, its windows kept as they are heard.
struct ListenerRig {
    explicit ListenerRig(bool catchUp = false, bool holds = false) {
        decoder->holds = holds;
        decoder->answers["ko"] = WorshipDecode{.text = "주 하나님", .logprob = -0.3f};
        decoder->answers["en"] = WorshipDecode{.text = "how great", .logprob = -0.4f};
        WorshipListener::Services services;
        services.log = &log;
        services.activity = &activity;
        // Time stands still unless a test moves it, so a slow machine cannot make a window count
        // as slow.
        services.wallSeconds = [this] { return wall.load(); };
        services.thermal = [] { return 0; };
        listener = std::make_unique<WorshipListener>(
            decoder, 1.0, catchUp,
            [this](const HeardWindow& window) {
                std::lock_guard guard(lock);
                heard.push_back(window);
            },
            services);
    }
    // The callback and the services point into this rig, so the listener has to be finished before
    // the members go. A test that holds its decodes must release them first, since this waits for
    // the one in flight.
    ~ListenerRig() { listener->stopAndWait(); }

    void push(int chunks, float value = 0.5f, int size = kChunk) {
        std::vector<float> chunk(static_cast<std::size_t>(size), value);
        // Every chunk is a separate turn on the queue. The call returns once the chunk is taken
        // in, not when a decode it started is done.
        for (int i = 0; i < chunks; ++i) listener->queue().sync([&] { listener->push(chunk); });
    }
    // Pushes chunk by chunk, letting each decode that starts finish before the next chunk.
    void pushSettled(int chunks, float value = 0.5f, int size = kChunk) {
        for (int i = 0; i < chunks; ++i) {
            push(1, value, size);
            listener->drain();
        }
    }
    std::vector<HeardWindow> windows() {
        std::lock_guard guard(lock);
        return heard;
    }
    WorshipListener::Stats stats() {
        // Taking the statistics also clears them, so a test that checks several fields must keep
        // the returned value instead of calling this again.
        return listener->queue().syncValue([&] { return listener->takeStats(); });
    }
    int received() {
        return listener->queue().syncValue([&] { return listener->received(); });
    }

    testing::TempFolder temp;
    SessionLog log{temp.path() / "Logs"};
    RecognitionActivity activity;
    std::atomic<double> wall{100.0};
    std::shared_ptr<HeldDecoder> decoder = std::make_shared<HeldDecoder>();
    std::mutex lock;
    std::vector<HeardWindow> heard;
    // Declared last so that it is destroyed first, while the log, the activity, the lock and the
    // list it uses still exist.
    std::unique_ptr<WorshipListener> listener;
};

std::vector<double> endsOf(const std::vector<HeardWindow>& windows) {
    std::vector<double> out;
    for (const auto& w : windows) out.push_back(w.end.value_or(-1));
    return out;
}

TEST(WorshipListener, FirstWindowAtFiveSecondsThenOneEverySecondOfAudio) {
    ListenerRig rig;
    // 78,400 samples, one chunk short of five seconds.
    rig.pushSettled(49);
    EXPECT_TRUE(rig.windows().empty());
    rig.pushSettled(1);  // 80,000 samples
    ASSERT_EQ(rig.windows().size(), 1u);
    rig.pushSettled(100);  // to 15 s
    EXPECT_EQ(endsOf(rig.windows()), (std::vector<double>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    const auto first = rig.windows()[0];
    EXPECT_EQ(first, (HeardWindow{5.0, "주 하나님", -0.3f, "how great", -0.4f, 5.0}));
    // Korean first, then English, each on the last five seconds.
    const auto calls = rig.decoder->calls();
    // Eleven windows, at 5 to 15 s, times two languages.
    ASSERT_EQ(calls.size(), 22u);
    EXPECT_EQ(calls[0].language, "ko");
    EXPECT_EQ(calls[1].language, "en");
    // By the last call 240,000 samples have been pushed, yet the decoder gets just the latest
    // 80,000.
    EXPECT_EQ(calls[21].samples, 80'000u);
    const auto stats = rig.stats();
    EXPECT_EQ(stats.decoded, 11);
    EXPECT_EQ(stats.skipped, 0);
    ASSERT_EQ(stats.windows.size(), 11u);
    EXPECT_EQ(stats.windows[0].languages, (std::vector<std::string>{"ko", "en"}));
    ASSERT_TRUE(stats.windows[0].korean && stats.windows[0].english);
    EXPECT_EQ(stats.windows[0].english->text, "how great");
    // The statistics start again.
    EXPECT_EQ(rig.stats(), WorshipListener::Stats{});
}

TEST(WorshipListener, FirstWindowEndsAtTheChunkThatReachesFiveSeconds) {
    ListenerRig rig;
    // 47 chunks give 79,900 samples and the 48th gives 81,600. The window ends there, at 5.1 s; it
    // is not cut back to 5.0.
    rig.pushSettled(48, 0.5f, 1'700);  // 81,600 samples: the first chunk at or past 80,000
    ASSERT_EQ(rig.windows().size(), 1u);
    EXPECT_EQ(rig.windows()[0].end, 81'600 / 16'000.0);
    EXPECT_EQ(rig.windows()[0].known, 81'600 / 16'000.0);
}

TEST(WorshipListener, QuietWindowsAreReportedAtOnceWithoutDecoding) {
    ListenerRig rig;
    // Every frame below -60 dB (0.0009 is about -61 dB).
    rig.pushSettled(60, 0.0009f);
    EXPECT_TRUE(rig.decoder->calls().empty());
    ASSERT_EQ(rig.windows().size(), 2u);
    // Empty text with a logprob of -9 is how a window reports a language that was not decoded.
    EXPECT_EQ(rig.windows()[0], (HeardWindow{5.0, "", -9.0f, "", -9.0f, 5.0}));
    EXPECT_EQ(rig.windows()[1].end, 6.0);
    const auto stats = rig.stats();
    EXPECT_EQ(stats.silent, 2);
    EXPECT_EQ(stats.decoded, 0);
}

TEST(WorshipListener, OneLoudFrameIsEnoughForADecode) {
    ListenerRig rig;
    // Silence up to 4.9 s, so the loud frame lies in the chunk that completes the window. Averaged
    // over all 80,000 samples it would come to about -60 dB, right at the limit, so the loudest
    // frame has to decide.
    rig.push(49, 0.0f);
    std::vector<float> chunk(kChunk, 0.0f);
    for (int i = 0; i < 800; ++i) chunk[i] = 0.01f;  // -40 dB for one 50 ms frame
    rig.listener->queue().sync([&] { rig.listener->push(chunk); });
    rig.listener->drain();
    EXPECT_EQ(rig.decoder->calls().size(), 2u);
}

TEST(WorshipListener, ALongDecodeCountsOneSkipAndTheNextWindowStartsWithTheNextChunk) {
    ListenerRig rig(false, true);
    rig.push(50);
    rig.decoder->waitForCalls(1);
    rig.push(30);  // 3 s more while the Korean decode is held
    // One release for each language. The second may come before the English decode has begun, so
    // releases have to add up.
    rig.decoder->release();
    rig.decoder->release();
    rig.listener->drain();
    auto stats = rig.stats();
    // The steps at 6, 7 and 8 s all passed during the decode, but without catching up they count
    // as a single skip.
    EXPECT_EQ(stats.skipped, 1);
    EXPECT_EQ(stats.skippedIn, (std::map<std::vector<std::string>, int>{{{"ko", "en"}, 1}}));
    EXPECT_EQ(stats.decoded, 1);
    // The window heard carries the audio time when its text was known.
    ASSERT_EQ(rig.windows().size(), 1u);
    EXPECT_EQ(rig.windows()[0].known, 8.0);
    EXPECT_EQ(rig.windows()[0].end, 5.0);
    // Nothing starts when the held decode ends. The 81st chunk starts the next window, which
    // therefore ends at 8.1 s.
    rig.push(1);
    // Calls are counted from the start of the test: two for the first window, and the third is
    // Korean for the second.
    rig.decoder->waitForCalls(3);
    rig.decoder->release();
    rig.decoder->release();
    rig.listener->drain();
    ASSERT_EQ(rig.windows().size(), 2u);
    EXPECT_EQ(rig.windows()[1].end, 129'600 / 16'000.0);
}

TEST(WorshipListener, CatchingUpKeepsWindowEndsOnTheGridOfSteps) {
    ListenerRig rig(true, true);
    rig.push(50);
    rig.decoder->waitForCalls(1);
    rig.push(35);  // 3.5 steps while held: 136,000 samples
    rig.decoder->release();
    rig.decoder->release();
    // The next window starts at once with the latest five seconds.
    rig.decoder->waitForCalls(3);
    auto stats = rig.stats();
    // The steps at 6, 7 and 8 s passed while the decode was held. The window started at 8.5 s
    // makes up for one of them, which leaves two skipped.
    EXPECT_EQ(stats.skipped, 2);
    EXPECT_EQ(stats.skippedIn, (std::map<std::vector<std::string>, int>{{{"ko", "en"}, 2}}));
    rig.decoder->release();
    rig.decoder->release();
    rig.listener->drain();
    ASSERT_EQ(rig.windows().size(), 2u);
    EXPECT_EQ(rig.windows()[1].end, 136'000 / 16'000.0);
    // The one after it half a step later, at 9 s.
    rig.push(4);
    EXPECT_EQ(rig.decoder->calls().size(), 4u);
    rig.push(1);
    rig.decoder->waitForCalls(5);
    rig.decoder->release();
    rig.decoder->release();
    rig.listener->drain();
    ASSERT_EQ(rig.windows().size(), 3u);
    EXPECT_EQ(rig.windows()[2].end, 9.0);
}

TEST(WorshipListener, EnglishOnlyWindowsLeaveKoreanEmpty) {
    ListenerRig rig;
    // Languages are set on the queue, like the audio, and before the first chunk, so the first
    // window already uses them. "ja" leads to no decode here.
    rig.listener->queue().sync([&] { rig.listener->setLanguages({"en", "ja"}); });
    rig.pushSettled(50);
    ASSERT_EQ(rig.windows().size(), 1u);
    EXPECT_EQ(rig.windows()[0], (HeardWindow{5.0, "", -9.0f, "how great", -0.4f, 5.0}));
    ASSERT_EQ(rig.decoder->calls().size(), 1u);
    EXPECT_EQ(rig.decoder->calls()[0].language, "en");
    const auto stats = rig.stats();
    ASSERT_EQ(stats.windows.size(), 1u);
    // The statistics tell "not decoded" from "decoded as empty" by a missing value, which the
    // heard window cannot do.
    EXPECT_FALSE(stats.windows[0].korean.has_value());
    EXPECT_TRUE(stats.windows[0].english.has_value());
}

TEST(WorshipListener, NoListeningLanguageStillCountsAsDecoded) {
    ListenerRig rig;
    rig.listener->queue().sync([&] { rig.listener->setLanguages({}); });
    rig.pushSettled(50);
    EXPECT_TRUE(rig.decoder->calls().empty());
    ASSERT_EQ(rig.windows().size(), 1u);
    EXPECT_EQ(rig.windows()[0], (HeardWindow{5.0, "", -9.0f, "", -9.0f, 5.0}));
    // The audio is loud, so the window counts as decoded and not as silent, although the window
    // reported looks the same as a quiet one.
    EXPECT_EQ(rig.stats().decoded, 1);
}

TEST(WorshipListener, AFailedKoreanDecodeSkipsEnglishAndReportsNothing) {
    ListenerRig rig;
    // The first decode call takes this failure, and that is the Korean one. The single call
    // counted below shows that English is not tried after it.
    rig.decoder->failures.push_back(std::make_exception_ptr(Error("The decoder broke")));
    rig.pushSettled(50);
    EXPECT_EQ(rig.decoder->calls().size(), 1u);
    EXPECT_TRUE(rig.windows().empty());
    auto stats = rig.stats();
    EXPECT_EQ(stats.failed, 1);
    EXPECT_EQ(stats.skipped, 0);
    EXPECT_EQ(stats.lastError, "The decoder broke");
    // Not retried; the next window is decoded as usual.
    rig.pushSettled(10);
    EXPECT_EQ(rig.windows().size(), 1u);
    EXPECT_EQ(rig.stats().decoded, 1);
}

TEST(WorshipListener, AnExhaustedEngineHaltsListeningForGood) {
    ListenerRig rig;
    // This exception type, unlike the plain Error above, ends listening for the rest of the
    // listener's life.
    rig.decoder->failures.push_back(std::make_exception_ptr(EnhancedSpeechHealth::Stopped()));
    rig.pushSettled(50);
    rig.pushSettled(30);
    rig.pushSettled(20, 0.0f);  // not even quiet windows are reported
    EXPECT_EQ(rig.decoder->calls().size(), 1u);
    EXPECT_TRUE(rig.windows().empty());
    // Audio is still counted after the halt: 50 + 30 + 20 chunks. After stop(), by contrast,
    // pushed chunks are not counted.
    EXPECT_EQ(rig.received(), 100 * kChunk);
    auto stats = rig.stats();
    EXPECT_EQ(stats.failed, 1);
    EXPECT_EQ(stats.silent, 0);
    EXPECT_EQ(stats.lastError, "The enhanced speech recognition engine stopped for this launch");
    EXPECT_EQ(rig.stats(), WorshipListener::Stats{});
    EXPECT_TRUE(rig.listener->queue().syncValue([&] { return rig.listener->isHalted(); }));
    const auto lines = testing::loggedLines(rig.log);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ERROR: Worship listening stopped: the enhanced speech engine stopped"),
              lines.end());
}

TEST(WorshipListener, AfterStopADecodeInFlightCountsButReportsNothing) {
    ListenerRig rig(false, true);
    rig.push(50);
    rig.decoder->waitForCalls(1);
    rig.listener->queue().sync([&] { rig.listener->stop(); });
    rig.push(20);  // ignored
    // Stopping does not cut the window short: its Korean and English decodes both still run and
    // need a release.
    rig.decoder->release();
    rig.decoder->release();
    rig.listener->drain();
    EXPECT_TRUE(rig.windows().empty());
    EXPECT_EQ(rig.received(), 50 * kChunk);
    EXPECT_EQ(rig.stats().decoded, 1);
}

TEST(WorshipListener, StopAndWaitWaitsForTheDecodeInFlight) {
    ListenerRig rig(false, true);
    rig.push(50);
    rig.decoder->waitForCalls(1);
    // stopAndWait() blocks this thread until the decode ends, so the releases must come from
    // another one.
    std::thread letGo([&] {
        rig.decoder->release();
        rig.decoder->release();
    });
    rig.listener->stopAndWait();
    letGo.join();
    EXPECT_EQ(rig.decoder->calls().size(), 2u);
    EXPECT_EQ(rig.stats().decoded, 1);
    EXPECT_TRUE(rig.windows().empty());
}

TEST(WorshipListener, ASlowWindowIsLogged) {
    ListenerRig rig;
    // Runs inside each decode and moves the clock by two seconds, so Korean and English together
    // make the 4.0 s in the line. The answers carry no engine times, so all of it is put down as
    // outside the engine.
    rig.decoder->during = [&] { rig.wall = rig.wall.load() + 2.0; };
    rig.activity.begin(RecognitionActivity::Kind::captions);  // running when the window starts
    rig.pushSettled(50);
    const auto lines = testing::loggedLines(rig.log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "Worship 0:05: slow window, 4.0 s from its audio's end to text: waited 0.00 s; "
              "Korean 2.00 s (engine 0.00: mel 0.00, encoder 0.00, decoder 0.00, setup 0.00; outside it 2.00); "
              "English 2.00 s (engine 0.00: mel 0.00, encoder 0.00, decoder 0.00, setup 0.00; outside it 2.00); "
              "heat nominal; caption recognitions during it 1");
}

TEST(WorshipListener, SlowLineReadsAsTheOperatorExpects) {
    // The decoder figure is decoding less mel, 1.32 - 0.02 = 1.30, and the time outside the engine
    // is seconds less pipeline, 1.90 - 1.85 = 0.05.
    WorshipDecode korean{.seconds = 1.90, .encoding = 0.41, .decoding = 1.32, .pipeline = 1.85, .mel = 0.02,
                         .setup = 0.12};
    WorshipDecode english{.seconds = 1.41, .encoding = 0.0, .decoding = 1.26, .pipeline = 1.38, .mel = 0.02,
                          .setup = 0.12};
    // 724.6 s reads as 12:04; the fraction is dropped, not rounded up.
    EXPECT_EQ(WorshipListener::slowLine(724.6, 3.4, 0.01, korean, english, 0, 0),
              "Worship 12:04: slow window, 3.4 s from its audio's end to text: waited 0.01 s; Korean 1.90 s (engine "
              "1.85: mel 0.02, encoder 0.41, decoder 1.30, setup 0.12; outside it 0.05); English 1.41 s (engine 1.38: "
              "mel 0.02, encoder 0.00, decoder 1.24, setup 0.12; outside it 0.03); heat nominal; caption "
              "recognitions during it 0");
    // The engine time is longer than the whole decode here, so the time outside it stops at 0.00
    // instead of going to -0.50.
    WorshipDecode busy{.seconds = 2, .pipeline = 2.5, .loading = 0.3, .windows = 2, .fallbacks = 1};
    EXPECT_EQ(WorshipListener::slowLine(5, 4, 1, std::nullopt, busy, 2, 3),
              "Worship 0:05: slow window, 4.0 s from its audio's end to text: waited 1.00 s; English 2.00 s (engine "
              "2.50: mel 0.00, encoder 0.00, decoder 0.00, setup 0.00, model loading 0.30, 2 windows, 1 fallback; "
              "outside it 0.00); heat serious; caption recognitions during it 3");
    // Parts with nothing to tell are left out: a single window and a loading time of 0.005 s do
    // not show, while three fallbacks take the plural. The heat value 7 reads as nominal.
    busy.fallbacks = 3;
    busy.windows = 1;
    busy.loading = 0.005;
    EXPECT_EQ(WorshipListener::slowLine(60, 4, 1, busy, std::nullopt, 7, 0),
              "Worship 1:00: slow window, 4.0 s from its audio's end to text: waited 1.00 s; Korean 2.00 s (engine "
              "2.50: mel 0.00, encoder 0.00, decoder 0.00, setup 0.00, 3 fallbacks; outside it 0.00); heat nominal; "
              "caption recognitions during it 0");
}

TEST(WorshipListener, SamplesAreCappedAndNotANumberIsMinusOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN needs a rule of its own because every ordered comparison with it is false, so a plain
    // clamp could let it through.
    EXPECT_EQ(WorshipListener::capped(std::vector<float>{nan, 1.5f, -2.0f, 0.25f, INFINITY}),
              (std::vector<float>{-1.0f, 1.0f, -1.0f, 0.25f, 1.0f}));
}

TEST(WorshipListener, LevelIsTheLoudestFrame) {
    struct Case {
        std::vector<float> samples;
        float db;
    };
    std::vector<float> oneLoud(4'000, 0.0f);
    // Fills exactly the third frame of 800 samples. 0.1 is -20 dB, while an average over all 4,000
    // samples would give about -27 dB.
    for (int i = 1'600; i < 2'400; ++i) oneLoud[i] = 0.1f;
    std::vector<float> shortLast(801, 0.0f);
    // The short frame is averaged over its own length, which gives about -6 dB. Divided by a full
    // 800 samples it would be near -35 dB.
    shortLast[800] = 0.5f;  // a last frame of one sample
    // Empty input and pure silence both give the floor of -140 dB, since the logarithm of zero has
    // no finite value.
    const std::vector<Case> cases = {
        {{}, -140.0f},
        {std::vector<float>(800, 0.0f), -140.0f},
        {std::vector<float>(1'600, 1.0f), 0.0f},
        {oneLoud, -20.0f},
        {shortLast, 20.0f * std::log10(0.5f)},
    };
    for (const auto& c : cases) EXPECT_NEAR(WorshipListener::level(c.samples), c.db, 1e-4f) << c.samples.size();
}

}  // namespace
}  // namespace cantavo
