/*
 * Builds the agreement sheet and carries the user's answers into the stored choices and the
 * agreement. Agree goes straight to finish() when the logs box is ticked; otherwise a question is
 * put first, and its answer counts instead of the box. finish() stores the logs choice, accepts
 * the agreement and then starts telling the service, in that order. Closing is separate: the sheet
 * ignores attempts to close it until dismiss() sets a flag that both reject() and closeEvent()
 * test.
 */
#include "uploads/views/PrivacyAgreementSheet.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include "core/MainExecutor.h"
#include "core/Task.h"
#include "settings/MacChoices.h"
#include "uploads/PrivacyAgreement.h"
#include "uploads/views/PrivacyPolicyText.h"
#include "views/TextStyles.h"

namespace cantavo {

// Shown both under the checkbox and in the follow-up question, so the two places describe the same
// data.
const char* PrivacyAgreementSheet::kDetails =
    "Optional. After each session, its log and subtitle details, and after worship what was heard of the singing, "
    "the worship plan (also songs from Planning Center) and the slide changes by the app or the operator, go to the "
    "publisher, who reviews them, also with AI tools, to fix misheard and mistranslated words in language pack "
    "updates. Sermon text can include sensitive details; never audio or video. Kept 6 months. You can change this "
    "in Settings at any time.";

namespace {

// Plain text keeps any markup characters in the wording literal.
QLabel* wrapping(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Tells the service this computer's choices when they differ from what it was last told.
Task<void> tellIfNeeded(std::shared_ptr<MacChoices> choices) {
    // The coroutine takes the pointer by value, so the choices outlive the sheet if telling is
    // still under way when it goes.
    if (choices->needsTelling()) co_await choices->tell();
}

}  // namespace

// `sentBefore_` reads the member `choices_`, not the parameter, which has been moved from by then.
// This relies on `choices_` being declared before `sentBefore_` in the class. A choice never made
// counts as not sent.
PrivacyAgreementSheet::PrivacyAgreementSheet(PrivacyAgreement& agreement, std::shared_ptr<MacChoices> choices,
                                             MainExecutor& executor, std::optional<std::string> policyURL,
                                             std::function<void()> quit, QWidget* parent)
    : QDialog(parent),
      agreement_(agreement),
      choices_(std::move(choices)),
      executor_(executor),
      quit_(std::move(quit)),
      sentBefore_(choices_->sessionLogs().value_or(false)) {
    using views::TextStyle;
    const bool agreedBefore = agreement_.acceptedVersion().has_value();
    setWindowTitle("Privacy Policy");
    setFixedWidth(540);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);

    auto* title = wrapping(agreedBefore ? "The privacy policy has changed" : "Before you start: privacy", this);
    title->setFont(views::font(*this, TextStyle::title2, QFont::Bold));
    stack->addWidget(title);
    stack->addWidget(wrapping("Please read how Cantavo handles your information. Sermons are captioned on this "
                              "computer; only what is listed below is sent. Sending session logs is a separate "
                              "choice below.",
                              this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("policyScroll");
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMinimumHeight(260);
    scroll->setMaximumHeight(360);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto* text = new PrivacyPolicyText;
    text->setObjectName("policyText");
    text->setContentsMargins(12, 12, 12, 12);
    scroll->setWidget(text);
    // The policy lies on a rounded panel a shade off the window's own background.
    const QString panel = palette().color(QPalette::AlternateBase).name();
    scroll->setStyleSheet(QString("QScrollArea#policyScroll { background: %1; border-radius: 8px; }"
                                  " QWidget#policyText { background: %1; }")
                              .arg(panel));
    // The viewport would otherwise fill its own rectangle over the panel's rounded background.
    scroll->viewport()->setAutoFillBackground(false);
    stack->addWidget(scroll, 1);

    auto* logsRow = new QHBoxLayout;
    logsRow->setSpacing(6);
    sendLogs_ = new QCheckBox(this);
    // On a first agreement the box starts ticked. After an earlier one it repeats the stored
    // choice, so someone who had logs off finds it unticked when the policy changes.
    sendLogs_->setChecked(agreedBefore ? sentBefore_ : true);
    sendLogs_->setAccessibleName("Help improve Cantavo's quality by sending session logs");
    logsRow->addWidget(sendLogs_, 0, Qt::AlignTop);
    auto* logsTexts = new QVBoxLayout;
    logsTexts->setSpacing(2);
    auto* logsLabel = wrapping("Help improve Cantavo's quality by sending session logs (sermon text and "
                               "translations, and what was heard during worship)",
                               this);
    logsLabel->setBuddy(sendLogs_);
    auto* details = wrapping(kDetails, this);
    details->setFont(views::font(*this, TextStyle::callout));
    views::setTone(*details, views::color(palette(), views::Tone::secondary));
    logsTexts->addWidget(logsLabel);
    logsTexts->addWidget(details);
    logsRow->addLayout(logsTexts, 1);
    stack->addLayout(logsRow);

    auto* buttons = new QHBoxLayout;
    auto* quitButton = new QPushButton("Quit", this);
    // In a dialog, an auto-default button becomes the default while it has the focus. Turning that
    // off leaves Enter with Agree.
    quitButton->setAutoDefault(false);
    connect(quitButton, &QPushButton::clicked, this, [this] {
        if (quit_) quit_();
    });
    buttons->addWidget(quitButton, 0, Qt::AlignVCenter);
    // The window's own Quit shortcut is blocked while the sheet is over it.
    auto* quitKey = new QShortcut(QKeySequence("Ctrl+Q"), this);
    connect(quitKey, &QShortcut::activated, this, [this] {
        if (quit_) quit_();
    });
    if (policyURL) {
        const QUrl url(QString::fromStdString(*policyURL));
        // The address is percent-encoded and then HTML-escaped because it sits inside an attribute
        // of rich text: an `&` in a query becomes `&amp;` and cannot break the markup.
        auto* link = new QLabel(QString("<a href=\"%1\">Open on %2</a>")
                                    .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), url.host().toHtmlEscaped()),
                                this);
        link->setObjectName("policyLink");
        link->setTextFormat(Qt::RichText);
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(link, &QLabel::linkActivated, this, [url] { QDesktopServices::openUrl(url); });
        buttons->addWidget(link, 0, Qt::AlignVCenter);
    }
    buttons->addStretch();
    auto* agreeButton = new QPushButton("Agree", this);
    agreeButton->setDefault(true);
    connect(agreeButton, &QPushButton::clicked, this, [this] { agree(); });
    buttons->addWidget(agreeButton, 0, Qt::AlignVCenter);
    stack->addLayout(buttons);
    agreeButton->setFocus();
    // The wrapped texts' heights are known only at the sheet's width.
    setMinimumHeight(stack->totalHeightForWidth(540));
}

bool PrivacyAgreementSheet::sendLogs() const { return sendLogs_->isChecked(); }

// True only when both hold: an accepted version exists and logs were on when the sheet opened.
// Ticking or unticking the box does not change it.
bool PrivacyAgreementSheet::asksToKeep() const { return agreement_.acceptedVersion().has_value() && sentBefore_; }

void PrivacyAgreementSheet::agree() {
    // A question already on screen will call finish() itself; a second one would record the
    // answers twice.
    if (question_) return;
    if (sendLogs()) finish(true);
    else askAboutLogs();
}

void PrivacyAgreementSheet::askAboutLogs() {
    const bool keep = asksToKeep();
    const QString title = keep ? "Keep sending session logs?" : "Help improve Cantavo's captions?";
    question_ = new QMessageBox(QMessageBox::Question, title, title, QMessageBox::NoButton, this);
    question_->setTextFormat(Qt::PlainText);
    question_->setInformativeText(kDetails);
    question_->setWindowModality(Qt::WindowModal);
    QPushButton* yes = question_->addButton(keep ? "Keep Sending" : "Send Session Logs", QMessageBox::AcceptRole);
    QPushButton* no = question_->addButton(keep ? "Stop Sending" : "Not Now", QMessageBox::RejectRole);
    question_->setDefaultButton(yes);
    // Escape counts as the refusing answer, so leaving the question that way records logs as off
    // and still completes the agreement.
    question_->setEscapeButton(no);
    // The member is cleared before finish(), so logsQuestion() no longer returns the answered box
    // while the choices are being stored. The box is still emitting this signal, hence
    // deleteLater() rather than a direct delete.
    connect(question_, &QMessageBox::finished, this, [this, yes] {
        QMessageBox* box = question_;
        question_ = nullptr;
        const bool send = box->clickedButton() == yes;
        box->deleteLater();
        finish(send);
    });
    // open() returns at once, unlike exec(); the flow continues in the handler above.
    question_->open();
}

void PrivacyAgreementSheet::finish(bool sendLogs) {
    choices_->setSessionLogs(sendLogs);
    // Worked out before accept(), while the agreement still shows the state before this answer.
    // Someone who agreed earlier with logs on gives true, with logs off false, and someone who
    // never agreed gives no value, which keeps a first agreement distinct from an earlier refusal.
    const std::optional<bool> earlier =
        agreement_.acceptedVersion() ? std::optional<bool>(sentBefore_) : std::nullopt;
    agreement_.accept(earlier);
    // Not awaited: the sheet goes at once and the service hears of the choices in the background.
    spawn(executor_, tellIfNeeded(choices_));
}

// The flag has to be set before close(): QDialog's close handling calls reject() on a visible
// dialog, so both overrides must already let it through.
void PrivacyAgreementSheet::dismiss() {
    dismissing_ = true;
    close();
}

// Escape arrives here without passing through closeEvent(), so each needs its own test of the
// flag.
void PrivacyAgreementSheet::reject() {
    if (dismissing_) QDialog::reject();
}

void PrivacyAgreementSheet::closeEvent(QCloseEvent* event) {
    if (dismissing_) QDialog::closeEvent(event);
    else event->ignore();
}

}  // namespace cantavo
