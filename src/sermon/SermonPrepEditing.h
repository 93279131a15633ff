#pragma once
// The sermon prep editor's texts and rules: what it lists under the notes and under the passages
// while the operator types, and the record its Save hands to the controller.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Time.h"

namespace cantavo {

struct PreparedSermon;
struct SermonPrep;

namespace SermonPrepEditing {

inline constexpr std::string_view kTitle = "Sermon Prep";
inline constexpr std::string_view kIntro =
    "Paste what the preacher shared before the service. It is used for this computer's captions only, from "
    "the next line, until you change or clear it.";
inline constexpr std::string_view kNotesTitle = "Sermon note";
inline constexpr std::string_view kNotesSymbol = "note.text";
inline constexpr std::string_view kNotesHint =
    "The notes or outline. The first line is taken as the title. To set a translation, write a line like "
    "“전도자 = the Preacher”.";
inline constexpr std::string_view kScriptureTitle = "Scripture";
inline constexpr std::string_view kScriptureSymbol = "book";
inline constexpr std::string_view kScriptureHint =
    "Copy the passages from your Bible app with their reference, e.g. “미가 6:6-8” and numbered verses. Add "
    "your English Bible's text to show its wording.";
inline constexpr std::string_view kKoreanCaption = "Korean";
inline constexpr std::string_view kEnglishCaption = "English (optional)";
inline constexpr std::string_view kFindingSymbol = "checkmark.circle";
inline constexpr std::string_view kClear = "Clear";
inline constexpr std::string_view kCancel = "Cancel";
inline constexpr std::string_view kSave = "Save";

// The recognizer takes at most this many terms, the language pack's vocabulary first.
inline constexpr std::size_t kRecognitionTerms = 30;

// Under the notes: the title, the terms for recognition (as many as the pack's vocabulary of
// `vocabularySize` terms leaves room for) and the term translations; each line only when it has
// something to say.
std::vector<std::string> noteFindings(const PreparedSermon& prepared, std::size_t vocabularySize);
// Under the passages: the passages and the number of verses, and how many of them have English;
// nothing without verses.
std::vector<std::string> scriptureFindings(const PreparedSermon& prepared);
// The record Save stores: the draft's texts as typed, stamped with `now` and the active group
// unless the draft is blank, which clears the stored prep (no time, no group).
SermonPrep saved(const SermonPrep& draft, Date now, const std::optional<std::string>& activeGroup);

}  // namespace SermonPrepEditing
}  // namespace cantavo
