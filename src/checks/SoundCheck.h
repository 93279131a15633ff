#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/InputChoice.h"
#include "audio/StreamFormat.h"
#include "checks/FeedbackDetector.h"
#include "checks/SoundAssessment.h"
#include "core/Time.h"

namespace cantavo {

// Measures the sound that reaches the captions during a session or Check Sound.
//
// It is fed twice on the audio path: with every raw buffer of the input device (all channels) for
// per-input peaks, levels and time at full scale; and with every 16 kHz caption chunk for 50 ms
// frame levels, a judgement per minute of audio, mains hum and acoustic feedback. The views and
// watches query it from the main thread.
//
// Every operation holds the object's own lock for its whole run, except the callbacks, which are
// called after it is released, on the thread that fed the audio. Nothing is allocated per chunk in
// the steady state. Non-finite samples count as silence.
class SoundCheck {
public:
    static constexpr int kFrameSamples = 800;         // 50 ms
    static constexpr int kKeptLevels = 200;           // 10 s
    static constexpr int kMinuteFrames = 1'200;       // 60 s of caption audio
    static constexpr int kHumBlockSamples = 8'000;    // 0.5 s
    static constexpr int kKeptHumVotes = 20;          // 10 s
    static constexpr int kAssessedFrames = 40;        // 2 s before the first assessment
    static constexpr double kOverloadMs = 49.999999;  // full-scale time that counts as overloaded

    // One completed minute of caption audio.
    struct Minute {
        SoundAssessment assessment;
        double fullScaleMs = 0;      // at full scale on the listened input in that minute
        double feedbackSeconds = 0;  // of howls completed in that minute
        int index = 0;               // counted from 0 since the last reset
        bool operator==(const Minute&) const = default;
    };

    // What a session's completed minutes add up to.
    struct SessionSummary {
        int minutes = 0;
        std::optional<double> speechDown;  // dB below full scale, positive
        std::optional<double> noiseDown;
        std::optional<double> snrDb;
        std::optional<double> snrLowDb;
        int poorMinutes = 0;
        int fairMinutes = 0;
        int noSignalMinutes = 0;
        int clipMinutes = 0;
        int overloadMinutes = 0;
        int humMinutes = 0;
        std::optional<int> humHz;
        int silentFirstInputMinutes = 0;
        std::optional<std::string> inputFormat;
        int feedbackCount = 0;
        double feedbackSeconds = 0;
        bool operator==(const SessionSummary&) const = default;
    };

    struct InputMeter {
        float peak = 0;  // decaying linear peak
        bool clipped = false;
        bool operator==(const InputMeter&) const = default;
    };

    using MinuteHandler = std::function<void(const Minute&)>;
    using FeedbackHandler = std::function<void(const FeedbackEvent&)>;

    SoundCheck();
    SoundCheck(const SoundCheck&) = delete;
    SoundCheck& operator=(const SoundCheck&) = delete;

    // Clears every measurement for a new session or Check Sound, with a new feedback detector.
    // Keeps the input format, the device name, the listened input and the callbacks.
    void reset();

    // A raw buffer of the input device, all channels. Ignored without channel data or frames; a
    // buffer without a sample rate counts as 48 kHz.
    void addInput(const AudioBuffer& buffer, Date now);
    // A caption chunk after the captions input gain, and the same chunk as it arrived (the feedback
    // detector hears that one; the chunk itself when absent).
    void addCaptionAudio(std::span<const float> chunk, std::optional<std::span<const float>> arrived, Date now);

    // The 90th percentile of the last `frames` frame levels; absent while fewer are kept.
    std::optional<float> recentSpeechDb(int frames) const;
    // Whether any input reached full scale less than 2 s before `now`.
    bool clippedRecently(Date now) const;
    // Seconds at full scale since the last reset on the chosen input (for the mix, the most of any).
    double fullScaleSeconds(InputChoice choice) const;
    // One entry per channel of the last device buffer.
    std::vector<InputMeter> inputMeters(Date now) const;
    // The judgement of the last 10 s; absent before 40 frames (2 s) since the last reset.
    std::optional<SoundAssessment> assessment(Date now) const;
    // The summary of the completed minutes; absent before the first.
    std::optional<SessionSummary> summary() const;
    // The highest linear peak per channel since the last reset.
    std::vector<float> inputMaxPeaks() const;

    InputChoice listened() const;
    void setListened(InputChoice choice);
    // Called for each completed minute and each completed howl, after the lock is released.
    void setOnMinute(MinuteHandler handler);
    void setOnFeedback(FeedbackHandler handler);

    // The device's format code and display name: set and read on the main thread only.
    const std::optional<std::string>& inputFormat() const { return inputFormat_; }
    void setInputFormat(std::optional<std::string> format) { inputFormat_ = std::move(format); }
    const std::optional<std::string>& deviceName() const { return deviceName_; }
    void setDeviceName(std::optional<std::string> name) { deviceName_ = std::move(name); }

    // ---- Texts

    // "float32-2ch-48000", "int24-8ch-44100"; "unknown-2ch" without a stream format.
    static std::string formatName(const std::optional<StreamFormat>& format, int inputChannels);
    // The session-log line of a minute: "Sound: fair · speech -43 dB, noise -65 dB, SNR 22 dB · Quiet: …".
    static std::string logLine(const Minute& minute);
    // "Sound: feedback near 2.5 kHz for 1.6 s, peak -14 dB".
    static std::string feedbackLine(const FeedbackEvent& event);
    // "Sound summary: 42 min measured, speech -24 dB, …".
    static std::string summaryLine(const SessionSummary& summary);
    // "In 1 −3 dBFS, In 2 −41 dBFS"; absent for no peaks.
    static std::optional<std::string> describe(std::span<const float> peaks);

private:
    void feedDetector(std::span<const float> audio, std::vector<FeedbackEvent>& completed);
    void measure(std::span<const float> chunk, std::vector<Minute>& completed);
    void completeFrame();
    void completeMinute(std::vector<Minute>& completed);
    void measureHum();
    std::optional<int> silentInputAnswer() const;
    std::pair<int, double> listenedMinuteFullScale() const;
    std::optional<int> feedbackFrequency() const;

    mutable std::mutex lock_;
    FeedbackDetector feedback_;
    std::int64_t feedbackSamples_ = 0;
    std::optional<FeedbackEvent> lastHowl_;
    std::vector<FeedbackEvent> howls_;
    std::vector<FeedbackEvent> ended_;  // howls the detector just reported; empty between chunks
    double minuteFeedback_ = 0;
    double frameSum_ = 0;  // Σx² of the frame being filled
    int frameCount_ = 0;
    std::vector<float> levels_;
    std::vector<float> minuteLevels_;
    std::vector<float> humBlock_;  // kHumBlockSamples slots; the first humCount_ hold samples
    int humCount_ = 0;
    std::vector<std::optional<int>> humVotes_;
    std::vector<std::optional<int>> minuteHum_;
    // Per input (index = input number − 1), kept for every input seen since the last reset: the last
    // time it reached full scale, and its seconds at full scale since the reset and in this minute
    // (0 = never). Emptied by filling, so the audio thread does not allocate once they are sized.
    std::vector<std::optional<Date>> lastClip_;
    std::vector<double> fullScale_;
    std::vector<double> minuteFullScale_;
    std::vector<float> inputLevels_;
    std::vector<float> inputPeaks_;
    std::vector<float> inputMaxPeaks_;
    int minuteSilentFirst_ = 0;
    int minuteChecks_ = 0;
    std::vector<Minute> minutes_;
    InputChoice listened_ = InputChoice::input(0);
    MinuteHandler onMinute_;
    FeedbackHandler onFeedback_;
    std::vector<float> scratch_;  // for percentiles on the audio thread

    std::optional<std::string> inputFormat_;
    std::optional<std::string> deviceName_;
};

}  // namespace cantavo
