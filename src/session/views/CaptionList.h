#pragma once
// The scrolling list of the caption columns: one RowView per row, the running text under them,
// newest at the bottom. Rows keep their ids; only the rows in view are measured and painted, the
// others count with the height they had (or a one-line guess), so that a new line or a translation
// measures and repaints its own row alone.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "session/CaptionRows.h"
#include "session/views/RowView.h"

class QPropertyAnimation;
class QScrollBar;

namespace cantavo {

class CaptionList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 6;     // above the first row and below the last
    static constexpr int kRowSpacing = 2;  // between rows

    explicit CaptionList(QWidget* parent = nullptr);
    ~CaptionList() override;

    // Every row anew (a new search, a new session).
    void setRows(std::vector<CaptionRows::Row> rows);
    // A row added at the end, or the row at `index` changed; with `highlightsNewest`, the last row
    // is drawn highlighted.
    void appendRow(CaptionRows::Row row);
    void replaceRow(std::size_t index, CaptionRows::Row row);
    void setHighlightsNewest(bool on);
    // The running text; empty hides it.
    void setPartialText(const QString& text);

    const std::vector<CaptionRows::Row>& rows() const { return rows_; }
    std::optional<std::size_t> indexOf(const std::string& id) const;
    // Where a row lies in the list's own coordinates, scrolled; invalid when it was never laid out.
    QRect rowRect(std::size_t index) const;
    std::optional<std::size_t> rowAt(QPoint point) const;

    // Moves so that the bottom of the list shows.
    void scrollToBottom(bool animated);
    bool isAtBottom() const;
    // Ends a follow under way where it has got to.
    void stopScrolling();
    QScrollBar* scrollBar() const { return scrollBar_; }

    // The secondary click on a row, at a global position.
    std::function<void(std::size_t index, QPoint global)> onRowMenu;

    // From now on notes the rows painted, in paint order: what a change redraws.
    void watchPainting() {
        watchingPaint_ = true;
        painted_.clear();
    }
    const std::vector<std::size_t>& painted() const { return painted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Row heights with their running sums, so that the row at a height is found in log time.
    class Heights {
    public:
        void reset(std::size_t count, int guess);
        void push(int height);
        void set(std::size_t index, int height);
        int at(std::size_t index) const { return values_[index]; }
        // The sum of the heights of the rows before `index`.
        long long before(std::size_t index) const;
        long long total() const { return before(values_.size()); }
        // The first row whose bottom lies below `offset`; the row count when none.
        std::size_t rowBelow(long long offset) const;
        std::size_t size() const { return values_.size(); }

    private:
        std::vector<int> values_;
        std::vector<long long> tree_;  // Fenwick sums
    };

    int rowWidth() const;
    int guessHeight() const;
    // Measures the row when it is not measured at the current width; true when its height changed.
    bool measure(std::size_t index);
    int rowHeight(std::size_t index) const;  // with the spacing below it
    long long rowTop(std::size_t index) const;
    long long contentHeight() const;
    int partialHeight() const;
    void measureInView();
    void measureFromBottom();
    void updateRange();
    void repaintRow(std::size_t index);
    bool highlighted(std::size_t index) const;

    std::vector<CaptionRows::Row> rows_;
    std::vector<int> measuredAt_;  // the width each row was measured at; 0: a guess
    Heights heights_;
    bool highlightsNewest_ = true;
    QString partial_;
    int partialMeasured_ = 0;
    RowStyle style_;
    QScrollBar* scrollBar_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
    bool pinned_ = true;  // follows the bottom while the content grows
    bool watchingPaint_ = false;
    std::vector<std::size_t> painted_;
};

}  // namespace cantavo
