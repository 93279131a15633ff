/*
 * Builds the Settings window as one scrolling column of sections and keeps its controls in step
 * with the objects in its environment. Checkboxes follow two paths: those made with bind read and
 * write a settings key directly, while the three sharing choices go through the choices object.
 * Changes made elsewhere arrive through watches that redraw the window or the one bound box. The
 * constructor makes every widget first, then connects the redraws and calls refresh, which relies
 * on all of them existing. Wrapped notes make the column's height depend on its width, so
 * fitContent measures it again after a redraw.
 */
#include "settings/views/SettingsView.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "checks/IdleStop.h"
#include "core/Settings.h"
#include "engines/KoreanRecovery.h"
#include "engines/SpeechCompute.h"
#include "service/ConnectivityMonitor.h"
#include "service/UserAccount.h"
#include "settings/MacChoices.h"
#include "settings/views/GroupSection.h"
#include "uploads/PrivacyAgreement.h"
#include "views/Symbols.h"
#include "views/TextStyles.h"

namespace cantavo {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The idle stop's spans as the window words them: 20 minutes of quiet, then a 5-minute countdown.
constexpr double kIdleStopAfter = 1500;
// The three spans belong together: 1200 seconds of quiet plus a 300-second countdown make 1500, or
// 25 minutes. They serve only this window's wording, so changing them here changes no timing.
constexpr double kIdleWarnAfter = 1200;
constexpr double kIdleCountdown = 300;

// A secondary-toned paragraph that wraps, so its height is known only once its width is. Plain
// text keeps characters such as < in a note from being read as markup.
QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(views::font(*parent, views::TextStyle::callout));
    views::setTone(*label, views::color(parent->palette(), views::Tone::secondary));
    return label;
}

QGroupBox* section(const QString& header, QVBoxLayout* form, QWidget* parent) {
    auto* box = new QGroupBox(header, parent);
    box->setLayout(new QVBoxLayout);
    form->addWidget(box);
    return box;
}

// The cast holds only for boxes made by section, which gives each one a QVBoxLayout.
QVBoxLayout* rowsOf(QGroupBox* box) { return static_cast<QVBoxLayout*>(box->layout()); }

}  // namespace

// An agreement counts only for the current policy version: an older accepted version gives the
// same text as none at all, because an empty optional never equals a string.
std::string SettingsView::privacyNote(const std::optional<std::string>& acceptedVersion) {
    if (acceptedVersion == std::string(PrivacyPolicy::version))
        return std::string("You agreed to the privacy policy of ") + PrivacyPolicy::effectiveDate + ".";
    return "You have not agreed to the privacy policy yet.";
}

// The environment's choices and defaults are used without a test and must be set. Account, groups,
// connectivity, agreement, the policy address and the callbacks may be missing; their controls are
// then left out, disabled or without effect.
SettingsView::SettingsView(Environment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setWindowTitle("Settings");
    // The width is repeated in fitContent; change both together.
    setFixedSize(520, 640);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    form_ = new QVBoxLayout(content);
    form_->setContentsMargins(20, 16, 20, 16);
    form_->setSpacing(12);
    // Set only now that the content has its layout, as QScrollArea requires; from here the scroll
    // area owns the content.
    scroll->setWidget(content);

    // 1. Window
    auto* window = section("Window", form_, content);
    if (environment_.appearancePicker) rowsOf(window)->addWidget(environment_.appearancePicker());
    rowsOf(window)->addWidget(note("Same as the system follows the desktop's light or dark style. The projector and "
                                   "subtitle overlay keep their own colors.",
                                   content));

    // 2. Audio Input
    auto* input = section("Audio Input", form_, content);
    auto* idle = new QCheckBox(q("Stop after " + IdleStop::span(kIdleStopAfter) + " without sound"), content);
    idle->setToolTip(q("With no sound at the Audio Input, no caption line and nothing done in Cantavo for " +
                       IdleStop::span(kIdleWarnAfter) + ", a warning sounds and counts down " +
                       IdleStop::span(kIdleCountdown) + " with Keep Running, then captions stop. " +
                       "Audio Input only: YouTube and media files stop at their end. " +
                       "Turn off if your feed is muted on purpose for that long."));
    // The function gives the value for a key that was never stored, so the idle stop is on until
    // someone turns it off.
    bind(idle, IdleStop::kEnabledKey, [] { return true; });
    rowsOf(input)->addWidget(idle);

    // 3. Korean + English interpreter
    auto* korean = section("Korean + English interpreter", form_, content);
    auto* recovers = new QCheckBox("Recover the preacher's Korean spoken over the interpreter", content);
    static const std::string koreanKey(KoreanRecovery::kSettingKey);
    bind(recovers, koreanKey.c_str(), [] { return false; });
    rowsOf(korean)->addWidget(recovers);
    rowsOf(korean)->addWidget(note("When the preacher's Korean comes out as the interpreter's English, Cantavo listens "
                                   "again for the Korean and captions it. Some lines may come a few seconds later. "
                                   "Korean + English interpreter on Enhanced speech only; applies from the next Start.",
                                   content));

    // 4. Account
    auto* account = section("Account", form_, content);
    accountText_ = new QLabel(content);
    views::setTone(*accountText_, views::color(palette(), views::Tone::secondary));
    accountEmail_ = new QLabel(content);
    accountID_ = new QLabel(content);
    accountID_->setObjectName("accountID");
    accountID_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (QLabel* label : {accountText_, accountEmail_, accountID_}) {
        label->setTextFormat(Qt::PlainText);
        rowsOf(account)->addWidget(label);
    }
    // Selectable so that the address and the ID can be copied, by mouse or keyboard.
    for (QLabel* label : {accountEmail_, accountID_})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* signInRow = new QHBoxLayout;
    signInRow->addStretch();
    signIn_ = new QPushButton(content);
    signIn_->setAutoDefault(false);
    signInRow->addWidget(signIn_);
    rowsOf(account)->addLayout(signInRow);
    // Only asks the account to begin switching. The section's texts follow later, when the account
    // reports a change.
    connect(signIn_, &QPushButton::clicked, this, [this] {
        if (environment_.account) environment_.account->setSwitching(true);
    });

    // 5. Group, with the row that adds a first group in its place while there are fewer than two.
    if (environment_.groups) {
        groupSection_ = new GroupSection(*environment_.groups, content);
        form_->addWidget(groupSection_);
        // Switching between the full rows and the single add button changes the column's height.
        watches_.push_back(groupSection_->shownChanged.connect([this] { fitContent(); }));
    }

    // 6. Planning Center: its own section, not part of this build.

    // 7. Usage data
    auto* usage = section("Usage data", form_, content);
    usage_ = new QCheckBox("Share usage data", content);
    rowsOf(usage)->addWidget(usage_);
    // clicked reports the user's own clicks, not setChecked, so refresh can set this box without
    // writing the value back. The next two sharing boxes work the same way.
    connect(usage_, &QCheckBox::clicked, this, [this](bool on) { environment_.choices->setSharesUsage(on); });

    // 8. Sessions for correction
    auto* sessions = section("Sessions for correction", form_, content);
    rowsOf(sessions)->addWidget(note(
        "After each session, its subtitles and recording are uploaded. A session's worship plan goes with it, also "
        "songs from Planning Center. Your church's invited volunteers correct them in the Subtitle Editor. Only an "
        "Audio input session goes with its recording. Files are deleted within 12 months. Off applies at once, also "
        "to a running session. On applies from the next Start.",
        content));
    sessions_ = new QCheckBox("Upload sessions for correction", content);
    rowsOf(sessions)->addWidget(sessions_);
    connect(sessions_, &QCheckBox::clicked, this, [this](bool on) { environment_.choices->setUploadsSessions(on); });

    // 9. Session logs
    auto* logs = section("Session logs", form_, content);
    rowsOf(logs)->addWidget(note("Each Start\u2013Stop writes a log of what was recognized and translated, timings, "
                                 "and errors, for finding the cause of a problem later.",
                                 content));
    logs_ = new QCheckBox("Help improve Cantavo: send session logs", content);
    rowsOf(logs)->addWidget(logs_);
    connect(logs_, &QCheckBox::clicked, this, [this](bool on) { environment_.choices->setSendsSessionLogs(on); });

    // 10. The speech engine's compute, without a header.
    auto* speech = section("", form_, content);
    gpu_ = new QCheckBox("Use GPU only", content);
    bind(gpu_, kSpeechOnGPUKey, [] { return SpeechCompute::defaultOnGPU(); });
    rowsOf(speech)->addWidget(gpu_);
    relaunchRow_ = new QWidget(content);
    auto* relaunch = new QHBoxLayout(relaunchRow_);
    relaunch->setContentsMargins(0, 0, 0, 0);
    const QColor orange = views::color(palette(), views::Tone::orange);
    auto* icon = new QLabel(relaunchRow_);
    icon->setPixmap(symbolIcon("arrow.clockwise", orange).pixmap(14, 14));
    auto* reopen = new QLabel("Reopen Cantavo to apply.", relaunchRow_);
    reopen->setFont(views::font(*this, views::TextStyle::callout));
    views::setTone(*reopen, orange);
    auto* now = new QPushButton("Relaunch Now", relaunchRow_);
    now->setAutoDefault(false);
    now->setToolTip("Quits Cantavo and opens it again. Captions running now are stopped and their subtitles saved first.");
    connect(now, &QPushButton::clicked, this, [this] {
        if (environment_.relaunch) environment_.relaunch();
    });
    relaunch->addWidget(icon, 0, Qt::AlignVCenter);
    relaunch->addWidget(reopen, 0, Qt::AlignVCenter);
    relaunch->addStretch();
    relaunch->addWidget(now, 0, Qt::AlignVCenter);
    rowsOf(speech)->addWidget(relaunchRow_);
    // Uses toggled, not clicked, so a change arriving from the settings store also updates the
    // relaunch row. It is connected after bind because bind may already toggle the box, and
    // refreshSpeech needs relaunchRow_ to exist.
    connect(gpu_, &QCheckBox::toggled, this, [this] { refreshSpeech(); });

    // 11. Privacy
    auto* privacy = section("Privacy", form_, content);
    privacy_ = note("", content);
    privacy_->setObjectName("privacyNote");
    rowsOf(privacy)->addWidget(privacy_);
    if (environment_.policyURL) {
        // The address is percent-encoded and then HTML-escaped, so a quote in it cannot end the
        // href early. For example, ?a=1&b=2 is written as ?a=1&amp;b=2, and the label turns it
        // back when the link is followed.
        auto* link = new QLabel(QString("<a href=\"%1\">Read the Privacy Policy</a>")
                                    .arg(QUrl(q(*environment_.policyURL)).toString(QUrl::FullyEncoded).toHtmlEscaped()),
                                content);
        link->setTextFormat(Qt::RichText);
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(link, &QLabel::linkActivated, this, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
        rowsOf(privacy)->addWidget(link);
    }
    // Takes up spare height, so the sections stay together at the top.
    form_->addStretch();

    auto redraw = [this] { refresh(); };
    watches_.push_back(environment_.choices->changed.connect(redraw));
    if (environment_.account) watches_.push_back(environment_.account->changed.connect(redraw));
    if (environment_.connectivity) {
        watches_.push_back(environment_.connectivity->observe(redraw));
    }
    if (environment_.agreement)
        watches_.push_back(environment_.agreement->acceptedVersionChanged().connect([this](const auto&) { refresh(); }));
    // Fills everything bind did not: the account, the sharing choices, the relaunch row and the
    // privacy note. It then sets the first height.
    refresh();
}

// The watches call into this window and its checkboxes, so they end here, before the base class
// deletes the child widgets.
SettingsView::~SettingsView() {
    for (auto& watch : watches_) watch.disconnect();
}

// Ties a checkbox to one key in both directions. A click writes the key; a change to the key runs
// read, whose setChecked emits no clicked and so writes nothing back. The settings object is held
// by reference and must outlive the window, while the key's text is copied.
void SettingsView::bind(QCheckBox* box, const char* key, std::function<bool()> fallback) {
    Settings& defaults = *environment_.defaults;
    const std::string name(key);
    auto read = [&defaults, name, fallback, box] {
        // A stored false wins over a fallback of true; the fallback counts only when the key has
        // no value. It is asked anew at each read, so a default that is worked out is not frozen.
        const bool on = defaults.boolValue(name).value_or(fallback());
        if (box->isChecked() != on) box->setChecked(on);
    };
    read();
    toggles_.push_back(box);
    // Written at once; a change other code makes to the key while the window is open shows.
    connect(box, &QCheckBox::clicked, this, [&defaults, name](bool on) { defaults.setBool(name, on); });
    watches_.push_back(defaults.observe(name, read));
}

// Finds a box at any depth by its exact label, or gives null. Rewording a label therefore also
// changes what callers must ask for.
QCheckBox* SettingsView::toggle(const QString& label) const {
    for (auto* box : findChildren<QCheckBox*>())
        if (box->text() == label) return box;
    return nullptr;
}

// Safe to run on any change, since it only reads state into the widgets. Bound boxes are left to
// their own watches. fitContent comes last because the texts and rows set before it decide the
// height.
void SettingsView::refresh() {
    refreshAccount();
    const MacChoices& choices = *environment_.choices;
    usage_->setChecked(choices.sharesUsage());
    sessions_->setChecked(choices.uploadsSessions());
    logs_->setChecked(choices.sendsSessionLogs());
    refreshSpeech();
    // Without an agreement object the note reads as not yet agreed.
    privacy_->setText(q(privacyNote(environment_.agreement ? environment_.agreement->acceptedVersion() : std::nullopt)));
    if (groupSection_) groupSection_->refresh();
    fitContent();
}

void SettingsView::fitContent() {
    // The wrapped notes' heights are known only at the form's width, which the scroll area does
    // not ask for by itself.
    QWidget* content = form_->parentWidget();
    // Room for the vertical scroll bar is always set aside: a 16-pixel bar leaves 504 of the 520.
    // Measured at the full width, the notes would wrap into fewer lines than they need once the
    // bar shows.
    const int width = 520 - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // A resizable scroll area does not shrink its content below this minimum; it scrolls instead,
    // so no note is cut off.
    content->setMinimumHeight(form_->totalHeightForWidth(width));
}

// Shows either the email and ID or a single status line, never both. A missing account object
// counts as not configured and signed out.
void SettingsView::refreshAccount() {
    const UserAccount* account = environment_.account;
    const bool configured = account && account->isConfigured();
    const auto identity = account ? account->identity() : std::nullopt;
    accountText_->setVisible(!identity);
    accountEmail_->setVisible(identity.has_value());
    accountID_->setVisible(identity.has_value());
    if (identity) {
        accountEmail_->setText(q(identity->email));
        accountID_->setText(q("Account ID: " + identity->accountID));
    } else {
        accountText_->setText(configured ? "Not signed in" : "Sign-in is not set up in this build.");
    }
    signIn_->setText(identity ? "Sign In with Another Email\u2026" : "Sign In\u2026");
    const ConnectivityMonitor* network = environment_.connectivity;
    // Signing in needs the service, so the button also stays off while the network is up but
    // requests are failing, and when there is no connectivity monitor to ask.
    signIn_->setEnabled(configured && network && network->networkConnected() && !network->requestsFailing());
}

void SettingsView::refreshSpeech() {
    // Before the engine was loaded in this run nothing differs.
    const std::optional<bool> loaded = environment_.loadedOnGPU ? environment_.loadedOnGPU() : std::nullopt;
    const bool chosen = gpu_->isChecked();
    // With nothing loaded, value_or gives back the choice itself, so the two sides match and the
    // row hides. Loaded on the GPU with the box now off, true differs from false and the row
    // shows; ticking the box again hides it.
    relaunchRow_->setVisible(chosen != loaded.value_or(chosen));
}

}  // namespace cantavo
