#pragma once
// The operator's verse panel above the captions, in three columns: the queue of verses the preacher
// named or the operator typed (newest first, each with its Show button), the selected verse's whole
// chapter to pick a verse from, and what is on the verse display, with where it is seen, the
// display choice, a small picture of the screen and the step and hide controls. Alt+Return shows
// the picked verse, Alt+Left and Alt+Right step, Alt+H hides, each while its button is enabled.
// The panel keeps no verse state: it draws the session controller's queue on every change and acts
// only through the queue's operations. The lists draw only the rows in view. Main thread only.
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "core/Signal.h"
#include "core/Uuid.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace cantavo {

class BibleDisplayPicker;
class BibleQueue;
class BibleQueueController;
class BibleVerseDisplay;
class BibleVerseView;
class ProjectorState;
class Settings;
class StreamFeedStatus;

namespace biblequeueview {
class RowsModel;
}

class BibleQueueView final : public QWidget {
    Q_OBJECT
public:
    // Everything given must outlive the panel. `display` is the verse display the picker re-places.
    BibleQueueView(BibleQueueController& controller, Settings& defaults, ProjectorState& displays,
                   BibleVerseDisplay& display, StreamFeedStatus& streamFeed, QWidget* parent = nullptr);
    ~BibleQueueView() override;

    QLineEdit* referenceField() const { return field_; }
    QListView* queueList() const { return queueList_; }
    QListView* previewList() const { return previewList_; }
    QPushButton* showPickedButton() const { return showPicked_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QPushButton* hideButton() const { return hide_; }
    QLabel* badge() const { return badge_; }
    BibleDisplayPicker* picker() const { return picker_; }
    BibleVerseView* livePicture() const { return livePicture_; }
    // The scroll position the preview moves to (at once, or at the end of its short animation).
    int previewScrollTarget() const { return previewScrollTarget_; }
    // Ends the preview's scrolling at once (for pictures and checks).
    void settle();

    // Where a queue row's Show button lies within the row.
    static QRect showButtonRect(const QRect& row, const QFont& font, bool live);

public Q_SLOTS:
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeQueueColumn();
    QWidget* makePreviewColumn();
    QWidget* makeLiveColumn();
    void submit();
    void queueRowClicked(int row, QPoint inRow);
    void previewRowClicked(int row, bool twice);
    void scrollPreview(bool animated);
    void refreshLive();
    void applyTones();

    BibleQueueController& controller_;
    BibleQueue& queue_;
    Settings& defaults_;
    ProjectorState& displays_;
    BibleVerseDisplay& display_;
    StreamFeedStatus& streamFeed_;

    QLineEdit* field_;
    QLabel* note_;
    QListView* queueList_;
    QLabel* queueEmpty_;
    QWidget* queueFill_;
    biblequeueview::RowsModel* queueRows_;
    QLabel* previewKorean_;
    QLabel* previewEnglish_;
    QPushButton* showPicked_;
    QListView* previewList_;
    QLabel* previewEmpty_;
    QWidget* previewFill_;
    biblequeueview::RowsModel* previewRows_;
    QLabel* liveTitle_;
    QLabel* badge_;
    BibleDisplayPicker* picker_;
    QLabel* nothingLive_;
    QLabel* liveReference_;
    QWidget* livePictureBox_;
    BibleVerseView* livePicture_;
    QToolButton* previous_;
    QToolButton* next_;
    QPushButton* hide_;
    QVariantAnimation* scrollAnimation_;
    int previewScrollTarget_ = 0;

    std::vector<Uuid> shownItems_;
    std::optional<Uuid> shownSelection_;
    std::optional<int> shownPreviewVerse_;
    std::size_t shownPreviewCount_ = 0;
    bool previewShown_ = false;
    std::vector<Connection> connections_;
};

}  // namespace cantavo
