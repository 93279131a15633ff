#pragma once
// The ear of worship mode: it keeps the last five seconds of the worship audio and, once per step
// of audio, decodes that window in the listening languages (Korean first, then English), handing
// each result on as a HeardWindow. Windows below -60 dB are reported at once without decoding.
// Time is audio time, samples received / 16,000; wall-clock time only measures decodes.
//
// The listener's state lives on its own serial queue ("<id>.worship-listener"): push, received,
// setLanguages, stop and takeStats run there (queue().async / sync). One window is decoded at a
// time, on a decode queue of its own, with the decoder's blocking call; its bookkeeping comes back
// to the listener's queue, so audio keeps arriving while a decode runs.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/SerialQueue.h"
#include "worship/following/HeardWindow.h"
#include "worship/listening/WorshipDecoding.h"

namespace cantavo {

class RecognitionActivity;
class SessionLog;

class WorshipListener {
public:
    static constexpr int kSampleRate = 16'000;
    static constexpr int kWindow = 80'000;
    static constexpr int kLevelFrame = 800;
    static constexpr float kSilence = -60.0f;
    static constexpr double kSlowWindow = 3.0;

    struct Stats {
        struct Window {
            std::vector<std::string> languages;
            double seconds = 0;  // wall-clock time of the window's decode, all languages
            std::optional<WorshipDecode> korean;
            std::optional<WorshipDecode> english;
            bool operator==(const Window&) const = default;
        };
        int decoded = 0;
        int skipped = 0;  // came due while a decode ran and never decoded
        int failed = 0;
        int silent = 0;
        std::optional<std::string> lastError;
        std::vector<Window> windows;
        // Skipped windows by the languages of the decode that was running.
        std::map<std::vector<std::string>, int> skippedIn;
        bool operator==(const Stats&) const = default;
    };

    using Heard = std::function<void(const HeardWindow&)>;

    // What the listener reports to and measures by; the application's own when left empty.
    struct Services {
        SessionLog* log = nullptr;
        RecognitionActivity* activity = nullptr;
        std::function<double()> wallSeconds;  // a monotonic clock, in seconds
        std::function<int()> thermal;         // 0 nominal, 1 fair, 2 serious, 3 critical
    };

    // `step`: seconds of audio between window ends, finite and positive. `heard` is called on the
    // listener's queue.
    WorshipListener(std::shared_ptr<WorshipDecoding> decoder, double step, bool catchUp, Heard heard);
    WorshipListener(std::shared_ptr<WorshipDecoding> decoder, double step, bool catchUp, Heard heard,
                    Services services);
    // Stops, waiting for the decode in flight (which reports nothing).
    ~WorshipListener();
    WorshipListener(const WorshipListener&) = delete;
    WorshipListener& operator=(const WorshipListener&) = delete;

    SerialQueue& queue() { return *queue_; }

    // ---- On queue()
    // One chunk of audio, in order; starts a decode when a window is due.
    void push(std::span<const float> samples);
    int received() const;
    // The languages of the windows that start from now on; only "ko" and "en" count.
    void setLanguages(std::vector<std::string> languages);
    const std::vector<std::string>& languages() const;
    // Ends listening: audio is ignored, no decode starts, a decode in flight reports nothing.
    void stop();
    bool isStopped() const;
    // The enhanced speech engine is exhausted: nothing is decoded or reported any more.
    bool isHalted() const;
    // The statistics since the last call; they start again from nothing.
    Stats takeStats();

    // ---- Off both of the listener's queues
    // Waits until the decode in flight, if any, has finished and its bookkeeping has run.
    void drain();
    // stop() on the queue, then drain().
    void stopAndWait();

    // ---- Pure
    // Every sample clamped to [-1, 1]; a sample that is not a number becomes -1.
    static void capped(std::span<const float> samples, std::vector<float>& into);
    static std::vector<float> capped(std::span<const float> samples);
    // The loudest 800-sample frame's RMS in dB, each frame at least 1e-7 (-140 dB); -140 for none.
    static float level(std::span<const float> samples);
    // The Korean and the English decode of one window, one after the other, Korean first, each
    // timed around its call; a language not listed gives the empty decode. Throws the decoder's
    // errors (a failed Korean decode leaves English untried).
    static std::pair<WorshipDecode, WorshipDecode> decode(const std::vector<float>& samples, WorshipDecoding& decoder,
                                                          const std::vector<std::string>& languages,
                                                          const std::function<double()>& wallSeconds);
    // The session-log line of a window that took more than 3 s from its audio's end to its text.
    static std::string slowLine(double at, double total, double waited, const std::optional<WorshipDecode>& korean,
                                const std::optional<WorshipDecode>& english, int thermal, int captions);

private:
    struct Outcome;
    void startIfDue();
    void decodeWindow(std::vector<float> window, int end, double due);
    void finish(const Outcome& outcome);
    void countSkips(int count);
    double now() const;

    std::shared_ptr<WorshipDecoding> decoder_;
    int stride_;
    bool catchUp_;
    Heard heard_;
    Services services_;
    bool skippedWhileDecoding_ = false;
    std::vector<float> buffer_;
    int received_ = 0;
    int nextEnd_ = kWindow;
    bool decoding_ = false;
    bool halted_ = false;
    bool stopped_ = false;
    Stats stats_;
    std::vector<std::string> decodingIn_;
    std::vector<std::string> languages_{"ko", "en"};
    // Made last, ended first (in the destructor, decodes before the listener's own queue), so
    // that no job outlives the state it touches.
    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<SerialQueue> decodeQueue_;
};

}  // namespace cantavo
