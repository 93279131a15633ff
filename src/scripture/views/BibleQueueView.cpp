#include "scripture/views/BibleQueueView.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "core/Settings.h"
#include "display/ProjectorSettings.h"
#include "display/StreamFeedState.h"
#include "scripture/BibleQueue.h"
#include "scripture/BibleQueueController.h"
#include "scripture/BibleQueuePanelRules.h"
#include "scripture/BibleVerseContent.h"
#include "scripture/views/BibleDisplayPicker.h"
#include "scripture/views/BibleVerseDisplay.h"
#include "scripture/views/BibleVerseView.h"

namespace cantavo {
namespace biblequeueview {

// Rows counted by a function; the delegates draw them from the queue.
class RowsModel final : public QAbstractListModel {
public:
    explicit RowsModel(std::function<int()> count, QObject* parent)
        : QAbstractListModel(parent), count_(std::move(count)) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_(); }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    void reset() {
        beginResetModel();
        endResetModel();
    }
    void redraw() {
        if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }

private:
    std::function<int()> count_;
};

}  // namespace biblequeueview

namespace {

using biblequeueview::RowsModel;

enum class Text { body, callout, caption, caption2, headline };

QFont fontOf(const QFont& base, Text style, bool semibold = false) {
    QFont f = base;
    const qreal body = f.pointSizeF() > 0 ? f.pointSizeF() : 10;
    switch (style) {
        case Text::body: break;
        case Text::callout: f.setPointSizeF(body * 0.92); break;
        case Text::caption: f.setPointSizeF(body * 0.85); break;
        case Text::caption2: f.setPointSizeF(body * 0.8); break;
        case Text::headline: f.setBold(true); break;
    }
    if (semibold) f.setWeight(QFont::DemiBold);
    return f;
}

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }
QColor red(const QPalette& p) { return isDark(p) ? QColor(255, 69, 58) : QColor(215, 0, 21); }
QColor orange(const QPalette& p) { return isDark(p) ? QColor(255, 159, 10) : QColor(200, 100, 0); }
QColor faded(const QPalette& p, double alpha) {
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}
QColor secondary(const QPalette& p) { return faded(p, 0.6); }
QColor tertiary(const QPalette& p) { return faded(p, 0.4); }
QColor accent(const QPalette& p, double alpha = 1) {
    QColor c = p.color(QPalette::Highlight);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QString q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The labels stand on the panel's control background, whose text role is Text: both roles get the
// tone, so that the label reads in it whichever it draws with.
void setTone(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
    }
    label.setPalette(palette);
}

QLabel* label(QWidget* parent, const QString& text, const char* name, Text style, bool wraps = false) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wraps);
    l->setFont(fontOf(parent->font(), style));
    l->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return l;
}

// Symbols drawn on a 24 × 24 grid: "book", "play.rectangle", "chevron.left", "chevron.right",
// "eye.slash".
QIcon symbol(const char* name, const QColor& color, int size = 16) {
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 24.0, size / 24.0);
        QPen pen(color, 1.9);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const std::string_view which(name);
        QPainterPath path;
        if (which == "book") {
            path.moveTo(12, 6.5);
            path.cubicTo(9.5, 5, 6, 4.8, 3, 5.5);
            path.lineTo(3, 18.5);
            path.cubicTo(6, 17.8, 9.5, 18, 12, 19.5);
            path.cubicTo(14.5, 18, 18, 17.8, 21, 18.5);
            path.lineTo(21, 5.5);
            path.cubicTo(18, 4.8, 14.5, 5, 12, 6.5);
            path.lineTo(12, 19.5);
        } else if (which == "play.rectangle") {
            path.addRoundedRect(QRectF(2.5, 4.5, 19, 15), 3, 3);
            path.moveTo(10, 8.8);
            path.lineTo(15, 12);
            path.lineTo(10, 15.2);
            path.closeSubpath();
        } else if (which == "chevron.left") {
            path.moveTo(15, 5);
            path.lineTo(8, 12);
            path.lineTo(15, 19);
        } else if (which == "chevron.right") {
            path.moveTo(9, 5);
            path.lineTo(16, 12);
            path.lineTo(9, 19);
        } else if (which == "eye.slash") {
            path.moveTo(2.5, 12);
            path.cubicTo(5.5, 6.5, 18.5, 6.5, 21.5, 12);
            path.cubicTo(18.5, 17.5, 5.5, 17.5, 2.5, 12);
            path.addEllipse(QPointF(12, 12), 3, 3);
            path.moveTo(4, 4);
            path.lineTo(20, 20);
        }
        p.drawPath(path);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The item's time of day with seconds, in the user's way of writing times.
QString timeOfDay(Date date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains('s')) format.replace("mm", "mm:ss");
    return locale.toString(QDateTime::fromMSecsSinceEpoch(ms).time(), format);
}

// A list that reports a click or a double click on a row with where in the row it fell, and
// keeps no selection of its own: what is selected is the queue's.
class RowList final : public QListView {
public:
    std::function<void(int row, QPoint inRow, bool twice)> clicked;

    explicit RowList(QWidget* parent) : QListView(parent) {
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setResizeMode(QListView::Adjust);
        setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { pressed_ = indexAt(event->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && index.isValid() && index == pressed_ && clicked)
            clicked(index.row(), event->position().toPoint() - visualRect(index).topLeft(), false);
        pressed_ = QPersistentModelIndex();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && index.isValid() && clicked)
            clicked(index.row(), event->position().toPoint() - visualRect(index).topLeft(), true);
    }
    void mouseMoveEvent(QMouseEvent*) override {}

private:
    QPersistentModelIndex pressed_;
};

// One line of text, cut with an ellipsis to whatever width it is given.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(1, width()))); }
    QString full_;
};

constexpr int kQueueRowGap = 4;    // the queue's rows stand 4 apart
constexpr int kPreviewRowGap = 2;  // the preview's 2

void paintRoundedFill(QPainter& p, const QRectF& rect, qreal radius, const QColor& color) {
    if (color.alpha() == 0) return;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(rect, radius, radius);
}

// One queued item: reference, English reference and "check"; the verse text; the time and
// " · typed"; and the Show (or Live) button at the trailing edge.
class QueueRowDelegate final : public QStyledItemDelegate {
public:
    QueueRowDelegate(const BibleQueue& queue, QWidget* view) : QStyledItemDelegate(view), queue_(queue), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const QFont base = view_->font();
        const int lines = QFontMetrics(fontOf(base, Text::callout, true)).height() +
                          QFontMetrics(fontOf(base, Text::caption)).height() +
                          QFontMetrics(fontOf(base, Text::caption2)).height() + 2;
        return {100, std::max(lines, buttonHeight(base)) + 8 + kQueueRowGap};
    }

    static int buttonHeight(const QFont& base) { return QFontMetrics(fontOf(base, Text::caption, true)).height() + 8; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& items = queue_.items();
        if (index.row() >= static_cast<int>(items.size())) return;
        const auto& item = items[static_cast<std::size_t>(index.row())];
        const auto marks = biblepanel::queueRowMarks(queue_, item);
        const QPalette& palette = view_->palette();
        const QFont base = view_->font();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect.adjusted(0, 0, 0, -kQueueRowGap);
        paintRoundedFill(*p, row, 6, marks.selected ? accent(palette, 0.15) : QColor(Qt::transparent));

        const QRect button = BibleQueueView::showButtonRect(row, base, marks.live);
        const QRect text = row.adjusted(6, 4, 0, -4).adjusted(0, 0, -(row.right() - button.left() + 6), 0);
        // The three lines, centred together beside the button.
        const QFont referenceFont = fontOf(base, Text::callout, true);
        const QFont captionFont = fontOf(base, Text::caption);
        const QFont caption2Font = fontOf(base, Text::caption2);
        const int h1 = QFontMetrics(referenceFont).height(), h2 = QFontMetrics(captionFont).height(),
                  h3 = QFontMetrics(caption2Font).height();
        int y = text.top() + std::max(0, (text.height() - (h1 + h2 + h3 + 2)) / 2);

        // First line: the pieces one after the other, cut at the row's edge.
        int x = text.left();
        auto piece = [&](const QString& s, const QFont& font, const QColor& color) {
            if (x >= text.right()) return;
            p->setFont(font);
            p->setPen(color);
            const QFontMetrics m(font);
            const QString shown = m.elidedText(s, Qt::ElideRight, text.right() - x);
            const int baseline = y + QFontMetrics(referenceFont).ascent();
            p->drawText(QPoint(x, baseline), shown);
            x += m.horizontalAdvance(shown) + 4;
        };
        piece(q(item.reference()), referenceFont, palette.color(QPalette::WindowText));
        piece(q(item.englishReference()), captionFont, secondary(palette));
        if (item.check) piece(biblepanel::kCheck, caption2Font, orange(palette));
        y += h1 + 1;

        p->setFont(captionFont);
        p->setPen(secondary(palette));
        const QString verse =
            QFontMetrics(captionFont)
                .elidedText(q(biblepanel::queueRowText(item)).simplified(), Qt::ElideRight, text.width());
        p->drawText(QRect(text.left(), y, text.width(), h2), Qt::AlignLeft | Qt::AlignVCenter, verse);
        y += h2 + 1;

        p->setFont(caption2Font);
        p->setPen(tertiary(palette));
        const QString when =
            timeOfDay(item.time) + (item.origin == BibleQueue::Origin::typed ? QString(biblepanel::kTyped) : "");
        p->drawText(QRect(text.left(), y, text.width(), h3), Qt::AlignLeft | Qt::AlignVCenter, when);

        // The bordered, prominent button: red while this item is live.
        paintRoundedFill(*p, button, 5, marks.live ? red(palette) : accent(palette));
        p->setFont(fontOf(base, Text::caption, true));
        p->setPen(Qt::white);
        p->drawText(button, Qt::AlignCenter, marks.live ? "Live" : "Show");
        p->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const auto& items = queue_.items();
        if (event && index.row() < static_cast<int>(items.size())) {
            const bool live = biblepanel::queueRowMarks(queue_, items[static_cast<std::size_t>(index.row())]).live;
            const QRect row = option.rect.adjusted(0, 0, 0, -kQueueRowGap);
            if (BibleQueueView::showButtonRect(row, view_->font(), live).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), biblepanel::kShowHelp, view);
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }

private:
    const BibleQueue& queue_;
    QWidget* view_;
};

// One verse of the previewed chapter: its number (red while on the display), its Korean text and
// its English text, each at most two lines.
class PreviewRowDelegate final : public QStyledItemDelegate {
public:
    PreviewRowDelegate(const BibleQueue& queue, QListView* view)
        : QStyledItemDelegate(view), queue_(queue), view_(view) {}

    static constexpr int kNumberWidth = 28;
    static constexpr int kSpacing = 8;

    int textWidth() const { return std::max(40, view_->viewport()->width() - 12 - kNumberWidth - kSpacing); }

    // The first two wrapped lines of a text, laid out as they are drawn: a line's height is that
    // of the tallest font in it, so Korean set in a fallback font takes the room it needs.
    static QTextLayout* twoLines(QTextLayout& layout, int width) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (int n = 0; n < 2; ++n) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return &layout;
    }
    static int twoLinesHeight(const QFont& font, int width, const QString& text) {
        QTextLayout layout(text, font);
        return static_cast<int>(std::ceil(twoLines(layout, width)->boundingRect().height()));
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto& preview = queue_.preview();
        if (index.row() >= static_cast<int>(preview.size())) return {};
        const auto& verse = preview[static_cast<std::size_t>(index.row())];
        const QFont base = view_->font();
        int height = 0;
        if (verse.korean) height += twoLinesHeight(fontOf(base, Text::callout), textWidth(), q(*verse.korean)) + 1;
        if (verse.english) height += twoLinesHeight(fontOf(base, Text::caption), textWidth(), q(*verse.english)) + 1;
        height = std::max(height, QFontMetrics(fontOf(base, Text::callout, true)).height());
        return {100, height + 6 + kPreviewRowGap};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& preview = queue_.preview();
        if (index.row() >= static_cast<int>(preview.size())) return;
        const auto& verse = preview[static_cast<std::size_t>(index.row())];
        const auto marks = biblepanel::previewRowMarks(queue_, verse.verse);
        const QPalette& palette = view_->palette();
        const QFont base = view_->font();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect.adjusted(0, 0, 0, -kPreviewRowGap);
        const QColor fill = marks.picked    ? accent(palette, 0.25)
                            : marks.inRange ? accent(palette, 0.08)
                                            : QColor(Qt::transparent);
        paintRoundedFill(*p, row, 5, fill);
        if (marks.live) p->fillRect(QRect(row.left(), row.top(), 3, row.height()), red(palette));

        const QRect inner = row.adjusted(6, 3, -6, -3);
        const QFont number = fontOf(base, Text::callout, true);
        p->setFont(number);
        p->setPen(marks.live ? red(palette) : secondary(palette));
        p->drawText(QRect(inner.left(), inner.top(), kNumberWidth, QFontMetrics(number).height()),
                    Qt::AlignRight | Qt::AlignTop, QString::number(verse.verse));

        int y = inner.top();
        const int x = inner.left() + kNumberWidth + kSpacing;
        const int width = std::max(10, inner.right() - x);
        auto lines = [&](const std::string& text, const QFont& font, const QColor& color) {
            QTextLayout layout(q(text), font);
            twoLines(layout, width);
            p->setPen(color);
            layout.draw(p, QPointF(x, y));
            y += static_cast<int>(std::ceil(layout.boundingRect().height())) + 1;
        };
        if (verse.korean) lines(*verse.korean, fontOf(base, Text::callout), palette.color(QPalette::WindowText));
        if (verse.english) lines(*verse.english, fontOf(base, Text::caption), secondary(palette));
        p->restore();
    }

private:
    const BibleQueue& queue_;
    QListView* view_;
};

// The small picture of the verse display: 16:9, as wide as the column allows and at most 150 high,
// with rounded corners.
class PictureBox final : public QWidget {
public:
    explicit PictureBox(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setPicture(QWidget* picture) { picture_ = picture; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return std::min(150, width * 9 / 16); }
    QSize sizeHint() const override { return {266, 150}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (!picture_) return;
        int height = std::min(this->height(), 150);
        int width = height * 16 / 9;
        if (width > this->width()) {
            width = this->width();
            height = width * 9 / 16;
        }
        picture_->setGeometry(0, 0, width, height);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width, height), 4, 4);
        picture_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    QWidget* picture_ = nullptr;
};

// A column of the panel: at its ideal width when there is room, between its minimum and maximum.
class Column final : public QWidget {
public:
    Column(QWidget* parent, int ideal) : QWidget(parent), ideal_(ideal) {}
    QSize sizeHint() const override {
        return {ideal_ > 0 ? ideal_ : QWidget::sizeHint().width(), QWidget::sizeHint().height()};
    }

private:
    int ideal_;
};

QWidget* column(QWidget* parent, int minimum, int ideal, int maximum, QVBoxLayout*& layout) {
    auto* w = new Column(parent, ideal);
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    w->setMinimumWidth(minimum);
    if (maximum > 0) w->setMaximumWidth(maximum);
    return w;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A key that works its button while the button is enabled, clicking it at once (a button's own
// shortcut clicks it a moment later, after showing it pressed).
void bindKey(QAbstractButton* button, const QKeySequence& keys) {
    auto* shortcut = new QShortcut(keys, button);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled() && button->isVisible()) button->click();
    });
}

QHBoxLayout* header() {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

}  // namespace

QRect BibleQueueView::showButtonRect(const QRect& row, const QFont& font, bool live) {
    const QFont buttonFont = fontOf(font, Text::caption, true);
    const QFontMetrics m(buttonFont);
    const int width = std::max(m.horizontalAdvance("Show"), m.horizontalAdvance("Live")) + 18;
    const int height = QueueRowDelegate::buttonHeight(font);
    (void)live;
    return {row.right() - 6 - width + 1, row.top() + (row.height() - height) / 2, width, height};
}

BibleQueueView::BibleQueueView(BibleQueueController& controller, Settings& defaults, ProjectorState& displays,
                               BibleVerseDisplay& display, StreamFeedState& streamFeed, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      queue_(controller.bibleQueue()),
      defaults_(defaults),
      displays_(displays),
      display_(display),
      streamFeed_(streamFeed) {
    setObjectName("bibleQueue");
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* queueColumn = makeQueueColumn();
    auto* previewColumn = makePreviewColumn();
    auto* liveColumn = makeLiveColumn();
    row->addWidget(queueColumn, 0);
    row->addWidget(divider(this));
    row->addWidget(previewColumn, 1);
    row->addWidget(divider(this));
    row->addWidget(liveColumn, 0);

    scrollAnimation_ = new QVariantAnimation(this);
    scrollAnimation_->setDuration(200);
    scrollAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { previewList_->verticalScrollBar()->setValue(value.toInt()); });

    built_ = true;
    connections_.push_back(queue_.changed.connect([this] { refresh(); }));
    connections_.push_back(controller_.observe([this] { refreshLive(); }));
    connections_.push_back(streamFeed_.changed.connect([this] { refreshLive(); }));
    connections_.push_back(defaults_.observe(projectorKeys::kText, [this] { refreshLive(); }));
    connections_.push_back(defaults_.observe(projectorKeys::kBackground, [this] { refreshLive(); }));
    applyTones();
    refresh();
}

BibleQueueView::~BibleQueueView() = default;

QWidget* BibleQueueView::makeQueueColumn() {
    QVBoxLayout* layout = nullptr;
    QWidget* w = column(this, 230, 300, 340, layout);
    w->setObjectName("queueColumn");
    auto* top = header();
    auto* icon = new QLabel(w);
    icon->setObjectName("queueSymbol");
    top->addWidget(icon);
    top->addWidget(label(w, biblepanel::kQueueTitle, "queueTitle", Text::headline));
    top->addStretch(1);
    layout->addLayout(top);

    field_ = new QLineEdit(w);
    field_->setObjectName("referenceField");
    field_->setPlaceholderText(biblepanel::kFieldPlaceholder);
    field_->setToolTip(biblepanel::kFieldHelp);
    field_->setClearButtonEnabled(false);
    field_->setFont(fontOf(font(), Text::callout));
    connect(field_, &QLineEdit::returnPressed, this, &BibleQueueView::submit);
    layout->addWidget(field_);

    note_ = label(w, {}, "note", Text::caption, true);
    note_->setMaximumHeight(2 * QFontMetrics(note_->font()).lineSpacing() + 2);
    layout->addWidget(note_);

    auto* list = new RowList(w);
    list->setObjectName("queueList");
    queueRows_ = new RowsModel([this] { return static_cast<int>(queue_.items().size()); }, list);
    list->setModel(queueRows_);
    list->setItemDelegate(new QueueRowDelegate(queue_, list));
    list->setUniformItemSizes(true);
    list->clicked = [this](int r, QPoint inRow, bool) { queueRowClicked(r, inRow); };
    queueList_ = list;
    layout->addWidget(list, 1);

    queueEmpty_ = label(w, biblepanel::kQueueEmpty, "queueEmpty", Text::caption, true);
    layout->addWidget(queueEmpty_);
    queueFill_ = new QWidget(w);
    queueFill_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(queueFill_, 1);
    return w;
}

QWidget* BibleQueueView::makePreviewColumn() {
    QVBoxLayout* layout = nullptr;
    QWidget* w = column(this, 240, 0, 0, layout);
    w->setObjectName("previewColumn");
    auto* top = header();
    previewKorean_ = label(w, biblepanel::kPreviewTitle, "previewTitle", Text::headline);
    previewEnglish_ = label(w, {}, "previewEnglish", Text::body);
    top->addWidget(previewKorean_);
    top->addWidget(previewEnglish_);
    top->addStretch(1);
    showPicked_ = new QPushButton(w);
    showPicked_->setObjectName("showPicked");
    showPicked_->setToolTip(biblepanel::kPreviewShowHelp);
    bindKey(showPicked_, QKeySequence(Qt::ALT | Qt::Key_Return));
    bindKey(showPicked_, QKeySequence(Qt::ALT | Qt::Key_Enter));
    showPicked_->setFont(fontOf(font(), Text::caption, true));
    connect(showPicked_, &QPushButton::clicked, this, [this] { queue_.showPreviewVerse(); });
    top->addWidget(showPicked_);
    layout->addLayout(top);

    auto* list = new RowList(w);
    list->setObjectName("previewList");
    previewRows_ = new RowsModel([this] { return static_cast<int>(queue_.preview().size()); }, list);
    list->setModel(previewRows_);
    list->setItemDelegate(new PreviewRowDelegate(queue_, list));
    list->clicked = [this](int r, QPoint, bool twice) { previewRowClicked(r, twice); };
    previewList_ = list;
    layout->addWidget(list, 1);

    previewEmpty_ = label(w, biblepanel::kPreviewEmpty, "previewEmpty", Text::caption, true);
    layout->addWidget(previewEmpty_);
    previewFill_ = new QWidget(w);
    previewFill_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(previewFill_, 1);
    return w;
}

QWidget* BibleQueueView::makeLiveColumn() {
    QVBoxLayout* layout = nullptr;
    QWidget* w = column(this, 230, 290, 330, layout);
    w->setObjectName("liveColumn");
    auto* top = header();
    liveTitle_ = label(w, biblepanel::kLiveTitle, "liveTitle", Text::headline);
    top->addWidget(liveTitle_);
    badge_ = new QLabel(w);
    badge_->setObjectName("badge");
    badge_->setTextFormat(Qt::PlainText);
    QFont badgeFont = fontOf(font(), Text::caption2);
    badgeFont.setBold(true);
    badge_->setFont(badgeFont);
    top->addWidget(badge_);
    top->addStretch(1);
    picker_ = new BibleDisplayPicker(
        defaults_, displays_, [this] { display_.place(); }, w);
    picker_->setFont(fontOf(font(), Text::caption));
    top->addWidget(picker_);
    layout->addLayout(top);

    nothingLive_ = label(w, biblepanel::kNothingLive, "nothingLive", Text::caption, true);
    layout->addWidget(nothingLive_);
    auto* reference = new ElidedLabel(w);
    reference->setObjectName("liveReference");
    reference->setFont(fontOf(font(), Text::callout, true));
    liveReference_ = reference;
    layout->addWidget(liveReference_);
    auto* box = new PictureBox(w);
    box->setObjectName("livePicture");
    livePicture_ = new BibleVerseView(box);
    livePicture_->setPadding(8);
    box->setPicture(livePicture_);
    livePictureBox_ = box;
    layout->addWidget(box);
    layout->addStretch(1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    previous_ = new QToolButton(w);
    previous_->setObjectName("previousVerse");
    previous_->setAccessibleName(biblepanel::kPrevious);
    previous_->setToolTip(biblepanel::kPreviousHelp);
    bindKey(previous_, QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(previous_, &QToolButton::clicked, this, [this] { queue_.step(-1); });
    next_ = new QToolButton(w);
    next_->setObjectName("nextVerse");
    next_->setAccessibleName(biblepanel::kNext);
    next_->setToolTip(biblepanel::kNextHelp);
    bindKey(next_, QKeySequence(Qt::ALT | Qt::Key_Right));
    connect(next_, &QToolButton::clicked, this, [this] { queue_.step(+1); });
    hide_ = new QPushButton(biblepanel::kHide, w);
    hide_->setObjectName("hideVerse");
    hide_->setToolTip(biblepanel::kHideHelp);
    bindKey(hide_, QKeySequence(Qt::ALT | Qt::Key_H));
    hide_->setFont(fontOf(font(), Text::caption));
    connect(hide_, &QPushButton::clicked, this, [this] { queue_.hide(); });
    controls->addWidget(previous_);
    controls->addWidget(next_);
    controls->addStretch(1);
    controls->addWidget(hide_);
    layout->addLayout(controls);
    return w;
}

void BibleQueueView::applyTones() {
    const QPalette& p = palette();
    if (auto* icon = findChild<QLabel*>("queueSymbol"))
        icon->setPixmap(symbol("book", p.color(QPalette::WindowText)).pixmap(16, 16));
    setTone(*note_, orange(p));
    setTone(*queueEmpty_, secondary(p));
    setTone(*previewEnglish_, secondary(p));
    setTone(*previewEmpty_, secondary(p));
    setTone(*nothingLive_, secondary(p));
    showPicked_->setIcon(symbol("play.rectangle", Qt::white, 14));
    previous_->setIcon(symbol("chevron.left", p.color(QPalette::ButtonText), 14));
    next_->setIcon(symbol("chevron.right", p.color(QPalette::ButtonText), 14));
    hide_->setIcon(symbol("eye.slash", p.color(QPalette::ButtonText), 14));
    // The show control is the prominent one: filled with the accent colour.
    showPicked_->setStyleSheet(
        QString("QPushButton { background: %1; color: white; border-radius: 5px; padding: 3px 8px; }"
                "QPushButton:disabled { background: %2; color: %3; }")
            .arg(accent(p).name(), faded(p, 0.12).name(QColor::HexArgb), faded(p, 0.35).name(QColor::HexArgb)));
    queueList_->viewport()->update();
    previewList_->viewport()->update();
}

void BibleQueueView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && built_) applyTones();
}

void BibleQueueView::submit() {
    if (queue_.type(field_->text().toStdString())) field_->clear();
}

void BibleQueueView::queueRowClicked(int row, QPoint inRow) {
    const auto& items = queue_.items();
    if (row < 0 || row >= static_cast<int>(items.size())) return;
    const BibleQueue::Item item = items[static_cast<std::size_t>(row)];
    const QRect rowRect(QPoint(0, 0), QSize(queueList_->viewport()->width(),
                                            queueList_->visualRect(queueRows_->index(row)).height() - kQueueRowGap));
    const bool live = biblepanel::queueRowMarks(queue_, item).live;
    if (showButtonRect(rowRect, queueList_->font(), live).contains(inRow)) {
        queue_.show(item.book, item.chapter, item.verses.lower, item.id);
    } else {
        queue_.select(item, true);
    }
}

void BibleQueueView::previewRowClicked(int row, bool twice) {
    const auto& preview = queue_.preview();
    if (row < 0 || row >= static_cast<int>(preview.size())) return;
    queue_.setPreviewVerse(preview[static_cast<std::size_t>(row)].verse);
    if (twice) queue_.showPreviewVerse();
}

void BibleQueueView::refresh() {
    // The queue column.
    const auto& note = queue_.note();
    note_->setVisible(note.has_value());
    note_->setText(note ? q(*note) : QString());
    std::vector<Uuid> ids;
    for (const auto& item : queue_.items()) ids.push_back(item.id);
    if (ids != shownItems_) {
        shownItems_ = ids;
        queueRows_->reset();
    } else {
        queueRows_->redraw();
    }
    const bool anyItem = !ids.empty();
    queueList_->setVisible(anyItem);
    queueEmpty_->setVisible(!anyItem);
    queueFill_->setVisible(!anyItem);

    // The preview column.
    const auto title = biblepanel::previewTitle(queue_);
    previewKorean_->setText(q(title.korean));
    previewEnglish_->setVisible(title.english.has_value());
    previewEnglish_->setText(title.english ? q(*title.english) : QString());
    showPicked_->setText(q(biblepanel::previewShowLabel(queue_)));
    showPicked_->setEnabled(biblepanel::canShowPreviewVerse(queue_));
    const bool selectionMoved = queue_.selected() != shownSelection_;
    const bool previewChanged = selectionMoved || queue_.preview().size() != shownPreviewCount_;
    if (previewChanged) {
        previewRows_->reset();
    } else {
        previewRows_->redraw();
    }
    const bool anyVerse = !queue_.preview().empty();
    const bool firstShown = anyVerse && !previewShown_;
    previewList_->setVisible(anyVerse);
    previewEmpty_->setVisible(!anyVerse);
    previewFill_->setVisible(!anyVerse);
    const bool pickMoved = queue_.previewVerse() != shownPreviewVerse_;
    shownSelection_ = queue_.selected();
    shownPreviewVerse_ = queue_.previewVerse();
    shownPreviewCount_ = queue_.preview().size();
    previewShown_ = anyVerse;
    if (anyVerse && (firstShown || selectionMoved || pickMoved)) scrollPreview(!firstShown);

    refreshLive();
}

void BibleQueueView::scrollPreview(bool animated) {
    // After the rows and the column have been laid out anew.
    scrollPending_ = true;
    scrollAnimated_ = scrollAnimated_ || animated;
    QTimer::singleShot(0, this, [this] { scrollNow(); });
}

void BibleQueueView::scrollNow() {
    if (!scrollPending_) return;
    scrollPending_ = false;
    const bool animated = std::exchange(scrollAnimated_, false);
    const auto& preview = queue_.preview();
    const auto& picked = queue_.previewVerse();
    if (!picked) return;
    const auto found = std::find_if(preview.begin(), preview.end(), [&](const auto& v) { return v.verse == *picked; });
    if (found == preview.end()) return;
    const QModelIndex index = previewRows_->index(static_cast<int>(found - preview.begin()));
    QScrollBar* bar = previewList_->verticalScrollBar();
    scrollAnimation_->stop();
    const int from = bar->value();
    previewList_->doItemsLayout();
    previewList_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    previewScrollTarget_ = bar->value();
    if (!animated || !isVisible() || from == previewScrollTarget_) return;
    bar->setValue(from);
    scrollAnimation_->setStartValue(from);
    scrollAnimation_->setEndValue(previewScrollTarget_);
    scrollAnimation_->start();
}

void BibleQueueView::settle() {
    if (scrollPending_) {
        scrollAnimated_ = false;
        scrollNow();
    }
    if (scrollAnimation_->state() == QAbstractAnimation::Running) {
        scrollAnimation_->stop();
        previewList_->verticalScrollBar()->setValue(previewScrollTarget_);
    }
}

void BibleQueueView::refreshLive() {
    const auto& live = queue_.live();
    const auto badge = biblepanel::badge(queue_, streamFeed_.isOn());
    badge_->setVisible(badge.has_value());
    if (badge) {
        badge_->setText(q(badge->text));
        const QColor fill = badge->tone == biblepanel::BadgeTone::red ? red(palette()) : orange(palette());
        badge_->setStyleSheet(
            QString("QLabel { background: %1; color: white; border-radius: 7px; padding: 2px 6px; }").arg(fill.name()));
    }
    nothingLive_->setVisible(!live);
    liveReference_->setVisible(live.has_value());
    livePictureBox_->setVisible(live.has_value());
    if (live) {
        static_cast<ElidedLabel*>(liveReference_)->setFullText(q(live->reference() + " · " + live->englishReference()));
        const auto languages = controller_.sessionLanguages();
        livePicture_->setContent(BibleVerseContent::make(*live, languages.source, languages.target));
        const ProjectorSettings settings(defaults_);
        RGBAColor background = settings.background();
        background.alpha = 1;  // as the verse display draws it
        livePicture_->setColors(settings.text(), background);
    }
    const auto steps = queue_.canStep();
    previous_->setEnabled(steps.previous);
    next_->setEnabled(steps.next);
    hide_->setEnabled(live.has_value());
}

}  // namespace cantavo
