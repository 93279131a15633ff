/*
 * Builds the dialog that asks which spoken language a session should start with. The constructor
 * lays out the title, an optional reason why the current language cannot run, one button with a
 * description per offered language, and Cancel. A language button hands its language to the start
 * callback, while Cancel and Escape both go through reject() to the cancel callback. Neither path
 * closes the dialog here.
 */
#include "app/views/SourceConfirmation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/MainWindowTexts.h"

namespace cantavo {

SourceConfirmation::SourceConfirmation(SourceLanguage current, std::vector<SourceLanguage> offered,
                                       std::optional<std::string> unavailable,
                                       std::function<void(SourceLanguage)> start, std::function<void()> cancel,
                                       QWidget* parent)
    : QDialog(parent), cancelAction_(std::move(cancel)) {
    setWindowTitle("Start");
    setModal(true);
    setFixedWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(QString::fromStdString(mainwindow::confirmationTitle(current)), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    if (unavailable) {
        unavailable_ = new QLabel(QString::fromStdString(*unavailable), this);
        unavailable_->setTextFormat(Qt::PlainText);
        unavailable_->setWordWrap(true);
        column->addWidget(unavailable_);
    }
    for (SourceLanguage language : offered) {
        const bool isCurrent = language == current;
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        auto* button = new QPushButton(QString::fromStdString(mainwindow::confirmationButton(language, isCurrent)), this);
        // If the current language is not among the offered ones, this is false for each button,
        // and Return has no default to press.
        button->setDefault(isCurrent);
        button->setAutoDefault(isCurrent);
        // start is a constructor parameter, so each button's lambda keeps its own copy, along with
        // its language, for clicks that come after the constructor has returned.
        connect(button, &QPushButton::clicked, this, [start, language] { start(language); });
        auto* row = new QHBoxLayout;
        row->addWidget(button);
        row->addStretch(1);
        block->addLayout(row);
        auto* description = new QLabel("- " + QString::fromStdString(mainwindow::sourceDescription(language)), this);
        description->setTextFormat(Qt::PlainText);
        description->setContentsMargins(4, 0, 0, 0);
        description->setForegroundRole(QPalette::PlaceholderText);
        block->addWidget(description);
        column->addLayout(block);
        buttons_.push_back(button);
    }
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    cancel_ = new QPushButton("Cancel", this);
    // In a dialog, an auto-default button becomes the default when it gets the focus; switching
    // that off keeps Return from cancelling.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    bottom->addWidget(cancel_);
    column->addLayout(bottom);
    if (!buttons_.empty()) buttons_.front()->setFocus();
}

// QDialog::reject() is not called, so the dialog stays open until its owner closes it. Without a
// cancel action, Escape and Cancel do nothing.
void SourceConfirmation::reject() {
    if (cancelAction_) cancelAction_();
}

}  // namespace cantavo
