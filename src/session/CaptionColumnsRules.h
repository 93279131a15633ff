#pragma once
// The caption columns' rules, apart from their widgets: the texts and tooltips, when the newest
// row is highlighted and the running text shown, what the empty list says, when and how the list
// follows the newest line, the status pill's colour, and each row's menu with what it copies.
#include <optional>
#include <string>
#include <vector>

#include "session/CaptionRows.h"

namespace cantavo::captionColumns {

inline constexpr const char* kSearchPlaceholder = "Search lines";
inline constexpr const char* kClearSearchHelp = "Clear the search";
inline constexpr const char* kCopyAll = "Copy All";
inline constexpr const char* kAutoScroll = "Auto scroll";
inline constexpr const char* kAutoScrollHelp = "Follow the newest line. Turn off to read back; captions keep coming.";
inline constexpr const char* kTimingsHelp =
    "Median of the last 20 lines: how long recognition took after the speaker stopped, and how long "
    "translation took; then the engine that translated the last 5 captions";
inline constexpr const char* kBottomAnchor = "caption-columns-bottom";

// "<source> (original)" and "<target> (translation)".
std::string sourceHeader(const std::string& sourceName);
std::string targetHeader(const std::string& targetName);

// Copy All's tooltip: every line while no search is typed, else the matching lines. The query is
// looked at as typed, spaces and all.
std::string copyAllHelp(const std::string& query);
// Copy All is offered once there is a line.
bool copyAllEnabled(std::size_t entries);

// The newest row is highlighted, and the running text shown below it, only while no search is
// typed (as typed: a query of spaces counts as a search).
bool highlightsNewest(const std::string& query);
bool showsPartial(const std::string& query, const std::string& partialText);

// What the empty list says over the left card: the waiting text without a search, else "No lines
// match “<query>”"; nothing while there are rows or running text.
std::optional<std::string> emptyMessage(bool rowsEmpty, const std::string& partialText, const std::string& query,
                                        const std::string& waitingText);

// The changes after which the list follows the newest line, and whether it moves animated.
enum class FollowCause { entries, lastCaption, partialText, autoScrollOn, query };
struct Follow {
    bool animated = false;
};
// None while Auto scroll is off or a search is typed.
std::optional<Follow> follow(FollowCause cause, bool autoScroll, const std::string& query);

// The status pill is green for "Live", in the accent colour for anything else.
bool pillIsLive(const std::string& text);

// The caption cell's placeholder for a caption that has no text of its own; none for `done` and
// `interpreter`.
std::optional<std::string> placeholder(CaptionRows::Caption::Kind kind);
inline constexpr const char* kInterpreterLabel = "Interpreter";

// A row's menu, in order; a divider lies before the report.
enum class MenuItem { copySpoken, copyCaption, copyBoth, report };
std::vector<MenuItem> menu(const CaptionRows::Row& row);
std::string title(MenuItem item);
// The text an item copies; none for the report.
std::optional<std::string> copyText(const CaptionRows::Row& row, MenuItem item);
// The caption's own text: the caption of a `done` row, the interpreter's words; none otherwise.
std::optional<std::string> captionText(const CaptionRows::Row& row);
// The problem report's opening text about the row.
std::string reportPrefill(const CaptionRows::Row& row);

}  // namespace cantavo::captionColumns
