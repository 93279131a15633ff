/*
 * Shows an orange text with a restart button and calls the relaunch function it was given: at once
 * when nothing runs, or after a confirmation while captions run. setNotice() decides whether the
 * banner is visible, while setRunning() only records the state that the next press reads. The
 * confirmation box is made on the first press that needs it and then reused, so its handler is
 * connected once.
 */
#include "app/views/RestartNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace cantavo {

namespace {
const QColor kOrange(255, 149, 0);
}

RestartNotice::RestartNotice(std::function<void()> relaunch, QWidget* parent)
    : QWidget(parent), relaunch_(std::move(relaunch)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    text_ = new QLabel(this);
    QFont semibold = text_->font();
    semibold.setWeight(QFont::DemiBold);
    text_->setFont(semibold);
    QPalette orange = text_->palette();
    orange.setColor(QPalette::WindowText, kOrange);
    text_->setPalette(orange);
    row->addWidget(text_, 0, Qt::AlignVCenter);

    // The prominent button of the row: the accent colour filled, at the small size.
    button_ = new QPushButton("Restart Cantavo", this);
    QFont small = button_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    button_->setFont(small);
    QPalette accent = button_->palette();
    accent.setColor(QPalette::Button, accent.color(QPalette::Highlight));
    accent.setColor(QPalette::ButtonText, accent.color(QPalette::HighlightedText));
    button_->setPalette(accent);
    button_->setAutoFillBackground(true);
    button_->setDefault(true);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    connect(button_, &QPushButton::clicked, this, [this] { restartPressed(); });
    setVisible(false);
}

void RestartNotice::setNotice(const std::optional<std::string>& text) {
    // Without a text the label keeps its old one, hidden along with the banner.
    if (text) text_->setText(QString::fromStdString(*text));
    setVisible(text.has_value());
}

void RestartNotice::setRunning(bool running) { running_ = running; }

// The box outlives its closing, so the pointer alone does not tell whether it is shown.
QMessageBox* RestartNotice::confirmation() const {
    return confirmation_ && confirmation_->isVisible() ? confirmation_ : nullptr;
}

void RestartNotice::restartPressed() {
    if (!running_) {
        relaunch_();
        return;
    }
    if (!confirmation_) {
        confirmation_ = new QMessageBox(QMessageBox::Question, "Cantavo", kConfirmation, QMessageBox::NoButton, this);
        auto* restart = confirmation_->addButton("Restart", QMessageBox::AcceptRole);
        confirmation_->addButton("Not now", QMessageBox::RejectRole);
        connect(confirmation_, &QMessageBox::buttonClicked, this, [this, restart](QAbstractButton* pressed) {
            if (pressed == restart) relaunch_();
        });
    }
    // open() returns at once, so the event loop keeps running while the question stands; the
    // answer arrives through buttonClicked.
    confirmation_->open();
}

}  // namespace cantavo
