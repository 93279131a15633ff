#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/Uuid.h"
#include "language/FromLanguageCheck.h"
#include "language/Languages.h"
#include "language/ScriptureSteps.h"
#include "pipeline/recognition/PipelineDiagnostics.h"

namespace cantavo {

// What the recognition stage (the line assembler) reports, in the order it arose.
namespace RecognitionEvents {

// A caption line to show and, when `translates`, to translate.
struct Line {
    Uuid id;
    std::string text;                                    // after corrections
    std::string recognized;                              // before corrections
    SourceLanguage source = SourceLanguage::autoDetect;  // the line's language
    TargetLanguage target = TargetLanguage::english;     // the language to translate it into
    double start = 0;                                    // seconds of run audio
    double end = 0;
    bool translates = false;
    std::optional<std::int64_t> recognitionMs;
    std::optional<double> speechEnd;  // where the speech before the cut ended
    bool operator==(const Line&) const = default;
};
// A Bible verse heard in a line, with the Bible's own wording.
struct ScriptureLine {
    Uuid id;
    std::string text;                    // the verse in the spoken language
    std::optional<std::string> caption;  // the verse in the caption language
    TargetLanguage target = TargetLanguage::english;
    double start = 0;
    double end = 0;
    std::string engine;  // "Bible Lookup", with the version's name in parentheses when known
    bool operator==(const ScriptureLine&) const = default;
};
// The text to show as the line being spoken; the empty text clears it.
struct Partial {
    std::string text;
    bool operator==(const Partial&) const = default;
};
// Words of the interpreter, noted beside the captions.
struct Interpreter {
    std::string text;
    double end = 0;
    std::optional<TargetLanguage> target;  // the captions' language, for the translator's context
    bool operator==(const Interpreter&) const = default;
};
// A message for the operator's status line.
struct Status {
    std::string text;
    bool operator==(const Status&) const = default;
};
// One closed diagnostics interval.
struct Diagnostics {
    PipelineDiagnostics diagnostics;
    bool operator==(const Diagnostics&) const = default;
};
// A verse named in a line, for the operator's verse queue.
struct VerseNamed {
    ScriptureMention mention;
    bool operator==(const VerseNamed&) const = default;
};
// The language heard does not match the run's From setting.
struct FromMismatch {
    FromLanguageCheck::Finding finding;
    bool operator==(const FromMismatch&) const = default;
};
using Event = std::variant<Partial, Line, Interpreter, Status, Diagnostics, ScriptureLine, VerseNamed, FromMismatch>;

}  // namespace RecognitionEvents

// How one caption was made.
struct TranslationDetail {
    std::string translator;               // the engine that made the caption, or the Bible's label
    int milliseconds = 0;                 // the translation call's time
    std::vector<std::string> retries;     // one note per retry, in order
    std::optional<std::string> fallback;  // why the standard engine's caption was used instead
    bool operator==(const TranslationDetail&) const = default;
};

// What the caption pipeline reports to its event sink, one event at a time and in order.
struct PipelineEvent {
    using Partial = RecognitionEvents::Partial;  // the text of the utterance in progress
    // A new caption line; times are seconds since the session start. A verse line of the Bible
    // lookup has no recognized text and no recognition time.
    struct Line {
        Uuid id;
        std::string text;
        double start = 0;
        double end = 0;
        std::optional<std::string> recognized;  // before corrections
        std::optional<int> recognitionMs;
        bool operator==(const Line&) const = default;
    };
    // The translation of line `id`.
    struct Translated {
        Uuid id;
        std::string caption;
        TranslationDetail detail;
        bool operator==(const Translated&) const = default;
    };
    // Line `id` stays without a translation.
    struct Untranslated {
        Uuid id;
        bool operator==(const Untranslated&) const = default;
    };
    // Translating line `id` failed with an error.
    struct Failed {
        Uuid id;
        bool operator==(const Failed&) const = default;
    };
    // The interpreter's words, shown as such and not translated.
    struct Interpreter {
        std::string text;
        double end = 0;
        bool operator==(const Interpreter&) const = default;
    };
    using Status = RecognitionEvents::Status;
    using Diagnostics = RecognitionEvents::Diagnostics;
    using VerseNamed = RecognitionEvents::VerseNamed;
    using FromMismatch = RecognitionEvents::FromMismatch;

    std::variant<Partial, Line, Translated, Untranslated, Failed, Interpreter, Status, Diagnostics, VerseNamed,
                 FromMismatch>
        value;
    // The run whose audio it came from: the number start() gave when it began that run (0 for
    // what came before the first start).
    std::uint64_t run = 0;
    bool operator==(const PipelineEvent&) const = default;
};

}  // namespace cantavo
