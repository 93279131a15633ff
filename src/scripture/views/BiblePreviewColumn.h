#pragma once
// The Bible queue panel's second column: titled "Preview", or by the selected item's book and
// chapter; the chapter of the selected item, verse by verse, and the button that shows the picked
// verse (Alt+Return). A click on a verse picks it, a double click shows it at once. The preview
// scrolls the picked verse to its middle, animated, when the list is first shown, when the
// selection moves and when another verse is picked. Main thread only.
#include <cstddef>
#include <optional>

#include "core/Uuid.h"
#include "scripture/views/BiblePanelColumn.h"

class QLabel;
class QListView;
class QPushButton;
class QVariantAnimation;

namespace cantavo {

class BibleQueue;
class BibleQueueRowList;

class BiblePreviewColumn final : public BiblePanelColumn {
public:
    // `queue` must outlive the column.
    BiblePreviewColumn(BibleQueue& queue, QWidget* parent);

    QPushButton* showPickedButton() const { return showPicked_; }
    QListView* list() const;
    // The scroll position the preview moves to (at once, or at the end of its short animation).
    int scrollTarget() const { return scrollTarget_; }
    // Ends the scrolling at once.
    void settle();

    // Draws the title, the show button and the chapter anew, and scrolls when the pick moved.
    void refresh();
    // The colours of the panel's palette `p`.
    void applyTones(const QPalette& p);

private:
    void rowClicked(int row, bool twice);
    void scroll(bool animated);
    void scrollNow();

    BibleQueue& queue_;
    QLabel* korean_ = nullptr;
    QLabel* english_ = nullptr;
    QPushButton* showPicked_ = nullptr;
    BibleQueueRowList* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* fill_ = nullptr;
    QVariantAnimation* scrollAnimation_ = nullptr;
    int scrollTarget_ = 0;
    bool scrollPending_ = false;
    bool scrollAnimated_ = false;

    std::optional<Uuid> shownSelection_;
    std::optional<int> shownPreviewVerse_;
    std::size_t shownPreviewCount_ = 0;
    bool previewShown_ = false;
};

}  // namespace cantavo
