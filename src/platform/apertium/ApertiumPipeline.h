#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/Error.h"
#include "platform/apertium/ApertiumText.h"

namespace cantavo {

// Apertium failed to translate: it is not installed, lacks the language pair, ended, or gave no
// answer in time.
class ApertiumError : public Error {
public:
    using Error::Error;
};

// One Apertium translation pipeline for one direction ("eng-spa"), kept running from line to line
// in its null-flush mode: each line goes in ended by a null character, and its translation comes
// out ended by one. Starting the pipeline costs far more than a line, so it is started on the first
// line and kept until the object goes; a pipeline that ended or hung is started again on the next
// line.
//
// The programs are those of the direction's mode in null-flush form (as apertium-wblank-mode -z
// writes it), each started from its argument list and joined by pipes here, never through a
// shell. (The apertium front-end script reads its input in a way that waits for more than one
// line, so a line would not come back until the next one went in.)
//
// translate() may be called from any thread; calls take turns.
class ApertiumPipeline {
public:
    using Stages = std::vector<std::vector<std::string>>;
    struct Options {
        // The programs to run in place of the direction's mode (for tests); empty: the mode's.
        Stages stages;
        // The longest wait for one line's answer; past it the pipeline is ended.
        std::chrono::milliseconds answerTime{15000};
    };

    explicit ApertiumPipeline(std::string direction);
    ApertiumPipeline(std::string direction, Options options);
    ~ApertiumPipeline();
    ApertiumPipeline(const ApertiumPipeline&) = delete;
    ApertiumPipeline& operator=(const ApertiumPipeline&) = delete;

    const std::string& direction() const { return direction_; }

    // The translation of one line as a caption; English goes in as writtenEnglish() gives it.
    // Throws ApertiumError.
    std::string translate(std::string_view text);
    // Starts the pipeline now rather than on the first line. Throws ApertiumError.
    void start();
    // Whether a pipeline process is running.
    bool running() const;

    // The translation of one line by a pipeline started for it alone (slower: for comparison).
    static std::string translateOnce(const std::string& direction, std::string_view text);
    // Whether this computer's Apertium data has the direction ("eng-spa").
    static bool hasDirection(const std::string& direction);
    // The programs of the direction's mode in null-flush form. Throws ApertiumError.
    static Stages modeStages(const std::string& direction);

private:
    void startLocked();
    void stopLocked();
    std::string exchange(const std::string& request, std::uint64_t serial);

    std::string direction_;
    Options options_;
    mutable std::mutex mutex_;
    std::vector<pid_t> pids_;  // the programs, in order; the first leads their process group
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string errorText_;  // the end of what the pipeline wrote to its error stream
    ApertiumText::Segments segments_;
    std::uint64_t serial_ = 0;
};

}  // namespace cantavo
