/*
 * Shows a transcript as two side-by-side cards under a toolbar with search, timings, Copy All and
 * auto-scroll. Changes arrive through entryChanged() and the setters, which update the caption
 * list row by row where they can and rebuild it from the transcript otherwise. refresh() then
 * brings everything that depends on the query and running text into line, and follow() decides
 * whether the list scrolls to its end. The choices of wording, visibility and scrolling come from
 * the captionColumns rules, so the widgets here only carry them out. The toolbar is built before
 * the cards, and the first reload() needs both.
 */
#include "session/views/CaptionColumns.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/Text.h"
#include "session/views/CaptionList.h"

namespace cantavo {
namespace {

namespace rules = captionColumns;

constexpr int kToolbarSpacing = 12;
constexpr int kSearchWidest = 260;
// Used both for painting the cards and for the layout margins around the list; the two must agree
// or the rows would not sit inside the painted cards.
constexpr int kCardsPadding = 12;
constexpr int kCardGap = 12;
constexpr int kCardRadius = 12;
// The fixed height of the header row, the offset of the line painted under it and the top of the
// empty message all depend on this value.
constexpr int kHeaderHeight = 40;
constexpr int kHeaderInside = 16;
constexpr int kEmptyInside = 16;

QColor faded(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QColor secondary(const QPalette& palette) { return faded(palette.color(QPalette::WindowText), 0.6); }
QColor tertiary(const QPalette& palette) { return faded(palette.color(QPalette::WindowText), 0.4); }
QColor orange() { return QColor(255, 149, 0); }

enum class Glyph { search, clear, copy, microphone };

// The toolbar's and headers' small symbols, drawn in the given colour.
QIcon glyph(Glyph kind, const QColor& color, int size = 16) {
    // Twice the pixels with a device pixel ratio of 2: the drawing below works in logical units
    // from 0 to size, and the symbol stays sharp on dense screens.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QPen pen(color, s / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (kind) {
        case Glyph::search:
            p.setPen(pen);
            p.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.5, s * 0.5));
            p.drawLine(QPointF(s * 0.57, s * 0.57), QPointF(s * 0.85, s * 0.85));
            break;
        case Glyph::clear: {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
            QPen cross(Qt::white, s / 9.0, Qt::SolidLine, Qt::RoundCap);
            p.setPen(cross);
            p.drawLine(QPointF(s * 0.36, s * 0.36), QPointF(s * 0.64, s * 0.64));
            p.drawLine(QPointF(s * 0.64, s * 0.36), QPointF(s * 0.36, s * 0.64));
            break;
        }
        case Glyph::copy:
            p.setPen(pen);
            p.drawRoundedRect(QRectF(s * 0.32, s * 0.12, s * 0.5, s * 0.58), s * 0.08, s * 0.08);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(s * 0.18, s * 0.3, s * 0.5, s * 0.58), s * 0.08, s * 0.08);
            break;
        case Glyph::microphone:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(s * 0.36, s * 0.08, s * 0.28, s * 0.5), s * 0.14, s * 0.14);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // Starting at 180 and sweeping 180 draws the lower half of the ellipse, the cradle
            // under the microphone.
            p.drawArc(QRectF(s * 0.24, s * 0.3, s * 0.52, s * 0.42), 180 * 16, 180 * 16);
            p.drawLine(QPointF(s * 0.5, s * 0.72), QPointF(s * 0.5, s * 0.9));
            break;
    }
    return QIcon(pixmap);
}

// Captions and labels can hold characters such as "<" or "&"; escaping keeps them from being read
// as markup in a rich-text label.
QString html(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

}  // namespace

// ---- The status pill

StatusPill::StatusPill(QWidget* parent) : QWidget(parent) {
    QFont small = font();
    // Scales the inherited size by 10/13, so a 13-point font gives 10 points and the pill keeps
    // its proportion to the text around it.
    small.setPointSizeF(font().pointSizeF() * 10.0 / 13.0);
    small.setWeight(QFont::DemiBold);
    setFont(small);
    // With a fixed policy the pill takes exactly its sizeHint(), which follows the text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setText(const QString& text) {
    text_ = text;
    // The width depends on the text, so the layout has to ask for the size hint again; update()
    // alone would repaint the new text in the old width.
    updateGeometry();
    update();
}

QColor StatusPill::color() const {
    return rules::pillIsLive(text_.toStdString()) ? QColor(52, 199, 89) : palette().color(QPalette::Highlight);
}

QSize StatusPill::sizeHint() const {
    const QFontMetrics metrics(font());
    // Left inset 8, dot 6, gap 4, the text, right inset 8: a text 60 pixels wide gives 86.
    // paintEvent() uses the same offsets, so change them together.
    return {8 + 6 + 4 + metrics.horizontalAdvance(text_) + 8, metrics.height() + 4};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color();
    // Half a pixel in on each side keeps the smoothed edge inside the widget. The radius of half
    // the height below makes the ends semicircles.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(faded(c, 0.14));
    p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.setBrush(c);
    p.drawEllipse(QRectF(8, height() / 2.0 - 3, 6, 6));
    p.setPen(c);
    // The text starts at 18, just after the inset, the dot and its gap.
    p.drawText(QRect(8 + 6 + 4, 0, width() - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// ---- The two cards behind the headers and the list

class CaptionColumns::Cards : public QWidget {
public:
    explicit Cards(QWidget* parent) : QWidget(parent) {}

    // The two card rectangles, side by side.
    std::pair<QRect, QRect> cardRects() const {
        const QRect inside = rect().adjusted(kCardsPadding, kCardsPadding, -kCardsPadding, -kCardsPadding);
        // Integer halves measured from both outer edges, so an odd pixel ends up in the gap. At a
        // width of 800 the inside is 776 and each half 382: left covers 12 to 393, right 406 to
        // 787, 12 pixels apart. At 801 the halves stay 382 and the gap becomes 13.
        const int half = (inside.width() - kCardGap) / 2;
        return {QRect(inside.left(), inside.top(), half, inside.height()),
                QRect(inside.right() + 1 - half, inside.top(), half, inside.height())};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        auto [left, right] = cardRects();
        for (const QRect& card : {left, right}) {
            QPainterPath path;
            path.addRoundedRect(QRectF(card), kCardRadius, kCardRadius);
            p.fillPath(path, palette().color(QPalette::Base));
            p.setPen(QPen(palette().color(QPalette::Mid), 1));
            p.drawLine(card.left(), card.top() + kHeaderHeight, card.right(), card.top() + kHeaderHeight);
        }
    }
};

// The card outlines, over the list, taking no clicks.
class CardOutlines : public QWidget {
public:
    // Takes a function rather than rectangles, so each paint uses the cards' current geometry and
    // no copy can go stale after a resize.
    CardOutlines(QWidget* parent, std::function<std::pair<QRect, QRect>()> cards)
        : QWidget(parent), cards_(std::move(cards)) {
        // The widget covers the whole card area, so without this it would swallow the clicks,
        // wheel turns and menu requests meant for the list.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        auto [left, right] = cards_();
        const QColor window = palette().color(QPalette::Window);
        for (const QRect& card : {left, right}) {
            // The rows scroll inside rounded cards: what lies outside the rounded corners is covered.
            QPainterPath outside;
            // One pixel larger than the card, so that subtracting the rounded shape leaves the
            // four corners plus a thin rim, all painted in the window colour.
            outside.addRect(QRectF(card).adjusted(-1, -1, 1, 1));
            QPainterPath inside;
            inside.addRoundedRect(QRectF(card), kCardRadius, kCardRadius);
            p.fillPath(outside.subtracted(inside), window);
            p.setPen(QPen(palette().color(QPalette::Mid), 1));
            p.setBrush(Qt::NoBrush);
            // Shifted by half a pixel so that the 1-pixel pen falls on whole pixels instead of
            // being smeared over two.
            p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
        }
    }

private:
    std::function<std::pair<QRect, QRect>()> cards_;
};

// ---- The columns

CaptionColumns::CaptionColumns(const Transcript& transcript, QWidget* parent)
    : QWidget(parent), transcript_(transcript) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeToolbar());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setStyleSheet("color: palette(mid);");
    layout->addWidget(divider);
    layout->addWidget(makeCards(), 1);

    auto* find = new QShortcut(QKeySequence::Find, this);
    // Works wherever the focus is in the window, not only inside this widget.
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    // Needs the search field, the list and the empty label, so it runs after both halves are
    // built.
    reload();
}

CaptionColumns::~CaptionColumns() = default;

QWidget* CaptionColumns::makeToolbar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(kToolbarSpacing);

    // The search field on its rounded, lightly filled shape.
    class SearchBox : public QFrame {
    public:
        using QFrame::QFrame;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            // An opacity of 0.06 on the text colour, so the tint follows light and dark palettes.
            p.setBrush(faded(palette().color(QPalette::WindowText), 0.1 * 0.6));
            p.drawRoundedRect(QRectF(rect()), 7, 7);
        }
    };
    auto* box = new SearchBox(bar);
    box->setMaximumWidth(kSearchWidest);
    box->setMinimumWidth(140);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(8, 5, 8, 5);
    boxRow->setSpacing(6);
    auto* magnifier = new QLabel(box);
    magnifier->setPixmap(glyph(Glyph::search, secondary(palette())).pixmap(16, 16));
    boxRow->addWidget(magnifier);
    search_ = new QLineEdit(box);
    search_->setFrame(false);
    search_->setPlaceholderText(rules::kSearchPlaceholder);
    search_->setStyleSheet("QLineEdit { background: transparent; }");
    boxRow->addWidget(search_, 1);
    clear_ = new QToolButton(box);
    clear_->setAutoRaise(true);
    clear_->setIcon(glyph(Glyph::clear, secondary(palette())));
    clear_->setToolTip(rules::kClearSearchHelp);
    clear_->setCursor(Qt::ArrowCursor);
    clear_->setFixedSize(16, 16);
    clear_->setIconSize(QSize(14, 14));
    // Hidden while the field is empty; queryEdited() shows it as soon as there is text.
    clear_->hide();
    boxRow->addWidget(clear_);
    row->addWidget(box, 1);
    connect(search_, &QLineEdit::textChanged, this, [this] { queryEdited(); });
    // Clearing the field emits textChanged, so queryEdited() restores the rows without a call
    // here.
    connect(clear_, &QToolButton::clicked, this, [this] { search_->clear(); });

    row->addStretch(0);
    timings_ = new QLabel(bar);
    // setTimings() supplies coloured spans, so the format is fixed instead of being guessed from
    // the text.
    timings_->setTextFormat(Qt::RichText);
    QFont callout = font();
    callout.setPointSizeF(font().pointSizeF() * 12.0 / 13.0);
    timings_->setFont(callout);
    // In a narrow window the timings give way before the search field does.
    timings_->setMinimumWidth(1);
    timings_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(timings_, 0, Qt::AlignRight | Qt::AlignVCenter);

    copyAll_ = new QPushButton(glyph(Glyph::copy, palette().color(QPalette::ButtonText)), rules::kCopyAll, bar);
    connect(copyAll_, &QPushButton::clicked, this, [this] { copy(copyAllText()); });
    row->addWidget(copyAll_);

    autoScroll_ = new QCheckBox(rules::kAutoScroll, bar);
    // Set before the signal is connected: toggled would otherwise reach autoScrollToggled() and so
    // the list, which makeCards() has yet to create.
    autoScroll_->setChecked(true);
    autoScroll_->setToolTip(rules::kAutoScrollHelp);
    connect(autoScroll_, &QCheckBox::toggled, this, [this](bool on) { autoScrollToggled(on); });
    row->addWidget(autoScroll_);
    return bar;
}

QWidget* CaptionColumns::makeCards() {
    cards_ = new Cards(this);
    auto* layout = new QVBoxLayout(cards_);
    layout->setContentsMargins(kCardsPadding, kCardsPadding, kCardsPadding, kCardsPadding);
    layout->setSpacing(0);

    auto* headers = new QWidget(cards_);
    headers->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(headers);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(kCardGap);
    QFont headline = font();
    headline.setWeight(QFont::DemiBold);

    auto* left = new QWidget(headers);
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(kHeaderInside, 0, kHeaderInside, 0);
    leftRow->setSpacing(8);
    auto* mic = new QLabel(left);
    mic->setPixmap(glyph(Glyph::microphone, palette().color(QPalette::Highlight)).pixmap(16, 16));
    leftRow->addWidget(mic);
    sourceHeader_ = new QLabel(left);
    sourceHeader_->setFont(headline);
    leftRow->addWidget(sourceHeader_);
    pill_ = new StatusPill(left);
    pill_->hide();
    leftRow->addWidget(pill_);
    leftRow->addStretch(1);

    auto* right = new QWidget(headers);
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(kHeaderInside, 0, kHeaderInside, 0);
    rightRow->setSpacing(8);
    class Bar : public QWidget {
    public:
        using QWidget::QWidget;
        QSize sizeHint() const override { return {3, 16}; }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(QPalette::Highlight));
            p.drawRoundedRect(QRectF(0, (height() - 16) / 2.0, 3, 16), 1.5, 1.5);
        }
    };
    auto* bar = new Bar(right);
    bar->setFixedSize(3, 16);
    rightRow->addWidget(bar);
    targetHeader_ = new QLabel(right);
    targetHeader_->setFont(headline);
    rightRow->addWidget(targetHeader_);
    rightRow->addStretch(1);
    for (QLabel* label : {sourceHeader_, targetHeader_}) {
        label->setMinimumWidth(1);  // a narrow window cuts the head rather than widening the card
    }
    headerRow->addWidget(left, 1);
    headerRow->addWidget(right, 1);
    layout->addWidget(headers);

    list_ = new CaptionList(cards_);
    // The list reports a row index and a screen position. menuFor() gives null for an index past
    // the rows, and then nothing opens.
    list_->onRowMenu = [this](std::size_t index, QPoint global) {
        if (QMenu* menu = menuFor(index)) {
            // The menu is a child of this widget, so without deletion on close each right-click
            // would leave one behind until the widget itself goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(global);
        }
    };
    layout->addWidget(list_, 1);

    // Owned by its parent cards_. No pointer is kept, since eventFilter() finds it among the
    // children when it has to be resized.
    new CardOutlines(cards_, [this] { return cards_->cardRects(); });
    empty_ = new QLabel(cards_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    QFont title3 = font();
    title3.setPointSizeF(font().pointSizeF() * 15.0 / 13.0);
    empty_->setFont(title3);
    QPalette emptyPalette = empty_->palette();
    emptyPalette.setColor(QPalette::WindowText, tertiary(palette()));
    empty_->setPalette(emptyPalette);
    // The label lies over the list, so mouse input has to pass through it.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Lets eventFilter() see the resizes of cards_, on which the overlay and the label depend
    // because neither is in a layout.
    cards_->installEventFilter(this);
    return cards_;
}

bool CaptionColumns::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cards_ && event->type() == QEvent::Resize) {
        for (QObject* child : cards_->children()) {
            // CardOutlines declares no Q_OBJECT, so qobject_cast could not be used for it.
            if (auto* outlines = dynamic_cast<CardOutlines*>(child)) {
                outlines->setGeometry(cards_->rect());
                // The stacking order matters: the outlines go above the list, and
                // placeEmptyLabel() then raises the message above the outlines.
                outlines->raise();
            }
        }
        placeEmptyLabel();
    }
    // The event is only watched, not consumed, so cards_ still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void CaptionColumns::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeEmptyLabel();
}

void CaptionColumns::placeEmptyLabel() {
    auto [left, right] = cards_->cardRects();
    (void)right;
    // The message is centred in the left card only, below the header and its line, and inset by 16
    // on both sides: a card from 12 to 393 gives a label from 28 to 377.
    const QRect below = left.adjusted(kEmptyInside, kHeaderHeight + 1, -kEmptyInside, 0);
    empty_->setGeometry(below);
    empty_->raise();
}

std::string CaptionColumns::query() const { return search_->text().toStdString(); }
bool CaptionColumns::autoScroll() const { return autoScroll_->isChecked(); }

// A query of blanks alone counts as no search.
bool CaptionColumns::unfiltered() const { return text::trimmed(query()).empty(); }

void CaptionColumns::rebuildRows() {
    list_->setRows(CaptionRows::make(transcript_.entries(), time_, query()));
}

void CaptionColumns::reload() {
    // Rows come first, because refresh() looks at whether the list is empty to choose the message.
    // The jump to the end at the close does not depend on auto-scroll.
    rebuildRows();
    refresh();
    list_->scrollToBottom(false);
}

// Call it after the transcript has applied the event: the entry is read back from there, and an
// added one is expected to be counted already.
void CaptionColumns::entryChanged(Transcript::Change change) {
    const auto& entries = transcript_.entries();
    if (change.position >= entries.size()) return;
    const bool added = change.kind == Transcript::Change::Kind::added;
    // Row index and entry position are the same only without a search and when the counts match.
    // With 5 entries after an addition the list must still hold 4 rows; after a mere change it
    // must hold 5. Anything else goes to the rebuild below.
    const bool inStep = unfiltered() && list_->rows().size() == entries.size() - (added ? 1 : 0);
    if (inStep) {
        auto row = CaptionRows::row(entries[change.position], change.position, time_);
        if (added) {
            list_->appendRow(std::move(row));
        } else {
            list_->replaceRow(change.position, std::move(row));
        }
    } else {
        // A search is typed, or the list is out of step: the rows are made again, where they are.
        const int at = list_->scrollBar()->value();
        rebuildRows();
        list_->scrollBar()->setValue(at);
    }
    refresh();
    if (added) {
        // A new entry may scroll the list, and so may a changed translation on the last entry,
        // whose row can grow. A change further up leaves the reader's place alone.
        follow(rules::FollowCause::entries);
    } else if (change.position + 1 == entries.size()) {
        follow(rules::FollowCause::lastCaption);
    }
}

void CaptionColumns::setPartialText(const std::string& text) {
    // An unchanged text returns early, so repeated updates cause neither a refresh nor a scroll.
    if (text == partial_) return;
    partial_ = text;
    refresh();
    follow(rules::FollowCause::partialText);
}

void CaptionColumns::setNames(const std::string& sourceName, const std::string& targetName) {
    sourceHeader_->setText(QString::fromStdString(rules::sourceHeader(sourceName)));
    targetHeader_->setText(QString::fromStdString(rules::targetHeader(targetName)));
}

void CaptionColumns::setTimeMap(CaptionRows::TimeMap time) {
    time_ = std::move(time);
    // The position is read before the rebuild and put back after it, so a new time map does not
    // move the reader.
    const int at = list_->scrollBar()->value();
    rebuildRows();
    list_->scrollBar()->setValue(at);
}

void CaptionColumns::setWaitingText(const std::string& text) {
    waiting_ = text;
    refresh();
}

void CaptionColumns::setTimings(const std::optional<TimingsLine>& timings) {
    if (!timings) {
        timings_->clear();
        timings_->setToolTip({});
        return;
    }
    QString text = QString("<span style=\"color:%1\">%2</span>")
                       .arg(secondary(palette()).name(QColor::HexArgb), html(timings->text));
    if (timings->engine) {
        // Orange marks captions that came from another tier than the chosen one.
        const QColor color = timings->engineWarns ? orange() : secondary(palette());
        text += QString(" <span style=\"color:%1\">%2</span>").arg(color.name(QColor::HexArgb), html(*timings->engine));
    }
    timings_->setText(text);
    timings_->setToolTip(rules::kTimingsHelp);
}

void CaptionColumns::setStatus(const std::optional<std::string>& status) {
    // Without a status the pill is hidden and keeps its last text, which is replaced before it
    // matters again.
    pill_->setVisible(status.has_value());
    if (status) pill_->setText(QString::fromStdString(*status));
}

void CaptionColumns::queryEdited() {
    // Shown for any typed character, blanks included, although blanks do not filter.
    clear_->setVisible(!search_->text().isEmpty());
    rebuildRows();
    refresh();
    follow(rules::FollowCause::query);
}

void CaptionColumns::autoScrollToggled(bool on) {
    if (on) {
        follow(rules::FollowCause::autoScrollOn);
    } else {
        list_->stopScrolling();  // reading back starts where the list is
    }
}

// What depends on the query and the running text: the highlight, the running row, the empty
// message, Copy All.
void CaptionColumns::refresh() {
    const std::string q = query();
    list_->setHighlightsNewest(rules::highlightsNewest(q));
    // An empty string tells the list to show no running row.
    list_->setPartialText(rules::showsPartial(q, partial_) ? QString::fromStdString(partial_) : QString());
    auto message = rules::emptyMessage(list_->rows().empty(), partial_, q, waiting_);
    empty_->setVisible(message.has_value());
    if (message) empty_->setText(QString::fromStdString(*message));
    // Takes the number of entries in the transcript, not of rows shown, so a search without
    // matches does not change the result.
    copyAll_->setEnabled(rules::copyAllEnabled(transcript_.entries().size()));
    copyAll_->setToolTip(QString::fromStdString(rules::copyAllHelp(q)));
}

void CaptionColumns::follow(rules::FollowCause cause) {
    // The single way to automatic scrolling: the rules weigh the cause, the checkbox and the
    // query, and none means the list stays where it is.
    if (auto how = rules::follow(cause, autoScroll(), query())) list_->scrollToBottom(how->animated);
}

std::string CaptionColumns::copyAllText() const {
    // Makes the rows afresh from the transcript with the current query and time map, so the text
    // reflects the search in force when the button is clicked.
    return CaptionRows::text(CaptionRows::make(transcript_.entries(), time_, query()));
}

void CaptionColumns::copy(const std::string& text) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

QMenu* CaptionColumns::menuFor(std::size_t rowIndex) {
    if (rowIndex >= list_->rows().size()) return nullptr;
    // A copy, captured by each action below: the list may gain, replace or rebuild rows while the
    // menu is open, and a reference or index could then point at another caption.
    const CaptionRows::Row row = list_->rows()[rowIndex];
    auto* menu = new QMenu(this);
    for (auto item : rules::menu(row)) {
        if (item == rules::MenuItem::report) menu->addSeparator();
        QAction* action = menu->addAction(QString::fromStdString(rules::title(item)));
        connect(action, &QAction::triggered, this, [this, row, item] {
            // Items with a text to copy go to the clipboard. An item without one goes to onReport,
            // and does nothing when no handler is set.
            if (auto text = rules::copyText(row, item)) {
                copy(*text);
            } else if (onReport) {
                onReport(rules::reportPrefill(row));
            }
        });
    }
    return menu;
}

}  // namespace cantavo
