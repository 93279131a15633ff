#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cantavo {

// What the caption translator made of one line.
struct CaptionResult {
    // Why the standard engine's translation replaced the chosen engine's.
    enum class Fallback {
        stillKorean,  // the chosen engine's caption was still Korean
        llmError,     // the chosen engine failed
    };
    // A second attempt the translator made, and why.
    enum class Retry {
        incomplete,
        contextLeak,
        untranslated,
        borrowed,
        bookName,
        reference,
        verseNumber,
        inventedVerse
    };

    // How long the first pass of a chat model took, and on how much.
    struct Timing {
        int promptCharacters = 0;
        int contextLines = 0;
        int outputCharacters = 0;
        int firstPassMilliseconds = 0;
        // "prompt 812 chars, 4 context lines, output 96 chars, first pass 3120 ms"
        std::string description() const;
        bool operator==(const Timing&) const = default;
    };

    std::optional<std::string> text;  // the caption; none when no usable caption was made
    std::string engine;               // the name of the engine that made it ("T1", "T2", "T3")
    std::optional<Fallback> fallback;
    std::vector<Retry> retries;  // in the order they were made
    std::optional<Timing> timing;
    std::optional<std::string> leakNote;  // what leaked from the context, for a context-leak retry

    // One note per retry, in order: "completeness retry", "context-leak retry" (with ": " and the
    // leak note when there is one), "untranslated-text retry", "borrowed-context retry",
    // "book-name retry", "reference retry", "verse number removed", "invented-verse retry".
    std::vector<std::string> retryNotes() const;

    bool operator==(const CaptionResult&) const = default;
};

}  // namespace cantavo
