/*
 * Draws one warning row from a display value. setDisplay stores the value and sets the symbol and
 * the text, while paintEvent fills the background from the stored kind; both take their style from
 * lookOf, so the two cannot disagree.
 */
#include "checks/views/InputAlarmContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "checks/views/CheckViewStyle.h"

namespace cantavo {

using checkstyle::Text;
using checkstyle::Tone;
using Kind = InputAlarm::Display::Kind;

namespace {

// The opacity applies to the background alone: 1 for alarms with white text, 0.15 for a pale tint
// under the normal text colour.
struct Look {
    const char* symbol;
    QFont::Weight weight;
    Tone foreground;
    Tone background;
    double opacity;
};

Look lookOf(Kind kind) {
    switch (kind) {
        case Kind::clipping: return {"exclamationmark.triangle.fill", QFont::Medium, Tone::white, Tone::red, 1};
        case Kind::noSignal: return {"mic.slash.fill", QFont::Medium, Tone::white, Tone::orange, 1};
        case Kind::silentInput: return {"mic.slash.fill", QFont::Medium, Tone::white, Tone::red, 1};
        case Kind::notice: return {"exclamationmark.triangle", QFont::Normal, Tone::primary, Tone::orange, 0.15};
        case Kind::trace: return {"waveform", QFont::Normal, Tone::primary, Tone::secondary, 0.15};
        case Kind::none: break;
    }
    // A placeholder for none: both callers return before they ask for its look.
    return {"", QFont::Normal, Tone::primary, Tone::primary, 0};
}

}  // namespace

InputAlarmContent::InputAlarmContent(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    symbol_ = new QLabel(row_);
    text_ = new QLabel(row_);
    text_->setWordWrap(true);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    column->addWidget(row_);
    row_->hide();
}

QString InputAlarmContent::text() const { return row_->isHidden() ? QString() : text_->text(); }

void InputAlarmContent::setDisplay(const InputAlarm::Display& display) {
    // An unchanged display is skipped, which spares redrawing the symbol. The exception is a
    // display that has something to show while the row is still hidden: it must go through, or the
    // row would stay hidden.
    if (display == display_ && !(display.kind != Kind::none && row_->isHidden())) return;
    display_ = display;
    if (display.kind == Kind::none) {
        row_->hide();
        // The repaint removes the old background, which hiding the row alone does not cover.
        update();
        return;
    }
    const Look look = lookOf(display.kind);
    const QColor fg = checkstyle::color(palette(), look.foreground);
    text_->setFont(checkstyle::font(*this, Text::callout, look.weight));
    text_->setText(QString::fromStdString(display.text));
    checkstyle::setTone(*text_, fg);
    symbol_->setPixmap(checkstyle::symbol(look.symbol, fg, 16));
    row_->show();
    update();
}

void InputAlarmContent::paintEvent(QPaintEvent*) {
    if (display_.kind == Kind::none) return;
    const Look look = lookOf(display_.kind);
    QColor bg = checkstyle::color(palette(), look.background);
    // Multiplied and not set, because a palette colour may already be translucent: an alpha of 0.5
    // becomes 0.5 × 0.15 = 0.075.
    bg.setAlphaF(bg.alphaF() * look.opacity);
    QPainter(this).fillRect(rect(), bg);
}

}  // namespace cantavo
