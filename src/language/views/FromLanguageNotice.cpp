/*
 * Shows a finding as a bar with two buttons whose meaning depends on confirming_. The first press
 * of the change button only asks; the second runs the action. The other button takes the question
 * back, or dismisses the finding when none is open. Texts and visibility are derived in refresh
 * from finding_ and confirming_, and the finding itself changes only through setFinding, so the
 * owner decides when the bar goes away.
 */
#include "language/views/FromLanguageNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace cantavo {

FromLanguageNotice::FromLanguageNotice(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    row->addWidget(message_, 1);
    change_ = new QPushButton(this);
    change_->setAutoDefault(false);
    connect(change_, &QPushButton::clicked, this, [this] {
        if (!confirming_) {
            confirming_ = true;
            refresh();
            return;
        }
        // Cleared before the action runs, so that a setFinding call made from inside it draws the
        // first stage and not the question again.
        confirming_ = false;
        if (actions_.change) actions_.change();
    });
    row->addWidget(change_);
    keep_ = new QPushButton(this);
    keep_->setAutoDefault(false);
    connect(keep_, &QPushButton::clicked, this, [this] {
        if (confirming_) {
            confirming_ = false;
            refresh();
            return;
        }
        if (actions_.dismiss) actions_.dismiss();
    });
    row->addWidget(keep_);
    setVisible(false);
}

void FromLanguageNotice::setFinding(const std::optional<FromLanguageCheck::Finding>& finding) {
    // The same finding given again leaves an open question standing. A different one closes it, so
    // that a press cannot confirm a language other than the one asked about.
    if (finding != finding_) confirming_ = false;
    finding_ = finding;
    refresh();
}

QString FromLanguageNotice::message() const { return message_->text(); }

void FromLanguageNotice::refresh() {
    setVisible(finding_.has_value());
    // While hidden, the labels keep their last texts, and message() still returns them.
    if (!finding_) return;
    const QString heard = QString::fromUtf8(displayName(finding_->heard).data());
    if (confirming_) {
        message_->setText("The captions start again with From set to " + heard + ". The lines on screen are cleared.");
        change_->setText("Change From to " + heard);
        keep_->setText("Cancel");
    } else {
        message_->setText(QString::fromStdString(finding_->message()));
        change_->setText(QString::fromStdString(finding_->buttonTitle()));
        keep_->setText("Keep " + QString::fromUtf8(displayName(finding_->from).data()));
    }
}

void FromLanguageNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlpha(40);
    painter.fillRect(rect(), tint);
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

}  // namespace cantavo
