/*
 * Answers what the caption columns show, follow and copy, as functions of their arguments alone,
 * with no state kept between calls. A search counts as active as soon as the query is not empty.
 * The menu, the copied text and the report all go through captionText, so they agree on which rows
 * have a caption of their own.
 */
#include "session/CaptionColumnsRules.h"

#include "uploads/LineReport.h"

namespace cantavo::captionColumns {

using Kind = CaptionRows::Caption::Kind;

std::string sourceHeader(const std::string& sourceName) { return sourceName + " (original)"; }
std::string targetHeader(const std::string& targetName) { return targetName + " (translation)"; }

std::string copyAllHelp(const std::string& query) {
    return query.empty() ? "Copy every line with its caption and time" : "Copy the lines that match the search";
}

bool copyAllEnabled(std::size_t entries) { return entries > 0; }

bool highlightsNewest(const std::string& query) { return query.empty(); }

bool showsPartial(const std::string& query, const std::string& partialText) {
    return query.empty() && !partialText.empty();
}

std::optional<std::string> emptyMessage(bool rowsEmpty, const std::string& partialText, const std::string& query,
                                        const std::string& waitingText) {
    if (!rowsEmpty || !partialText.empty()) return std::nullopt;
    if (query.empty()) return waitingText;
    return "No lines match “" + query + "”";
}

std::optional<Follow> follow(FollowCause cause, bool autoScroll, const std::string& query) {
    // As a search stops all following, the query cause gets past this test only when the search
    // has just been cleared.
    if (!autoScroll || !query.empty()) return std::nullopt;
    switch (cause) {
        case FollowCause::entries:
        case FollowCause::lastCaption:
        case FollowCause::autoScrollOn: return Follow{true};
        case FollowCause::partialText:
        // Moves without animation, unlike a new entry or a changed last caption.
        case FollowCause::query: return Follow{false};
    }
    return std::nullopt;
}

// An exact comparison: "live" or "Live " does not match.
bool pillIsLive(const std::string& text) { return text == "Live"; }

// The counterpart of captionText: for each kind named here, one of the two gives a text and the
// other gives none. A new kind has to be placed in both.
std::optional<std::string> placeholder(Kind kind) {
    switch (kind) {
        case Kind::pending: return "Translating…";
        case Kind::failed: return "No caption (translation failed)";
        case Kind::untranslated: return "Not translated";
        case Kind::done:
        case Kind::interpreter: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> captionText(const CaptionRows::Row& row) {
    // The kind decides, not the text, so a done row with an empty caption still returns a value,
    // the empty string, and keeps its copy item.
    if (row.caption.kind == Kind::done || row.caption.kind == Kind::interpreter) return row.caption.text;
    return std::nullopt;
}

std::vector<MenuItem> menu(const CaptionRows::Row& row) {
    std::vector<MenuItem> items;
    // An untranslated row with a source gets copySpoken, copyBoth and report; a done row without a
    // source gets copyCaption, copyBoth and report.
    if (row.source) items.push_back(MenuItem::copySpoken);
    if (captionText(row)) items.push_back(MenuItem::copyCaption);
    items.push_back(MenuItem::copyBoth);
    items.push_back(MenuItem::report);
    return items;
}

std::string title(MenuItem item) {
    switch (item) {
        case MenuItem::copySpoken: return "Copy Spoken Line";
        case MenuItem::copyCaption: return "Copy Caption";
        case MenuItem::copyBoth: return "Copy Both, with Time";
        case MenuItem::report: return "Report This Line…";
    }
    return {};
}

std::optional<std::string> copyText(const CaptionRows::Row& row, MenuItem item) {
    switch (item) {
        case MenuItem::copySpoken: return row.source;
        case MenuItem::copyCaption: return captionText(row);
        // Passed as a list of one row, so the layout comes from CaptionRows::text and not from
        // here.
        case MenuItem::copyBoth: return CaptionRows::text({row});
        case MenuItem::report: return std::nullopt;
    }
    return std::nullopt;
}

std::string reportPrefill(const CaptionRows::Row& row) {
    // A row without a caption passes on an empty optional, so a placeholder such as "Translating…"
    // does not get into the report as if it were the caption.
    return lineReport(CaptionRows::clock(row.time), row.source, captionText(row));
}

}  // namespace cantavo::captionColumns
