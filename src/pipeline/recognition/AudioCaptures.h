#pragma once
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/Time.h"
#include "log/DiagnosticLog.h"

namespace cantavo {

// The private audio captures of a debugging run: the first 20 s of each run's input and the audio
// of each utterance that held speech but gave no text. Raw speech is private: nothing is written
// unless the assembler was made to save audio (never in a normal run), and what is written goes
// into folders only the user can open, as files only the user can read. A failure is only logged.
class AudioCaptures {
public:
    // `inputFile`: where the first 20 s of input go; `emptyUtterances`: the folder of the empty
    // utterances' files; `date`: the calendar date, for their names.
    AudioCaptures(bool saves, std::filesystem::path inputFile, std::filesystem::path emptyUtterances,
                  std::function<Date()> date, DiagnosticLog& log);

    // A new run fills its own input capture.
    void startRun() { input_.clear(); }
    // A chunk of input as it came, before leveling: kept until the run's first 20 s are, which are
    // then written, once a run.
    void recordInput(std::span<const float> raw);
    // The audio of an utterance that gave no text, with the run's language label and its speech
    // windows (too little speech is not kept).
    void saveEmptyUtterance(std::span<const float> audio, const std::string& language, int speechWindows) const;

private:
    void writeInput();

    const bool saves_;
    const std::filesystem::path inputFile_;
    const std::filesystem::path emptyUtterances_;
    const std::function<Date()> date_;
    DiagnosticLog& log_;
    std::vector<float> input_;
};

}  // namespace cantavo
