#pragma once
// The operator's verse panel above the captions, in three columns: the queue of verses the preacher
// named or the operator typed (newest first, each with its Show button), the selected verse's whole
// chapter to pick a verse from, and what is on the verse display, with where it is seen, the
// display choice, a small picture of the screen and the step and hide controls. Alt+Return shows
// the picked verse, Alt+Left and Alt+Right step, Alt+H hides, each while its button is enabled.
// The panel keeps no verse state: it draws the session controller's queue on every change and acts
// only through the queue's operations. The lists draw only the rows in view. Main thread only.
#include <QWidget>

#include <vector>

#include "core/Signal.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

namespace cantavo {

class BibleDisplayPicker;
class BibleLiveColumn;
class BiblePreviewColumn;
class BibleQueueColumn;
class BibleQueueController;
class BibleVerseDisplay;
class BibleVerseView;
class ProjectorState;
class Settings;
class StreamFeedState;

class BibleQueueView final : public QWidget {
    Q_OBJECT
public:
    // Everything given must outlive the panel. `display` is the verse display the picker re-places.
    BibleQueueView(BibleQueueController& controller, Settings& defaults, ProjectorState& displays,
                   BibleVerseDisplay& display, StreamFeedState& streamFeed, QWidget* parent = nullptr);
    ~BibleQueueView() override;

    QLineEdit* referenceField() const;
    QListView* queueList() const;
    QListView* previewList() const;
    QPushButton* showPickedButton() const;
    QToolButton* previousButton() const;
    QToolButton* nextButton() const;
    QPushButton* hideButton() const;
    QLabel* badge() const;
    BibleDisplayPicker* picker() const;
    BibleVerseView* livePicture() const;
    // The scroll position the preview moves to (at once, or at the end of its short animation).
    int previewScrollTarget() const;
    // Ends the preview's scrolling at once (for pictures and checks).
    void settle();

    // Where a queue row's Show button lies within the row.
    static QRect showButtonRect(const QRect& row, const QFont& font, bool live);

public Q_SLOTS:
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTones();

    BibleQueueColumn* queueColumn_ = nullptr;
    BiblePreviewColumn* previewColumn_ = nullptr;
    BibleLiveColumn* liveColumn_ = nullptr;
    bool built_ = false;
    std::vector<Connection> connections_;
};

}  // namespace cantavo
