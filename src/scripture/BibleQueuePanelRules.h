#pragma once
// What the Bible queue panel says and marks, decided without the toolkit: its fixed texts, the
// badge over the live verse, the preview's title and show control, and how a queue row and a
// preview row are marked.
#include <optional>
#include <string>

#include "scripture/BibleQueue.h"

namespace cantavo::biblepanel {

inline constexpr const char* kQueueTitle = "Bible verses";
inline constexpr const char* kFieldPlaceholder = "Add a verse: 요 3:16, John 3:16";
inline constexpr const char* kFieldHelp =
    "Type a book, chapter and verse the preacher named, when it isn't below. Abbreviations work (요 3:16, 시 23:1, "
    "Ps 23:1).";
inline constexpr const char* kQueueEmpty =
    "Verses the preacher names come here. Nothing is shown to the congregation until you press Show.";
inline constexpr const char* kShowHelp = "Put this verse on the Bible verse display now";
inline constexpr const char* kCheck = "check";
inline constexpr const char* kTyped = " · typed";
inline constexpr const char* kPreviewTitle = "Preview";
inline constexpr const char* kPreviewShowHelp =
    "Put the chosen verse on the Bible verse display (⌥Return). Double-click a verse to show it at once.";
inline constexpr const char* kPreviewEmpty = "Choose a verse on the left to see its chapter here.";
inline constexpr const char* kLiveTitle = "On display";
inline constexpr const char* kNothingLive =
    "Nothing on the display. Show a verse, and it fills the Bible verse display until you hide it.";
inline constexpr const char* kPrevious = "Previous verse";
inline constexpr const char* kPreviousHelp = "The verse before (⌥←)";
inline constexpr const char* kNext = "Next verse";
inline constexpr const char* kNextHelp = "The next verse, on to the chapter's end (⌥→)";
inline constexpr const char* kHide = "Hide verse";
inline constexpr const char* kHideHelp = "Take the verse off the display; the captions are seen again (⌥H)";
inline constexpr const char* kPickerTitle = "Bible verse display";
inline constexpr const char* kPickerHelp =
    "Bible verse display: where a verse is shown, full screen. Automatic: the projector's display, or another "
    "display than this window's.";
inline constexpr const char* kAutomatic = "Automatic";

enum class BadgeTone { red, orange };

struct Badge {
    std::string text;
    BadgeTone tone = BadgeTone::orange;
    bool operator==(const Badge&) const = default;
};

// Where the live verse is seen: "LIVE" (red) while a display shows it, an empty display name
// counting as one; else "ON THE STREAM ONLY" while the stream feed serves; else "NO DISPLAY" (both
// orange). None while no verse is live.
std::optional<Badge> badge(const BibleQueue& queue, bool streamFeedOn);

// The preview's header: "Preview" without a selected item; else the Korean book name with the
// chapter and "장", and the English name with the chapter ("요한복음 3장", "John 3"), a book outside
// the table giving an empty name.
struct PreviewTitle {
    std::string korean;
    std::optional<std::string> english;
    bool operator==(const PreviewTitle&) const = default;
};
PreviewTitle previewTitle(const BibleQueue& queue);

// "Show" while no verse is picked, else "Show verse " and its number; usable with a selected item
// and a picked verse.
std::string previewShowLabel(const BibleQueue& queue);
bool canShowPreviewVerse(const BibleQueue& queue);

// A queue row: its verse line (the Korean text, else the English, else nothing) and its marks.
struct QueueRowMarks {
    bool live = false;      // the live verse was shown from this item
    bool selected = false;  // the selected item
};
QueueRowMarks queueRowMarks(const BibleQueue& queue, const BibleQueue::Item& item);
std::string queueRowText(const BibleQueue::Item& item);

// A preview row of verse `verse`.
struct PreviewRowMarks {
    bool picked = false;   // the verse chosen for showing
    bool inRange = false;  // within the selected item's verses
    bool live = false;     // this verse of the selected item's chapter is on the display
};
PreviewRowMarks previewRowMarks(const BibleQueue& queue, int verse);

}  // namespace cantavo::biblepanel
