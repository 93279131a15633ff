/*
 * Shows whether the input sound is good enough for captions and what to change next. The
 * constructor lays out a heading, a gauge, a listening row, a summary row and an empty grid, then
 * starts a timer that calls refresh() with the time from the given clock. refresh() asks the
 * SoundCheck for an assessment; while there is none the listening row shows, otherwise the
 * assessment becomes a guide that fills the summary and the grid. The last guide is kept in
 * guide_, and the widgets are rewritten only when a new one differs from it.
 */
#include "checks/views/SoundGuideView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "checks/SoundCheck.h"
#include "checks/views/CheckViewStyle.h"
#include "checks/views/LevelGauge.h"

namespace cantavo {

using checkstyle::Text;
using checkstyle::Tone;
using SoundGuide::Status;

namespace {

// Qt's parent ownership frees the label, so callers keep no track of it. The color is set per
// label, which lets rows in the same grid differ in tone.
QLabel* label(QWidget* parent, const QString& text, const QFont& font, const QColor& color, bool wrap = false) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    checkstyle::setTone(*l, color);
    l->setWordWrap(wrap);
    return l;
}

}  // namespace

SoundGuideView::SoundGuideView(SoundCheck& sound, std::function<Date()> clock, QWidget* parent)
    : QWidget(parent), sound_(sound), clock_(std::move(clock)), timer_(new QTimer(this)) {
    setAccessibleName("Guided sound check");
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    const QColor primary = checkstyle::color(palette(), Tone::primary);
    const QColor secondary = checkstyle::color(palette(), Tone::secondary);
    column->addWidget(label(this, "Sound check", checkstyle::font(*this, Text::title2, QFont::Bold), primary));
    column->addWidget(label(this,
                            "Have the speaker talk normally into their microphone, or play a recorded sermon through "
                            "the mixer, for about 10 seconds. Adjust until every row has a check mark.",
                            font(), secondary, true));
    // The gauge gets the member clock_, because the parameter clock was moved from in the
    // initializer list and can no longer be relied on.
    gauge_ = new LevelGauge(sound_, true, clock_, this);
    column->addWidget(gauge_);

    listening_ = new QWidget(this);
    auto* listeningRow = new QHBoxLayout(listening_);
    listeningRow->setContentsMargins(0, 0, 0, 0);
    listeningRow->setSpacing(6);
    auto* ear = new QLabel(listening_);
    ear->setPixmap(checkstyle::symbol("ear", secondary, 16));
    listeningRow->addWidget(ear);
    listeningRow->addWidget(label(listening_, "Listening…", font(), secondary));
    listeningRow->addStretch(1);
    column->addWidget(listening_);

    summary_ = new QWidget(this);
    auto* summaryRow = new QHBoxLayout(summary_);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(8);
    summaryIcon_ = new QLabel(summary_);
    summaryText_ = label(summary_, {}, checkstyle::font(*this, Text::title3), primary, true);
    summaryRow->addWidget(summaryIcon_, 0, Qt::AlignTop);
    summaryRow->addWidget(summaryText_, 1);
    column->addWidget(summary_);

    gridHolder_ = new QWidget(this);
    grid_ = new QGridLayout(gridHolder_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(18);
    grid_->setVerticalSpacing(10);
    column->addWidget(gridHolder_);
    // The stretch at the end takes the spare height, so the rows stay together at the top when the
    // window is taller than its content.
    column->addStretch(1);

    timer_->setInterval(500);
    // Passing this as the context ends the connection when the view is destroyed, so the handler
    // can't run on a dead object.
    connect(timer_, &QTimer::timeout, this, [this] { refresh(clock_()); });
    timer_->start();
    // The first tick comes 500 ms later; without this call the listening row and the empty summary
    // would show together until then. It has to stay last, since refresh() uses the widgets
    // created above.
    refresh(clock_());
}

// isHidden() tells whether the row itself was hidden. isVisible() would also be false while the
// window around it is not shown yet, and the text would then seem to be missing.
QString SoundGuideView::summaryText() const { return summary_->isHidden() ? QString() : summaryText_->text(); }

void SoundGuideView::refresh(Date now) {
    const auto a = sound_.assessment(now);
    listening_->setVisible(!a);
    summary_->setVisible(a.has_value());
    gridHolder_->setVisible(a.has_value());
    if (!a) {
        // Forgetting the guide makes the next assessment count as new even if it equals the last
        // one, and guide() returns nothing while listening.
        guide_.reset();
        return;
    }
    const auto& format = sound_.inputFormat();
    // rfind with position 0 is a prefix test: "float32le" matches and "s16le" does not. With no
    // known format the input counts as not float.
    const bool floatInput = format && format->rfind("float32", 0) == 0;
    const auto guide = SoundGuide::guide(*a, static_cast<int>(sound_.inputMeters(now).size()), floatInput);
    // An equal guide leaves the labels alone, so they aren't deleted and created again twice a
    // second.
    if (guide_ == guide) return;
    guide_ = guide;
    // A guide without a next step means that nothing is left to adjust, which is the ready state.
    if (!guide.next) {
        const QColor green = checkstyle::color(palette(), Tone::green);
        summaryIcon_->setPixmap(checkstyle::symbol("checkmark.circle.fill", green, 22));
        summaryText_->setText("Ready for captions: the sound is in range for speech recognition.");
        checkstyle::setTone(*summaryText_, green);
    } else {
        const QColor orange = checkstyle::color(palette(), Tone::orange);
        summaryIcon_->setPixmap(checkstyle::symbol("arrow.right.circle.fill", orange, 22));
        summaryText_->setText("Next: " + QString::fromStdString(*guide.next));
        checkstyle::setTone(*summaryText_, orange);
    }
    rebuildGrid(guide);
}

void SoundGuideView::rebuildGrid(const SoundGuide::Guide& guide) {
    // takeAt() hands over the layout item but not its widget, which still belongs to gridHolder_.
    // Both are deleted here; otherwise the old labels would stay on screen under the new ones. The
    // loop ends when takeAt() returns null.
    while (auto* item = grid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor primary = checkstyle::color(palette(), Tone::primary);
    const QColor secondary = checkstyle::color(palette(), Tone::secondary);
    const QFont header = checkstyle::font(*this, Text::caption, QFont::Bold);
    const char* headers[] = {"", "Measure", "Now", "Target", "What to do"};
    for (int c = 0; c < 5; ++c) {
        grid_->addWidget(label(gridHolder_, headers[c], header, secondary), 0, c,
                         c == 0 ? Qt::AlignHCenter : Qt::Alignment());
    }
    QFont bold = font();
    bold.setBold(true);
    // Row 0 holds the headers, so the first guide row lands in grid row 1.
    int r = 1;
    for (const auto& row : guide.rows) {
        // A status that is neither ok nor adjust falls to the red cross, here and in the tone
        // below.
        const char* symbol = row.status == Status::ok       ? "checkmark.circle.fill"
                             : row.status == Status::adjust ? "exclamationmark.circle.fill"
                                                            : "xmark.circle.fill";
        const Tone tone = row.status == Status::ok       ? Tone::green
                          : row.status == Status::adjust ? Tone::yellow
                                                         : Tone::red;
        auto* icon = new QLabel(gridHolder_);
        icon->setPixmap(checkstyle::symbol(symbol, checkstyle::color(palette(), tone), 16));
        grid_->addWidget(icon, r, 0, Qt::AlignHCenter | Qt::AlignTop);
        grid_->addWidget(label(gridHolder_, QString::fromStdString(row.name), font(), primary), r, 1, Qt::AlignTop);
        grid_->addWidget(label(gridHolder_, QString::fromStdString(row.value), bold, primary), r, 2, Qt::AlignTop);
        grid_->addWidget(label(gridHolder_, QString::fromStdString(row.target), font(), secondary), r, 3, Qt::AlignTop);
        auto* advice = row.advice ? label(gridHolder_, QString::fromStdString(*row.advice), font(), primary, true)
                                  : label(gridHolder_, "Good", font(), secondary);
        grid_->addWidget(advice, r, 4, Qt::AlignTop);
        ++r;
    }
    // The advice column takes the spare width, as its text is the one that wraps.
    grid_->setColumnStretch(4, 1);
}

}  // namespace cantavo
