/*
 * Applies pipeline events to an append-only list of entries and keeps an index from line id to
 * position beside it. Line events fill both, interpreter events only the list, and translation
 * outcomes go through the index to the one segment they update. Because entries are never moved,
 * indexed positions stay valid.
 */
#include "session/Transcript.h"

#include "core/Overloaded.h"

namespace cantavo {

std::optional<std::size_t> Transcript::firstLine(const Uuid& id) const {
    auto found = firstOfId_.find(id);
    if (found == firstOfId_.end()) return std::nullopt;
    return found->second;
}

TranscriptSegment& Transcript::segmentAt(std::size_t position) {
    // std::get throws if the entry holds interpreter words, so the position must come from
    // firstOfId_, which only line events fill.
    return std::get<TranscriptSegment>(entries_[position].value);
}

std::optional<Transcript::Change> Transcript::apply(const PipelineEvent& event) {
    using E = PipelineEvent;
    using Translation = TranscriptSegment::Translation;
    auto setTranslation = [this](const Uuid& id, Translation translation,
                                 std::optional<TranslationDetail> detail) -> std::optional<Change> {
        auto position = firstLine(id);
        if (!position) return std::nullopt;
        auto& segment = segmentAt(*position);
        segment.translation = std::move(translation);
        // Failed and untranslated outcomes pass no detail, so one set by an earlier caption stays.
        if (detail) segment.detail = std::move(detail);
        return Change{Change::Kind::changed, *position};
    };
    return std::visit(
        Overloaded{
            [this](const E::Line& e) -> std::optional<Change> {
                TranscriptSegment segment{e.id,    e.text, e.recognized, Translation::pending(),
                                          e.start, e.end,  std::nullopt};
                // Must come before the push: the size is then the position the new entry will
                // take, 3 when three entries exist. A repeated id keeps its first position.
                firstOfId_.try_emplace(e.id, entries_.size());
                entries_.push_back(Entry{std::move(segment)});
                return Change{Change::Kind::added, entries_.size() - 1};
            },
            [&](const E::Translated& e) { return setTranslation(e.id, Translation::done(e.caption), e.detail); },
            [&](const E::Untranslated& e) { return setTranslation(e.id, Translation::untranslated(), std::nullopt); },
            [&](const E::Failed& e) { return setTranslation(e.id, Translation::failed(), std::nullopt); },
            [this](const E::Interpreter& e) -> std::optional<Change> {
                entries_.push_back(Entry{Interpreter{e.text, e.end}});
                return Change{Change::Kind::added, entries_.size() - 1};
            },
            [](const auto&) -> std::optional<Change> { return std::nullopt; },
        },
        event.value);
}

std::vector<TranscriptSegment> Transcript::lines() const {
    std::vector<TranscriptSegment> out;
    // Counts distinct ids; lines that repeat an id make the vector grow past this.
    out.reserve(firstOfId_.size());
    for (const auto& entry : entries_) {
        if (const auto* segment = entry.line()) out.push_back(*segment);
    }
    return out;
}

}  // namespace cantavo
