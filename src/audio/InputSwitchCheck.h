#pragma once
// Follows a change of the input channel while captions run: logs the change, when the first
// buffer of the new channel arrived, what it sounds like 2 s later, and the first caption line
// after it (or that none came within 30 s).
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "audio/InputChoice.h"
#include "core/MainExecutor.h"
#include "core/Time.h"

namespace cantavo {

class InputSwitchCheck {
public:
    static constexpr double kSoundCheckSeconds = 2;
    static constexpr double kFirstLineSeconds = 30;

    // The probe fed with every captions chunk on the audio thread. Guarded by its own lock.
    class Audio {
    public:
        struct Heard {
            float peak = 0;
            std::int64_t nonZero = 0;
            std::int64_t count = 0;
        };
        // Notes the chunk once the armed change was heard; skips one chunk when told to.
        void add(std::span<const float> chunk);
        void arm(int token);
        void disarm();
        // The first buffer after the change with this token arrived (from the capture thread).
        void heard(int token);
        std::optional<int> armed() const;
        std::optional<int> heardToken() const;
        Heard measured() const;

    private:
        mutable std::mutex lock_;
        std::optional<int> armed_;
        std::optional<int> heardToken_;
        bool skipNext_ = false;
        Heard heard_;
    };

    struct Gauge {
        float db = 0;
        std::string advice;
    };

    // `log` receives each line for the session log.
    InputSwitchCheck(MainExecutor& executor, std::function<void(const std::string&)> log);
    ~InputSwitchCheck();
    InputSwitchCheck(const InputSwitchCheck&) = delete;
    InputSwitchCheck& operator=(const InputSwitchCheck&) = delete;

    Audio audio;
    // The speech level and advice for the 2 s check line; none when unknown.
    std::function<std::optional<Gauge>()> gauge;
    // Captions hear silence because worship listening runs.
    std::function<bool()> captionsPaused;

    // Cancels the checks of an earlier change, arms the probe with a new token, logs the change,
    // schedules the 2 s and 30 s checks and returns the token. Main executor.
    int changed(const std::string& device, int channels, const InputChoice& from, const InputChoice& to,
                float levelBefore, float levelAfter);
    // The first buffer after the change with that token arrived; logs the delay once.
    void bufferHeard(int token, Date at);
    // A caption line arrived; logs the first one after a change once.
    void lineRecognized();
    // Cancels the pending checks and disarms the probe.
    void stop();

private:
    void soundCheck(int token);
    void firstLineCheck(int token);
    void cancelTimers();

    MainExecutor& executor_;
    std::function<void(const std::string&)> log_;
    int lastToken_ = 0;
    std::optional<int> current_;
    std::string toLabel_;
    Date changedAt_{};
    bool bufferLogged_ = false;
    bool awaitingLine_ = false;
    std::optional<MainExecutor::TimerId> soundTimer_;
    std::optional<MainExecutor::TimerId> lineTimer_;
};

}  // namespace cantavo
