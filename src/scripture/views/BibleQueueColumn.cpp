/*
 * Builds the queue column and ties it to the queue in both directions. A typed reference or a
 * click goes to queue_, and refresh brings the queue's note and items back into the widgets. Apart
 * from clearing the field, the handlers leave the widgets alone and rely on the panel to call
 * refresh when the queue reports a change.
 */
#include "scripture/views/BibleQueueColumn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "scripture/BibleQueue.h"
#include "scripture/BibleQueuePanelRules.h"
#include "scripture/views/BibleQueueRowDelegate.h"
#include "scripture/views/BibleQueueRowList.h"
#include "scripture/views/BibleQueueStyle.h"
#include "views/TextStyles.h"

namespace cantavo {

using namespace biblequeuestyle;

BibleQueueColumn::BibleQueueColumn(BibleQueue& queue, QWidget* parent)
    : BiblePanelColumn(parent, 230, 300, 340), queue_(queue) {
    setObjectName("queueColumn");
    QVBoxLayout* layout = stack();
    auto* top = header();
    symbol_ = new QLabel(this);
    symbol_->setObjectName("queueSymbol");
    top->addWidget(symbol_);
    top->addWidget(label(this, biblepanel::kQueueTitle, "queueTitle", Text::headline));
    top->addStretch(1);
    layout->addLayout(top);

    field_ = new QLineEdit(this);
    field_->setObjectName("referenceField");
    field_->setPlaceholderText(biblepanel::kFieldPlaceholder);
    field_->setToolTip(biblepanel::kFieldHelp);
    field_->setClearButtonEnabled(false);
    field_->setFont(fontOf(font(), Text::callout));
    connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
    layout->addWidget(field_);

    note_ = label(this, {}, "note", Text::caption, true);
    // Caps the note at two lines: with a line spacing of 15 that is 2 * 15 + 2 = 32 pixels.
    note_->setMaximumHeight(2 * QFontMetrics(note_->font()).lineSpacing() + 2);
    layout->addWidget(note_);

    list_ = new BibleQueueRowList([this] { return static_cast<int>(queue_.items().size()); }, this);
    list_->setObjectName("queueList");
    list_->setItemDelegate(new BibleQueueRowDelegate(queue_, list_));
    // Holds only while the row delegate's size depends on the font and not on the item, since the
    // view then measures one row for all.
    list_->setUniformItemSizes(true);
    // The double click flag is dropped, so the second press of a double click acts like another
    // single click.
    list_->clicked = [this](int r, QPoint inRow, bool) { rowClicked(r, inRow); };
    layout->addWidget(list_, 1);

    empty_ = label(this, biblepanel::kQueueEmpty, "queueEmpty", Text::caption, true);
    layout->addWidget(empty_);
    // Takes over the list's stretch while the list is hidden, which keeps the field and texts at
    // the top.
    fill_ = new QWidget(this);
    fill_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(fill_, 1);
}

QListView* BibleQueueColumn::list() const { return list_; }

void BibleQueueColumn::applyTones(const QPalette& p) {
    symbol_->setPixmap(symbol("book", p.color(QPalette::WindowText)).pixmap(16, 16));
    views::setTone(*note_, orange(p));
    views::setTone(*empty_, secondary(p));
    list_->viewport()->update();
}

void BibleQueueColumn::submit() {
    // A reference the queue turns down stays in the field to be corrected.
    if (queue_.type(field_->text().toStdString())) field_->clear();
}

void BibleQueueColumn::rowClicked(int row, QPoint inRow) {
    const auto& items = queue_.items();
    if (row < 0 || row >= static_cast<int>(items.size())) return;
    // A copy, so that the item stays valid if show or select changes the queue's list.
    const BibleQueue::Item item = items[static_cast<std::size_t>(row)];
    // The row as paint sees it, without the gap, but with its origin at 0, 0 because inRow counts
    // from the row's corner. Any difference from paint would move the clickable area off the drawn
    // button.
    const QRect rowRect(QPoint(0, 0),
                        QSize(list_->viewport()->width(),
                              list_->visualRect(list_->rowIndex(row)).height() - BibleQueueRowDelegate::kRowGap));
    const bool live = biblepanel::queueRowMarks(queue_, item).live;
    if (BibleQueueRowDelegate::showButtonRect(rowRect, list_->font(), live).contains(inRow)) {
        queue_.show(item.book, item.chapter, item.verses.lower, item.id);
    } else {
        queue_.select(item, true);
    }
}

void BibleQueueColumn::refresh() {
    const auto& note = queue_.note();
    note_->setVisible(note.has_value());
    note_->setText(note ? q(*note) : QString());
    std::vector<Uuid> ids;
    for (const auto& item : queue_.items()) ids.push_back(item.id);
    // Order counts too: the same ids in another order also lead to a recount. Equal ids need only
    // a repaint, for instance when the selection moved.
    if (ids != shownItems_) {
        shownItems_ = ids;
        list_->recount();
    } else {
        list_->redraw();
    }
    const bool anyItem = !ids.empty();
    list_->setVisible(anyItem);
    empty_->setVisible(!anyItem);
    fill_->setVisible(!anyItem);
}

}  // namespace cantavo
