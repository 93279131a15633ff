#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/Uuid.h"
#include "language/FromLanguageCheck.h"
#include "language/ScriptureSteps.h"
#include "pipeline/PipelineDiagnostics.h"

namespace cantavo {

// The caption pipeline: what it reports to its owner, one event at a time on the main executor,
// in the order produced.
class PipelineEngine {
public:
    // How one caption was made.
    struct TranslationDetail {
        std::string translator;                // the engine that produced the caption ("T1", ...)
        int milliseconds = 0;                  // wall-clock time of the translation call
        std::vector<std::string> retries;      // one note per retry, in order
        std::optional<std::string> fallback;   // why the standard engine's caption was used instead
        bool operator==(const TranslationDetail&) const = default;
    };

    struct Event {
        // The running text of the utterance being recognised.
        struct Partial {
            std::string text;
        };
        // A finished caption line. Times are seconds of audio pushed into the pipeline. A verse
        // line that the Bible lookup adds has no recognised text and no recognition time.
        struct Line {
            Uuid id;
            std::string text;        // after corrections
            double start = 0;
            double end = 0;
            std::optional<std::string> recognized;  // the recogniser's text before corrections
            std::optional<int> recognitionMs;
        };
        // The caption of the line `id`.
        struct Translated {
            Uuid id;
            std::string caption;
            TranslationDetail detail;
        };
        // The translator gave no usable caption for the line.
        struct Untranslated {
            Uuid id;
        };
        // The translator raised an error for the line.
        struct Failed {
            Uuid id;
        };
        // Words of the live interpreter, shown as heard, with the time they ended.
        struct Interpreter {
            std::string text;
            double end = 0;
        };
        struct Status {
            std::string text;
        };
        struct Diagnostics {
            PipelineDiagnostics diagnostics;
        };
        struct VerseNamed {
            ScriptureMention mention;
        };
        struct FromMismatch {
            FromLanguageCheck::Finding finding;
        };

        std::variant<Partial, Line, Translated, Untranslated, Failed, Interpreter, Status, Diagnostics, VerseNamed,
                     FromMismatch>
            value;
    };
};

}  // namespace cantavo
