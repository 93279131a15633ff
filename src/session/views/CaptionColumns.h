#pragma once
// The main window's live caption area: a toolbar with the line search, the timings line, Copy All
// and Auto scroll, and below it two cards side by side, the spoken text on the left and its
// caption on the right, one row per transcript entry, newest at the bottom. It holds no session
// state: its owner hands it the transcript and tells it what changed.
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "session/CaptionColumnsRules.h"
#include "session/CaptionRows.h"
#include "session/TimingsLine.h"
#include "session/Transcript.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace cantavo {

class CaptionList;

// The pill beside the spoken column's head: a dot and the text, green for "Live", else in the
// accent colour, on a capsule of the same colour.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    explicit StatusPill(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QColor color() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

class CaptionColumns : public QWidget {
    Q_OBJECT
public:
    // The transcript outlives the view; it is read when the view is told of a change.
    explicit CaptionColumns(const Transcript& transcript, QWidget* parent = nullptr);
    ~CaptionColumns() override;

    // The whole transcript anew (a new session).
    void reload();
    // One entry added or changed: only its row is rebuilt and redrawn.
    void entryChanged(Transcript::Change change);
    void setPartialText(const std::string& text);
    void setNames(const std::string& sourceName, const std::string& targetName);
    // From a line's time on the pipeline clock to the time shown; the rows are rebuilt.
    void setTimeMap(CaptionRows::TimeMap time);
    void setWaitingText(const std::string& text);
    void setTimings(const std::optional<TimingsLine>& timings);
    void setStatus(const std::optional<std::string>& status);

    // "Report This Line…": opens the problem report with the prefill.
    std::function<void(const std::string& prefill)> onReport;

    // Parts, for the tests and the window.
    QLineEdit* searchField() const { return search_; }
    QToolButton* clearButton() const { return clear_; }
    QPushButton* copyAllButton() const { return copyAll_; }
    QCheckBox* autoScrollBox() const { return autoScroll_; }
    QLabel* timingsLabel() const { return timings_; }
    QLabel* emptyLabel() const { return empty_; }
    StatusPill* statusPill() const { return pill_; }
    CaptionList* list() const { return list_; }
    QLabel* sourceHeaderLabel() const { return sourceHeader_; }
    QLabel* targetHeaderLabel() const { return targetHeader_; }
    // The menu of a row, as a secondary click opens it (the caller shows or runs it).
    class QMenu* menuFor(std::size_t rowIndex);

    std::string query() const;
    bool autoScroll() const;
    // What Copy All puts on the clipboard.
    std::string copyAllText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Cards;

    QWidget* makeToolbar();
    QWidget* makeCards();
    void queryEdited();
    void autoScrollToggled(bool on);
    void rebuildRows();
    void refresh();
    void follow(captionColumns::FollowCause cause);
    void copy(const std::string& text);
    void placeEmptyLabel();
    bool unfiltered() const;

    const Transcript& transcript_;
    CaptionRows::TimeMap time_ = [](double t) { return t; };
    std::string partial_;
    std::string waiting_;

    QLineEdit* search_ = nullptr;
    QToolButton* clear_ = nullptr;
    QLabel* timings_ = nullptr;
    QPushButton* copyAll_ = nullptr;
    QCheckBox* autoScroll_ = nullptr;
    Cards* cards_ = nullptr;
    QLabel* sourceHeader_ = nullptr;
    QLabel* targetHeader_ = nullptr;
    StatusPill* pill_ = nullptr;
    CaptionList* list_ = nullptr;
    QLabel* empty_ = nullptr;
};

}  // namespace cantavo
