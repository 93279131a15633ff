/*
 * Draws a rounded, slightly see-through panel with a text and a button. setCode drives it all: it
 * sets the text, fits the size and shows or hides the panel. The owner places it in its parent,
 * and a click runs the action stored last.
 */
#include "audio/views/YouTubeRefusalNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace cantavo {

YouTubeRefusalNotice::YouTubeRefusalNotice(QWidget* parent) : QFrame(parent) {
    // Leaves the corners outside the rounded shape unpainted, so what lies beneath shows there.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    QFont callout = label_->font();
    // A little smaller than the usual text: 10 points become 9.5.
    callout.setPointSizeF(callout.pointSizeF() * 0.95);
    label_->setFont(callout);
    button_ = new QPushButton(tr("Play in Browser"), this);
    button_->setDefault(true);
    button_->setAutoDefault(false);
    // Filled with the accent colour, as a prominent button is.
    QPalette prominent = button_->palette();
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    button_->setPalette(prominent);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // The action is looked up at the click, so it may be set or replaced after construction.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (onPlayInBrowser_) onPlayInBrowser_();
    });
    // There is no code yet.
    setVisible(false);
}

QString YouTubeRefusalNotice::text(int code) {
    return tr("YouTube won't play this video here (error %1). Captions work from your browser too.").arg(code);
}

QString YouTubeRefusalNotice::shownText() const { return label_->text(); }

void YouTubeRefusalNotice::setCode(std::optional<int> code) {
    code_ = code;
    label_->setText(code ? text(*code) : QString());
    // After the text is set, as the size follows from it.
    adjustSize();
    setVisible(code.has_value());
}

void YouTubeRefusalNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The 1 pixel pen is centred on the path, so half a pixel of inset keeps the border inside the
    // widget: 300 by 50 gives a shape of 299 by 49.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QColor material = palette().color(QPalette::Window);
    // Of 255, so about 92 percent opaque.
    material.setAlpha(235);
    painter.fillPath(shape, material);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(shape);
}

}  // namespace cantavo
