#pragma once
#include <memory>

#include "language/FromLanguageCheck.h"
#include "log/DiagnosticLog.h"
#include "pipeline/recognition/RecognitionRun.h"
#include "pipeline/recognition/SpeechAccounting.h"

namespace cantavo {

class LanguageIdentification;
struct DecodeReport;

// The end of each finalized utterance: the one log line that sums it up (its length and speech,
// the decode, the language heard, and what it became), the check of the heard language against
// the run's From setting, and the tally of speech by what it became, per minute and per run.
class UtteranceSummary {
public:
    UtteranceSummary(RecognitionRun& run, DiagnosticLog& log);

    // A new run with its From setting: nothing heard, checked or counted.
    void startRun();
    // The language the last decode heard, for the utterance's log line.
    void heard(std::shared_ptr<LanguageIdentification> identification) { heard_ = std::move(identification); }
    // Writes the utterance's log line with the decode's report, if any, and empties what it filed.
    void write(const DecodeReport* report);
    // At stop: the tallies of the open minute and of the run.
    void finish();

private:
    RecognitionRun& run_;
    DiagnosticLog& log_;
    SpeechAccounting accounting_;
    FromLanguageCheck fromCheck_{SourceLanguage::autoDetect};
    std::shared_ptr<LanguageIdentification> heard_;
};

}  // namespace cantavo
