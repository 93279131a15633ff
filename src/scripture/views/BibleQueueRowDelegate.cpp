/*
 * Measures, paints and gives help for one row of the queue list, reading the item from the queue
 * by row number each time. The button is only painted, not a widget, so showButtonRect is the
 * single source for where it is: paint draws there, helpEvent tests the pointer against it, and
 * the column does the same for clicks. All of them must pass the row without its gap and the same
 * base font, or the areas drift apart.
 */
#include "scripture/views/BibleQueueRowDelegate.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <chrono>

#include "scripture/BibleQueue.h"
#include "scripture/BibleQueuePanelRules.h"
#include "scripture/views/BibleQueueStyle.h"

namespace cantavo {
namespace {

using namespace biblequeuestyle;

// The item's time of day with seconds, in the user's way of writing times.
QString timeOfDay(Date date) {
    // QDateTime counts from the Unix epoch and gives local time, so the date's clock has to share
    // that epoch.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Short formats often leave seconds out: "HH:mm" becomes "HH:mm:ss" and "h:mm AP" becomes
    // "h:mm:ss AP". One that already has seconds is left as it is.
    if (!format.contains('s')) format.replace("mm", "mm:ss");
    return locale.toString(QDateTime::fromMSecsSinceEpoch(ms).time(), format);
}

}  // namespace

BibleQueueRowDelegate::BibleQueueRowDelegate(const BibleQueue& queue, QWidget* view)
    : QStyledItemDelegate(view), queue_(queue), view_(view) {}

int BibleQueueRowDelegate::buttonHeight(const QFont& base) {
    return QFontMetrics(fontOf(base, Text::caption, true)).height() + 8;
}

// The width fits the longer of the two words, so the button keeps its size and place when the item
// goes live.
QRect BibleQueueRowDelegate::showButtonRect(const QRect& row, const QFont& font, bool live) {
    const QFont buttonFont = fontOf(font, Text::caption, true);
    const QFontMetrics m(buttonFont);
    const int width = std::max(m.horizontalAdvance("Show"), m.horizontalAdvance("Live")) + 18;
    const int height = buttonHeight(font);
    (void)live;
    // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 to 299 a button 50
    // wide starts at 299 - 6 - 50 + 1 = 244 and ends at 293, leaving 6 pixels free.
    return {row.right() - 6 - width + 1, row.top() + (row.height() - height) / 2, width, height};
}

// Must not depend on the item, because the list is set to uniform row sizes and may apply one
// row's size to all.
QSize BibleQueueRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const QFont base = view_->font();
    const int lines = QFontMetrics(fontOf(base, Text::callout, true)).height() +
                      QFontMetrics(fontOf(base, Text::caption)).height() +
                      QFontMetrics(fontOf(base, Text::caption2)).height() + 2;
    // The taller of text and button, 4 pixels above and below, and the gap. Lines of 17, 15 and 14
    // with the 2 between them make 48, so the row is 48 + 8 + 4 = 60 unless the button is taller.
    return {100, std::max(lines, buttonHeight(base)) + 8 + kRowGap};
}

void BibleQueueRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& items = queue_.items();
    // The view may still ask for a row the queue has already dropped.
    if (index.row() >= static_cast<int>(items.size())) return;
    const auto& item = items[static_cast<std::size_t>(index.row())];
    const auto marks = biblepanel::queueRowMarks(queue_, item);
    const QPalette& palette = view_->palette();
    const QFont base = view_->font();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(0, 0, 0, -kRowGap);
    paintRoundedFill(*p, row, 6, marks.selected ? accent(palette, 0.15) : QColor(Qt::transparent));

    const QRect button = showButtonRect(row, base, marks.live);
    // The second step puts the right edge 6 pixels left of the button: with the row ending at 299
    // and the button starting at 244, 299 - 61 = 238.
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
    // Each piece starts where the last one ended and is shortened to the room left; once x reaches
    // the edge, later pieces are skipped.
    auto piece = [&](const QString& s, const QFont& font, const QColor& color) {
        if (x >= text.right()) return;
        p->setFont(font);
        p->setPen(color);
        const QFontMetrics m(font);
        const QString shown = m.elidedText(s, Qt::ElideRight, text.right() - x);
        // The reference font's ascent serves all the pieces, so the smaller fonts stand on the
        // same baseline.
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
    // Line breaks and runs of spaces become single spaces before the cut, which keeps the verse on
    // one line.
    const QString verse = QFontMetrics(captionFont)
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
    // Set after the fill, which leaves the painter without a pen.
    p->setFont(fontOf(base, Text::caption, true));
    p->setPen(Qt::white);
    p->drawText(button, Qt::AlignCenter, marks.live ? "Live" : "Show");
    p->restore();
}

// Returns true even away from the button, where it takes down a tooltip still showing, so the
// event counts as handled either way.
bool BibleQueueRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    const auto& items = queue_.items();
    if (event && index.row() < static_cast<int>(items.size())) {
        const bool live = biblepanel::queueRowMarks(queue_, items[static_cast<std::size_t>(index.row())]).live;
        const QRect row = option.rect.adjusted(0, 0, 0, -kRowGap);
        if (showButtonRect(row, view_->font(), live).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), biblepanel::kShowHelp, view);
            return true;
        }
    }
    QToolTip::hideText();
    return true;
}

}  // namespace cantavo
