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
class StreamFeedState;

namespace biblequeueview {
class RowsModel;
}

class BibleQueueView final : public QWidget {
    Q_OBJECT
public:
    // Everything given must outlive the panel. `display` is the verse display the picker re-places.
    BibleQueueView(BibleQueueController& controller, Settings& defaults, ProjectorState& displays,
                   BibleVerseDisplay& display, StreamFeedState& streamFeed, QWidget* parent = nullptr);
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
    void scrollNow();
    void refreshLive();
    void applyTones();

    BibleQueueController& controller_;
    BibleQueue& queue_;
    Settings& defaults_;
    ProjectorState& displays_;
    BibleVerseDisplay& display_;
    StreamFeedState& streamFeed_;

    QLineEdit* field_ = nullptr;
    QLabel* note_ = nullptr;
    QListView* queueList_ = nullptr;
    QLabel* queueEmpty_ = nullptr;
    QWidget* queueFill_ = nullptr;
    biblequeueview::RowsModel* queueRows_ = nullptr;
    QLabel* previewKorean_ = nullptr;
    QLabel* previewEnglish_ = nullptr;
    QPushButton* showPicked_ = nullptr;
    QListView* previewList_ = nullptr;
    QLabel* previewEmpty_ = nullptr;
    QWidget* previewFill_ = nullptr;
    biblequeueview::RowsModel* previewRows_ = nullptr;
    QLabel* liveTitle_ = nullptr;
    QLabel* badge_ = nullptr;
    BibleDisplayPicker* picker_ = nullptr;
    QLabel* nothingLive_ = nullptr;
    QLabel* liveReference_ = nullptr;
    QWidget* livePictureBox_ = nullptr;
    BibleVerseView* livePicture_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QPushButton* hide_ = nullptr;
    QVariantAnimation* scrollAnimation_ = nullptr;
    int previewScrollTarget_ = 0;
    bool built_ = false;
    bool scrollPending_ = false;
    bool scrollAnimated_ = false;

    std::vector<Uuid> shownItems_;
    std::optional<Uuid> shownSelection_;
    std::optional<int> shownPreviewVerse_;
    std::size_t shownPreviewCount_ = 0;
    bool previewShown_ = false;
    std::vector<Connection> connections_;
};

}  // namespace cantavo
