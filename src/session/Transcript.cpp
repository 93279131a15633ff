#include "session/Transcript.h"

#include "core/Overloaded.h"

namespace cantavo {

TranscriptSegment* Transcript::firstLine(const Uuid& id) {
    auto found = firstOfId_.find(id);
    if (found == firstOfId_.end()) return nullptr;
    return &std::get<TranscriptSegment>(entries_[found->second].value);
}

void Transcript::apply(const PipelineEvent& event) {
    using E = PipelineEvent;
    std::visit(Overloaded{
                   [this](const E::Line& e) {
                       TranscriptSegment segment{
                           e.id,    e.text, e.recognized, TranscriptSegment::Translation::pending(),
                           e.start, e.end,  std::nullopt};
                       firstOfId_.try_emplace(e.id, entries_.size());
                       entries_.push_back(Entry{std::move(segment)});
                   },
                   [this](const E::Translated& e) {
                       if (auto* segment = firstLine(e.id)) {
                           segment->translation = TranscriptSegment::Translation::done(e.caption);
                           segment->detail = e.detail;
                       }
                   },
                   [this](const E::Untranslated& e) {
                       if (auto* segment = firstLine(e.id))
                           segment->translation = TranscriptSegment::Translation::untranslated();
                   },
                   [this](const E::Failed& e) {
                       if (auto* segment = firstLine(e.id))
                           segment->translation = TranscriptSegment::Translation::failed();
                   },
                   [this](const E::Interpreter& e) {
                       entries_.push_back(Entry{Interpreter{e.text, e.end}});
                   },
                   [](const auto&) {},
               },
               event.value);
}

std::vector<TranscriptSegment> Transcript::lines() const {
    std::vector<TranscriptSegment> out;
    out.reserve(firstOfId_.size());
    for (const auto& entry : entries_) {
        if (const auto* segment = entry.line()) out.push_back(*segment);
    }
    return out;
}

}  // namespace cantavo
