#pragma once
#include <string>
#include <string_view>
#include <variant>

#include "log/DiagnosticLog.h"

namespace cantavo {

// The filter chain of a finalized utterance's text, in order: a script other than English and
// Korean, foreign-script letters, invented dialogue, recognizer noise, a stock phrase over too
// little speech, a text without letters or digits, speaking in tongues. Each step that changes or
// skips the text says so in the log. The answer is the cleaned text to route, or why the
// utterance gives no line.
class TranscriptFilter {
public:
    // A line made only of stock phrases ("감사합니다.", "Thank you") is what a recognizer invents over
    // noise, unless enough speech lies under it: at least this many speech windows (0.38 s)...
    static constexpr int kStockPhraseSpeechWindows = 12;
    // ...and at least this share of the utterance's windows.
    static constexpr double kStockPhraseSpeechShare = 0.33;

    // The cleaned text, to route by the run's spoken language.
    struct Passed {
        std::string text;
        bool operator==(const Passed&) const = default;
    };
    // Why the utterance gives no line: "other script", "noise", "stock phrase", "no letters" or
    // "tongues".
    struct Skipped {
        std::string reason;
        bool operator==(const Skipped&) const = default;
    };
    using Result = std::variant<Passed, Skipped>;

    // The speech under the utterance, in voice-detector windows.
    struct Speech {
        int speechWindows = 0;
        int windows = 0;
    };

    explicit TranscriptFilter(DiagnosticLog& log) : log_(log) {}

    // A non-empty, trimmed text of an utterance.
    Result pass(const std::string& text, Speech speech) const;

    // True when the text flows with Korean syllables that begin with ㄹ, as speaking in tongues does.
    static bool isTongues(std::string_view text);

private:
    DiagnosticLog& log_;
};

}  // namespace cantavo
