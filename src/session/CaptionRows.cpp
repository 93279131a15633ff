/*
 * Turns transcript entries into display rows, and rows into text for copying. make() walks the
 * entries, applies the search and passes the matches to row(), which can also be called for one
 * changed entry, so both routes build a row the same way. text() works on finished rows and takes
 * their times from clock(). No state is kept between calls.
 */
#include "session/CaptionRows.h"

#include <cmath>
#include <cstdio>

#include "core/Text.h"

namespace cantavo {
namespace {

CaptionRows::Caption captionOf(const TranscriptSegment::Translation& translation) {
    using K = TranscriptSegment::Translation::Kind;
    using C = CaptionRows::Caption::Kind;
    switch (translation.kind) {
        case K::done: return {C::done, translation.text};
        case K::pending: return {C::pending, {}};
        case K::failed: return {C::failed, {}};
        case K::untranslated: return {C::untranslated, {}};
    }
    return {C::pending, {}};
}

}  // namespace

std::vector<CaptionRows::Row> CaptionRows::make(const std::vector<Transcript::Entry>& entries, const TimeMap& time,
                                                const std::string& query) {
    // Rows are filtered as they are made, so only the rows shown are built.
    const std::string wanted = text::trimmed(query);
    std::optional<text::CaseBlindSearch> search;
    if (!wanted.empty()) search.emplace(wanted);
    std::vector<Row> rows;
    // Without a search each entry gives at most one row, so this size suffices; with one the count
    // is unknown.
    if (!search) rows.reserve(entries.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const auto& entry = entries[position];
        if (const auto* segment = entry.line()) {
            const auto& translation = segment->translation;
            // The translation is searched only when done, because captionOf() drops the text of
            // the other kinds and a hit there would show a row without the words.
            if (search && !search->foundIn(segment->source) &&
                !(translation.isDone() && search->foundIn(translation.text))) {
                continue;
            }
            rows.push_back(row(entry, position, time));
        } else if (const auto* words = entry.interpreter()) {
            if (search && !search->foundIn(words->text)) continue;
            // The index among all entries is passed, not rows.size(), so a search does not change
            // an interpreter row's id.
            rows.push_back(row(entry, position, time));
        }
    }
    return rows;
}

CaptionRows::Row CaptionRows::row(const Transcript::Entry& entry, std::size_t position, const TimeMap& time) {
    if (const auto* segment = entry.line()) {
        return Row{segment->id.text(), segment->source, captionOf(segment->translation), time(segment->start)};
    }
    // Anything that is not a line must hold interpreter words here; the pointer is not checked.
    const auto& words = *entry.interpreter();
    return Row{"interpreter-" + std::to_string(position), std::nullopt, Caption{Caption::Kind::interpreter, words.text},
               time(words.end)};
}

std::string CaptionRows::text(const std::vector<Row>& rows) {
    std::string out;
    for (const auto& row : rows) {
        if (!out.empty()) out += "\n\n";
        out += clock(row.time);
        if (row.source) out.append("\n").append(*row.source);
        if (row.caption.kind == Caption::Kind::done) out.append("\n").append(row.caption.text);
        if (row.caption.kind == Caption::Kind::interpreter) out.append("\nInterpreter: ").append(row.caption.text);
    }
    return out;
}

std::string CaptionRows::clock(double seconds) {
    // Out-of-range values, which a session never produces, show as 00:00:00.
    if (!(seconds > 0) || seconds >= 9.2e18) seconds = 0;
    const long long whole = static_cast<long long>(seconds);
    char text[48];
    // For 3725.9 the whole seconds are 3725: 1 hour, 62 - 60 = 2 minutes and 5 seconds, so
    // "01:02:05".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 - 60 * (whole / 3600),
                  whole % 60);
    return text;
}

}  // namespace cantavo
