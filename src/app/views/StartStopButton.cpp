/*
 * Draws and runs one button that starts a session, stops it or shows loading progress. setState()
 * turns the load facts and the running flag into a face, and that face then decides the text,
 * colour, enabled state and timer, what a click does and what paintEvent() draws. While loading, a
 * timer advances the spinner step and asks for a repaint.
 */
#include "app/views/StartStopButton.h"

#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

#include "views/Symbols.h"

namespace cantavo {

using mainwindow::StartStopFace;

StartStopButton::StartStopButton(std::function<void()> start, std::function<void()> stop, QWidget* parent)
    : QPushButton(parent), start_(std::move(start)), stop_(std::move(stop)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(34);
    QFont large = font();
    // paintEvent() divides by the same 1.15 to get the status text back to the normal size: 10 pt
    // becomes 11.5 pt here and 10 pt again there. Change both together.
    large.setPointSizeF(large.pointSizeF() * 1.15);
    large.setBold(true);
    setFont(large);
    connect(this, &QPushButton::clicked, this, &StartStopButton::pressed);
    // Going through setState() gives the face, palette and icon matching values before the first
    // paint.
    setState({mainwindow::LoadFacts::Kind::idle, {}}, false);
}

void StartStopButton::setState(const mainwindow::LoadFacts& load, bool running) {
    face_ = mainwindow::startStopFace(load, running);
    const bool loading = face_.kind == StartStopFace::Kind::loading;
    setEnabled(!loading);
    // Return presses Start only: it never stops a session.
    setDefault(face_.kind == StartStopFace::Kind::start);
    // Otherwise the button could become a dialog's default just by taking the focus, even while it
    // shows Stop.
    setAutoDefault(false);
    QPalette colours = palette();
    if (face_.kind == StartStopFace::Kind::stop) {
        setText("Stop");
        setIcon(symbolIcon("stop.fill", Qt::white));
        colours.setColor(QPalette::Button, QColor(0xd7, 0x30, 0x2a));
    } else if (face_.kind == StartStopFace::Kind::start) {
        setText("Start");
        setIcon(symbolIcon("play.fill", Qt::white));
        // Only Button and ButtonText are overwritten in the palette, so Highlight still holds the
        // accent colour after the button has been red.
        colours.setColor(QPalette::Button, colours.color(QPalette::Highlight));
    } else {
        setText(QString());
        setIcon(QIcon());
        colours.setColor(QPalette::Button, colours.color(QPalette::Highlight));
    }
    colours.setColor(QPalette::ButtonText, Qt::white);
    setPalette(colours);
    setToolTip(loading && face_.status ? QString::fromStdString(*face_.status) : QString());
    // A zero id means no timer is running. The check keeps repeated loading updates from starting
    // a second timer and losing the id of the first. At 100 ms a step, the 12 steps make one turn
    // in 1.2 seconds.
    if (loading && !spinTimer_) spinTimer_ = startTimer(100);
    if (!loading && spinTimer_) {
        killTimer(spinTimer_);
        spinTimer_ = 0;
    }
    update();
}

QString StartStopButton::statusText() const {
    return face_.status ? QString::fromStdString(*face_.status) : QString();
}

// The face at the moment of the click picks the action. The loading face never gets here, because
// the button is then disabled.
void StartStopButton::pressed() {
    if (face_.kind == StartStopFace::Kind::stop) {
        if (stop_) stop_();
    } else if (start_) {
        start_();
    }
}

void StartStopButton::timerEvent(QTimerEvent* event) {
    // The base class has timers of its own, so other ids must be passed on.
    if (event->timerId() != spinTimer_) return QPushButton::timerEvent(event);
    spinStep_ = (spinStep_ + 1) % 12;
    update();
}

void StartStopButton::paintEvent(QPaintEvent* event) {
    // Filled with the tint: the accent colour, or red for Stop.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Button);
    if (!isEnabled()) fill.setAlpha(150);
    else if (isDown()) fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    if (face_.kind != StartStopFace::Kind::loading) {
        // Qt allows one active painter per widget, so this one has to end before the next begins.
        painter.end();
        QPainter text(this);
        text.setPen(Qt::white);
        text.setFont(font());
        const QString label = this->text();
        const int iconSize = 16;
        const int textWidth = fontMetrics().horizontalAdvance(label);
        // Centres icon, 6 px gap and label as one group: at width 200 with a 40 px label, the icon
        // starts at 69 and the text at 91.
        const int left = (width() - iconSize - 6 - textWidth) / 2;
        icon().paint(&text, QRect(left, (height() - iconSize) / 2, iconSize, iconSize));
        text.drawText(QRect(left + iconSize + 6, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        if (hasFocus()) {
            text.setPen(QPen(QColor(255, 255, 255, 120), 1, Qt::DotLine));
            text.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 5, 5);
        }
        return;
    }
    // The spinner, then the status on one line, cut off at its end.
    const QString status = statusText();
    const int spinner = 14;
    QFont small = font();
    small.setBold(false);
    small.setPointSizeF(font().pointSizeF() / 1.15);
    const QFontMetrics metrics(small);
    // Leaves 12 px free at each side, then takes off the spinner and its gap: a width of 200
    // leaves 156 for the status. A very narrow button makes this negative, hence the max() below.
    const int room = width() - 24 - spinner - 6;
    const QString shown = metrics.elidedText(status, Qt::ElideRight, std::max(room, 0));
    const int total = spinner + (shown.isEmpty() ? 0 : 6 + metrics.horizontalAdvance(shown));
    const int left = (width() - total) / 2;
    const QPointF centre(left + spinner / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor spoke = Qt::white;
        // The spoke just behind spinStep_ is the brightest, and those before it fade out. At step
        // 3, spoke 2 gives 11 and full opacity, spoke 1 gives 10 and about 0.93, and spoke 3 gives
        // 0 and 0.25. Adding 12 keeps the remainder from going negative.
        spoke.setAlphaF(0.25 + 0.75 * ((i + 12 - spinStep_) % 12) / 11.0);
        painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.translate(centre);
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, 3), QPointF(0, 6.5));
        painter.restore();
    }
    if (!shown.isEmpty()) {
        painter.setFont(small);
        painter.setPen(Qt::white);
        painter.drawText(QRect(left + spinner + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
    (void)event;
}

}  // namespace cantavo
