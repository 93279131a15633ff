#pragma once
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace cantavo {

class Transcript;

// One line of a replay transcript: when it lies in the file, what was said, and what became of it.
struct ReplayLine {
    struct Kind {
        enum class Type {
            caption,       // a caption line; no translation when it failed or was still pending
            untranslated,  // shown untranslated
            interpreter,   // the interpreter's words
        };
        Type type = Type::caption;
        std::optional<std::string> translation;
        std::optional<std::string> retry;  // the last retry note of the translation

        static Kind caption(std::optional<std::string> translation, std::optional<std::string> retry = std::nullopt) {
            return {Type::caption, std::move(translation), std::move(retry)};
        }
        static Kind untranslated() { return {Type::untranslated, std::nullopt, std::nullopt}; }
        static Kind interpreter() { return {Type::interpreter, std::nullopt, std::nullopt}; }
        bool operator==(const Kind&) const = default;
    };

    double start = 0;  // seconds in the file
    double end = 0;
    std::string text;  // the spoken text, after corrections
    Kind kind;
    bool operator==(const ReplayLine&) const = default;

    // "HH:MM:SS.t": tenths rounded half away from zero, negative times as 0, hours not wrapped.
    static std::string timestamp(double seconds);
    // The line in the transcript file: "[00:01:02.3] text ⇒ caption" and the like.
    std::string logLine() const;

    // One line per transcript entry, in order, with file times: `offset` (where the replay began
    // in the file) plus the transcript's times, none later than `end` (where the replayed audio
    // ends in the file: the trailing silence that closes the last utterance is not the file's).
    static std::vector<ReplayLine> lines(const Transcript& transcript, double offset,
                                         double end = std::numeric_limits<double>::infinity());
};

}  // namespace cantavo
