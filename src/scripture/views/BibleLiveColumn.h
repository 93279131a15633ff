#pragma once
// The Bible queue panel's third column, "On display": the badge that tells where the live verse
// is seen, the verse display picker, the live verse's references and a small picture of what the
// verse display shows, and the step (Alt+Left, Alt+Right) and hide (Alt+H) buttons; with no live
// verse, the text that says nothing is on the display. Main thread only.
#include "scripture/views/BiblePanelColumn.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace cantavo {

class BibleDisplayPicker;
class BibleQueue;
class BibleQueueController;
class BibleVerseDisplay;
class BibleVerseView;
class ProjectorState;
class Settings;
class StreamFeedState;

class BibleLiveColumn final : public BiblePanelColumn {
public:
    // Everything given must outlive the column. `display` is the verse display the picker re-places.
    BibleLiveColumn(BibleQueueController& controller, Settings& defaults, ProjectorState& displays,
                    BibleVerseDisplay& display, StreamFeedState& streamFeed, QWidget* parent);

    QLabel* badge() const { return badge_; }
    BibleDisplayPicker* picker() const { return picker_; }
    BibleVerseView* livePicture() const { return livePicture_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QPushButton* hideButton() const { return hide_; }

    // Draws the live verse, its badge, its picture and the controls anew.
    void refresh();
    // The colours of the panel's palette `p`.
    void applyTones(const QPalette& p);

private:
    BibleQueueController& controller_;
    BibleQueue& queue_;
    Settings& defaults_;
    StreamFeedState& streamFeed_;

    QLabel* badge_ = nullptr;
    BibleDisplayPicker* picker_ = nullptr;
    QLabel* nothingLive_ = nullptr;
    QLabel* liveReference_ = nullptr;
    QWidget* livePictureBox_ = nullptr;
    BibleVerseView* livePicture_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QPushButton* hide_ = nullptr;
};

}  // namespace cantavo
