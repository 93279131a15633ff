/*
 * Builds the stream feed panel and its viewer count from Qt widgets and keeps both in step with
 * one StreamFeedState. A toggle by the user goes to the feed through setOn; the feed's changed
 * signal then runs refresh, which reads the state anew and rewrites the widgets. Nothing of the
 * feed's state is stored here apart from what the widgets show, so refresh need not know what
 * changed. Both constructors connect to the signal and then call refresh once for the first
 * picture.
 */
#include "display/views/StreamFeedControls.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "display/StreamFeedState.h"

namespace cantavo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Scales the size in points, fractions included: 10 pt by 0.85 gives 8.5 pt. The font must be one
// sized in points, since Qt reports -1 for a font sized in pixels.
QFont smaller(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

}  // namespace

StreamFeedControls::StreamFeedControls(StreamFeedState& feed, QWidget* parent) : QWidget(parent), feed_(feed) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    switch_ = new QCheckBox(streamFeedPanel::kSwitch, this);
    connect(switch_, &QCheckBox::toggled, this, [this](bool on) { feed_.setOn(on); });
    column->addWidget(switch_);

    noAddress_ = new QLabel(streamFeedPanel::kNoAddress, this);
    noAddress_->setWordWrap(true);
    noAddress_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(noAddress_);

    // The address rows get a container of their own, so that refresh can rebuild them alone and
    // the searches by widget type below find nothing but row widgets.
    rows_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    column->addWidget(rows_);

    failure_ = new QLabel(this);
    failure_->setWordWrap(true);
    failure_->setStyleSheet("QLabel { color: #d70015; }");
    column->addWidget(failure_);

    auto* note = new QLabel(streamFeedPanel::kNote, this);
    note->setWordWrap(true);
    note->setFont(smaller(note->font(), 0.85));
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);

    // Connected only now, because refresh touches the widgets made above.
    changed_ = feed_.changed.connect([this] { refresh(); });
    refresh();
}

// Rows are created in the order of the feed's addresses and findChildren keeps that order. The
// pointers last only until the next refresh, which deletes the rows.
std::vector<QPushButton*> StreamFeedControls::copyButtons() const {
    std::vector<QPushButton*> out;
    for (auto* button : rows_->findChildren<QPushButton*>()) out.push_back(button);
    return out;
}

// The address is the only label in a row, so each label found is one address; the hint, failure
// and note labels lie outside the container.
std::vector<QString> StreamFeedControls::addresses() const {
    std::vector<QString> out;
    for (auto* label : rows_->findChildren<QLabel*>()) out.push_back(label->text());
    return out;
}

void StreamFeedControls::refresh() {
    const bool on = feed_.isOn();
    {
        // setChecked emits toggled when the value differs, and the constructor's handler would
        // send that to setOn. Blocking keeps a state just read from the feed from being written
        // back to it.
        const QSignalBlocker block(switch_);
        switch_->setChecked(on);
    }
    // While off, the list counts as empty without asking the feed. The hint thus needs both
    // conditions: on without addresses shows it, off shows neither hint nor rows.
    const auto urls = on ? feed_.urls() : std::vector<std::string>{};
    noAddress_->setVisible(on && urls.empty());

    // The rows are made again for the addresses now known, each identified by its text.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        // takeAt gives up only the layout item; the row is still a child of the container and
        // would stay on screen. It is deleted at once, so that copyButtons and addresses never see
        // old rows.
        if (QWidget* row = item->widget()) delete row;
        delete item;
    }
    for (const auto& url : urls) {
        auto* row = new QWidget(rows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto* address = new QLabel(q(url), row);
        address->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A whole address with its key is wider than the side column: it breaks over lines (after
        // a slash) rather than widen the column and push the Copy button out of sight.
        QSizePolicy wide(QSizePolicy::Expanding, QSizePolicy::Preferred);
        wide.setHeightForWidth(true);
        address->setSizePolicy(wide);
        address->setWordWrap(true);
        line->addWidget(address);
        line->addSpacing(8);
        line->addStretch();
        auto* copy = new QPushButton("Copy", row);
        copy->setToolTip(streamFeedPanel::kCopyHelp);
        // The style would keep a text button at least 80 wide; where the column is tight (the
        // widest addresses) the button gives way down to its text, so that the row fits the
        // column rather than widen it.
        copy->setMinimumWidth(copy->fontMetrics().horizontalAdvance(copy->text()) + 2 * copy->fontMetrics().height());
        // The text is captured by value because the url belongs to this refresh and the click
        // comes later.
        connect(copy, &QPushButton::clicked, copy, [text = q(url)] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        });
        line->addWidget(copy);
        rowsLayout_->addWidget(row);
    }
    // A hidden widget takes no part in the layout, so an empty list leaves no gap in the column.
    rows_->setVisible(!urls.empty());

    const auto status = feed_.status();
    const bool failed = status.kind == StreamFeedStatus::Kind::failed;
    failure_->setText(failed ? q(status.text()) : QString());
    failure_->setVisible(failed);
}

StreamFeedViewersCount::StreamFeedViewersCount(StreamFeedState& feed, QWidget* parent)
    : QWidget(parent), feed_(feed), label_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    QFont digits = smaller(label_->font(), 0.92);
    label_->setFont(digits);
    label_->setWordWrap(false);
    changed_ = feed_.changed.connect([this] { refresh(); });
    refresh();
}

// Text, emphasis and visibility all come from one viewersCount result. The whole widget is hidden,
// not just its label.
void StreamFeedViewersCount::refresh() {
    const auto count = streamFeedPanel::viewersCount(feed_.isOn(), feed_.status());
    label_->setText(q(count.text));
    label_->setForegroundRole(count.primary ? QPalette::WindowText : QPalette::PlaceholderText);
    setVisible(count.shown);
}

}  // namespace cantavo
