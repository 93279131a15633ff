#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/Uuid.h"
#include "pipeline/PipelineEvents.h"

namespace cantavo {

// One caption line of the speaker with its translation state. Its id, texts and times never change
// once it is in a transcript; only `translation` and `detail` do.
struct TranscriptSegment {
    // The translation state of a line.
    struct Translation {
        enum class Kind { done, pending, failed, untranslated };
        Kind kind = Kind::pending;
        std::string text;  // the caption, for `done` only

        static Translation done(std::string caption) { return {Kind::done, std::move(caption)}; }
        static Translation pending() { return {Kind::pending, {}}; }
        static Translation failed() { return {Kind::failed, {}}; }
        static Translation untranslated() { return {Kind::untranslated, {}}; }
        bool isDone() const { return kind == Kind::done; }
        bool operator==(const Translation&) const = default;
    };

    Uuid id;
    std::string source;                     // the line as shown in the spoken language
    std::optional<std::string> recognized;  // the recogniser's text before corrections
    Translation translation;
    double start = 0;  // seconds of audio pushed into the pipeline
    double end = 0;
    std::optional<TranslationDetail> detail;  // set when a caption arrives
};

// The live caption model of a session: every caption line in the order it was recognised, and the
// interpreter's words between them. It changes only by apply(), one pipeline event at a time, on
// the one executor that owns it; readers take a copy. Entries are never removed or reordered.
class Transcript {
public:
    struct Interpreter {
        std::string text;
        double end = 0;  // seconds, when the words ended
    };

    struct Entry {
        std::variant<TranscriptSegment, Interpreter> value;

        const TranscriptSegment* line() const { return std::get_if<TranscriptSegment>(&value); }
        const Interpreter* interpreter() const { return std::get_if<Interpreter>(&value); }
    };

    // What one event did to the entries: the entry it added at the end, or the entry whose
    // translation it changed; its position among all entries.
    struct Change {
        enum class Kind { added, changed };
        Kind kind = Kind::added;
        std::size_t position = 0;
        bool operator==(const Change&) const = default;
    };

    // Applies one event: a line or interpreter event appends an entry; a translation outcome
    // updates the first line with its id (an outcome for no known line is dropped); every other
    // event changes nothing. A later outcome for an id overrides an earlier one. Gives what
    // changed, so that a view redraws only that entry; none when nothing did.
    std::optional<Change> apply(const PipelineEvent& event);

    const std::vector<Entry>& entries() const { return entries_; }
    // The segments of every line entry, in entry order.
    std::vector<TranscriptSegment> lines() const;

private:
    // The first line entry with the id and its position; none when no line has it.
    std::optional<std::size_t> firstLine(const Uuid& id) const;
    TranscriptSegment& segmentAt(std::size_t position);

    std::vector<Entry> entries_;
    // The position of the first line entry of each id, so that outcomes find it at once.
    std::unordered_map<Uuid, std::size_t> firstOfId_;
};

}  // namespace cantavo
