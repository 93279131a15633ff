/*
 * Derives the queue panel's texts and marks from the queue's present state and keeps none of its
 * own, so answers hold only until the queue changes. The selected item is the hinge: without one
 * the title falls back, showing is refused, and a preview row is neither in range nor live.
 */
#include "scripture/BibleQueuePanelRules.h"

#include "scripture/BibleBooks.h"

namespace cantavo::biblepanel {
namespace {

// Books count from 1 and the table from 0, so book 1 reads entry 0; a number outside the table
// gives null, which the title turns into an empty name.
const BibleBooks::Numbered* numbered(int book) {
    const auto& all = BibleBooks::numbered();
    if (book < 1 || book > static_cast<int>(all.size())) return nullptr;
    return &all[static_cast<std::size_t>(book - 1)];
}

}  // namespace

std::optional<Badge> badge(const BibleQueue& queue, bool streamFeedOn) {
    if (!queue.live()) return std::nullopt;
    // Asked before the stream, so a verse seen on both reads LIVE.
    if (queue.liveDisplay()) return Badge{"LIVE", BadgeTone::red};
    if (streamFeedOn) return Badge{"ON THE STREAM ONLY", BadgeTone::orange};
    return Badge{"NO DISPLAY", BadgeTone::orange};
}

PreviewTitle previewTitle(const BibleQueue& queue) {
    const BibleQueue::Item* item = queue.selectedItem();
    if (!item) return {kPreviewTitle, std::nullopt};
    const auto* names = numbered(item->book);
    const std::string chapter = std::to_string(item->chapter);
    return {(names ? names->korean : std::string()) + " " + chapter + "장",
            (names ? names->english : std::string()) + " " + chapter};
}

std::string previewShowLabel(const BibleQueue& queue) {
    if (!queue.previewVerse()) return "Show";
    return "Show verse " + std::to_string(*queue.previewVerse());
}

bool canShowPreviewVerse(const BibleQueue& queue) {
    return queue.selectedItem() != nullptr && queue.previewVerse().has_value();
}

QueueRowMarks queueRowMarks(const BibleQueue& queue, const BibleQueue::Item& item) {
    QueueRowMarks marks;
    const auto& live = queue.live();
    marks.live = live && live->item && *live->item == item.id;
    marks.selected = queue.selected() && *queue.selected() == item.id;
    return marks;
}

std::string queueRowText(const BibleQueue::Item& item) {
    if (item.korean) return *item.korean;
    if (item.english) return *item.english;
    return {};
}

PreviewRowMarks previewRowMarks(const BibleQueue& queue, int verse) {
    PreviewRowMarks marks;
    const BibleQueue::Item* item = queue.selectedItem();
    marks.picked = queue.previewVerse() && *queue.previewVerse() == verse;
    marks.inRange = item && item->verses.contains(verse);
    const auto& live = queue.live();
    // Compared by place, not by item id: with John 3 selected and John 3:17 live, row 17 is marked
    // even when the verse was shown from another item or from none.
    marks.live = live && item && live->book == item->book && live->chapter == item->chapter && live->verse == verse;
    return marks;
}

}  // namespace cantavo::biblepanel
