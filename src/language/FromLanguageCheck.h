#pragma once
#include <deque>
#include <optional>
#include <set>
#include <string>

#include "language/Languages.h"

namespace cantavo {

// Compares the language heard in a run with its From setting. It acts only when From is Korean or
// English: over the speech of the last 120 s, once that holds at least 30 s, another of the two
// languages heard in at least 0.7 of it is reported, once per run.
class FromLanguageCheck {
public:
    static constexpr double kWindow = 120;  // seconds of spans kept
    static constexpr double kMinimumSpeech = 30;
    static constexpr double kShare = 0.7;

    // A heard-language mismatch.
    struct Finding {
        SourceLanguage heard = SourceLanguage::english;
        SourceLanguage from = SourceLanguage::korean;  // the From language in force when it was found
        double share = 0;                              // of the speech, 0 to 1
        double speech = 0;                             // seconds of speech measured
        double span = 0;                               // seconds covered
        bool operator==(const Finding&) const = default;

        // "From mismatch: heard English 85% of 1.5 min (40 s speech), From Korean: <suffix>"; the
        // minutes read "2" once the span is 120 s or more.
        std::string logLine(const std::string& suffix) const;
        // "This sounds like English. From is Korean."
        std::string message() const;
        // "Change From to English"
        std::string buttonTitle() const;
    };

    explicit FromLanguageCheck(SourceLanguage from);

    // One utterance: the heard language code ("ko", "en"; anything else or nothing is unknown), its
    // seconds of speech and the time in seconds of run audio. May give a finding.
    std::optional<Finding> add(const std::optional<std::string>& language, double speech, double at);

    SourceLanguage from() const { return from_; }

private:
    struct Span {
        std::optional<SourceLanguage> heard;
        double speech;
        double at;
    };
    SourceLanguage from_;
    std::deque<Span> spans_;
    std::set<SourceLanguage> reported_;
};

}  // namespace cantavo
