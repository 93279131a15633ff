/*
 * Builds the widgets of all forms once and lets refresh decide from the account's state which of
 * them are visible. A click calls an account operation, the account's `changed` signal leads back
 * to refresh, and the form follows; no handler alters the widgets' visibility directly. Closing is
 * refused until dismiss sets dismissing_, which both reject and closeEvent test.
 */
#include "service/views/SignInSheet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Task.h"
#include "service/UserAccount.h"

namespace cantavo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kWidth = 460;
constexpr int kPadding = 24;
constexpr int kSpacing = 14;

// The platform's text styles, as sizes relative to the body text.
QFont styled(const QFont& body, double scale, bool bold = false) {
    QFont f = body;
    f.setPointSizeF(body.pointSizeF() * scale);
    f.setBold(bold);
    return f;
}
// The ratios assume a 13-point body: there the title gets 17 points, while a 10-point body gives
// about 13.1.
constexpr double kTitle2 = 17.0 / 13.0;
constexpr double kTitle3 = 15.0 / 13.0;
constexpr double kCallout = 12.0 / 13.0;

// Explanations wrap to the sheet's width and take the height they need; what the service or the
// user gave is shown as plain text.
QLabel* paragraph(QWidget* parent, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    // By default QLabel guesses the format, and text that looks like markup would be rendered as
    // such.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace

SignInSheet::SignInSheet(std::shared_ptr<UserAccount> account, MainExecutor& executor, bool sessionRunning,
                         std::function<void()> quit, QWidget* parent)
    : QDialog(parent),
      account_(std::move(account)),
      executor_(executor),
      sessionRunning_(sessionRunning),
      quit_(std::move(quit)) {
    setObjectName("signInSheet");
    setWindowTitle("Sign in to Cantavo");
    setWindowModality(Qt::WindowModal);
    // With the width fixed, the height of the wrapped paragraphs can be worked out, which refresh
    // relies on.
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    auto* title = new QLabel("Sign in to Cantavo", this);
    title->setFont(styled(font(), kTitle2, true));
    column->addWidget(title);

    offlineText_ = paragraph(this,
                             "This computer is offline. You can use Cantavo now; it will ask you to sign in once "
                             "this computer is back online.");
    column->addWidget(offlineText_);

    waitingText_ = paragraph(this);
    column->addWidget(waitingText_);
    code_ = new QLineEdit(this);
    code_->setObjectName("code");
    code_->setPlaceholderText("6-digit code");
    code_->setFont(styled(font(), kTitle3));
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(code_);

    addressText_ = paragraph(this,
                             "Sign in once with your email address. Cantavo emails you a code; no password. Your "
                             "email address and account ID are kept on this computer and go into the logs and "
                             "subtitle files Cantavo saves, so that the publisher knows whose they are.");
    column->addWidget(addressText_);
    email_ = new QLineEdit(this);
    email_->setObjectName("email");
    email_->setPlaceholderText("Email address");
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(email_);

    message_ = paragraph(this);
    message_->setObjectName("message");
    message_->setFont(styled(font(), kCallout));
    // A changed copy of the label's own palette, so the other colours stay; WindowText is the role
    // a QLabel draws its text in.
    QPalette red = message_->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x00, 0x15));
    message_->setPalette(red);
    column->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    left_ = new QPushButton(this);
    left_->setObjectName("left");
    // Push buttons in a QDialog are auto-default unless told otherwise, and would take over Enter
    // when focused. Turned off here and on anotherEmail_, so that Enter stays with default_.
    left_->setAutoDefault(false);
    buttons->addWidget(left_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    busy_ = new QProgressBar(this);
    busy_->setRange(0, 0);  // an indicator of work under way, without an end
    busy_->setTextVisible(false);
    busy_->setFixedSize(48, 10);
    buttons->addWidget(busy_, 0, Qt::AlignVCenter);
    sending_ = new QLabel("Sending\u2026", this);
    buttons->addWidget(sending_, 0, Qt::AlignVCenter);
    anotherEmail_ = new QPushButton("Use Another Email", this);
    anotherEmail_->setObjectName("anotherEmail");
    anotherEmail_->setAutoDefault(false);
    buttons->addWidget(anotherEmail_, 0, Qt::AlignVCenter);
    default_ = new QPushButton(this);
    default_->setObjectName("default");
    default_->setDefault(true);
    buttons->addWidget(default_, 0, Qt::AlignVCenter);
    column->addLayout(buttons);

    connect(left_, &QPushButton::clicked, this, [this] { leftClicked(); });
    connect(anotherEmail_, &QPushButton::clicked, this, [this] { useAnotherEmail(); });
    connect(default_, &QPushButton::clicked, this, [this] { defaultClicked(); });

    // Connected only after every widget exists, because refresh touches them all. The direct call
    // after it is needed since the signal reports changes, not the present state.
    watch_ = account_->changed.connect([this] { refresh(); });
    refresh();
}

// The callback captures this sheet, and the account is shared and may outlive it.
SignInSheet::~SignInSheet() { watch_.disconnect(); }

void SignInSheet::refresh() {
    using Kind = UserAccount::Phase::Kind;
    const auto prompt = account_->prompt(sessionRunning_);
    const auto& phase = account_->phase();
    // Exactly one of the three forms is chosen, with offline first. The sending phase has no form
    // of its own: it counts as the address form, with the field disabled and the default button
    // hidden.
    const bool offline = prompt == AccountSignIn::Prompt::offlineNotice;
    const bool waiting = !offline && phase.kind == Kind::waiting;
    const bool address = !offline && !waiting;

    offlineText_->setVisible(offline);
    waitingText_->setVisible(waiting);
    code_->setVisible(waiting);
    // Only a waiting phase carries an address, so the text is left alone otherwise.
    if (waiting)
        waitingText_->setText("We sent an email to " + q(phase.email) +
                              ". Click the link in it and press Confirm, or type the 6-digit code here.");
    addressText_->setVisible(address);
    email_->setVisible(address);
    email_->setEnabled(phase.kind != Kind::sending);

    message_->setVisible(account_->error().has_value());
    message_->setText(q(account_->error().value_or("")));

    // The wording must agree with leftClicked, which tests the same flag.
    left_->setText(account_->switching() ? "Cancel" : "Quit");
    const bool sending = !offline && phase.kind == Kind::sending;
    // The indicator also runs while waiting, since the poll is then looking for the opened link.
    busy_->setVisible(sending || waiting);
    sending_->setVisible(sending);
    anotherEmail_->setVisible(waiting);
    default_->setVisible(!sending);
    default_->setText(offline ? "Continue Without Signing In" : waiting ? "Sign In" : "Send Email");
    if (waiting && !code_->hasFocus()) code_->setFocus();
    // Limited to idle because the field is disabled while sending, and a disabled widget cannot
    // take the focus. After a failed send the phase is idle again and the focus returns here.
    if (address && phase.kind == Kind::idle && !email_->hasFocus()) email_->setFocus();
    // As tall as the form is now, at the sheet's width.
    layout()->invalidate();
    layout()->activate();
    // Wrapped labels make the height depend on the width, so it is asked for at kWidth; sizeHint
    // serves a layout without that dependence. The layout is invalidated first because hiding and
    // showing widgets outdates its cached sizes.
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : sizeHint().height());
}

void SignInSheet::defaultClicked() {
    using Kind = UserAccount::Phase::Kind;
    // Tested before the phase, in the same order as refresh, so the click does what the button's
    // label says.
    if (account_->prompt(sessionRunning_) == AccountSignIn::Prompt::offlineNotice) {
        account_->setContinuedOffline(true);
        return;
    }
    switch (account_->phase().kind) {
        case Kind::idle: sendEmail(); break;
        case Kind::waiting: submitCode(); break;
        case Kind::sending: break;
    }
}

// The text is copied out before the coroutine starts, and the coroutine holds the account itself,
// so it does not depend on this sheet.
void SignInSheet::sendEmail() { spawn(executor_, account_->sendEmail(email_->text().toStdString())); }

void SignInSheet::submitCode() { spawn(executor_, account_->submitCode(code_->text().toStdString())); }

// The order matters: cancel also ends a switch, so switching is set again afterwards. A user with
// a stored identity would otherwise be due no prompt and lose the sheet; without an identity the
// prompt stays due anyway.
void SignInSheet::useAnotherEmail() {
    code_->clear();
    account_->cancel();
    if (account_->identity()) account_->setSwitching(true);
}

void SignInSheet::leftClicked() {
    // Cancelling a switch leaves the stored identity as it was.
    if (account_->switching()) account_->cancel();
    else if (quit_) quit_();
}

void SignInSheet::dismiss() {
    // Set before close(), which delivers the close event during the call and would find it
    // refused.
    dismissing_ = true;
    watch_.disconnect();
    close();
}

// QDialog sends Escape here, and its own closeEvent also calls reject() on a visible dialog. Both
// overrides therefore have to let a dismissal through.
void SignInSheet::reject() {
    if (dismissing_) QDialog::reject();
}

void SignInSheet::closeEvent(QCloseEvent* event) {
    if (dismissing_) QDialog::closeEvent(event);
    else event->ignore();
}

}  // namespace cantavo
