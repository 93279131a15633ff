/*
 * Builds the sidebar footer once in the constructor, then keeps it current by pulling state:
 * refresh() reads the view model and the optional callbacks in context_.actions and sets
 * visibility, text and enabled state from them. Nothing here subscribes to changes, so the owner
 * has to call refresh() after one. The exception is the elapsed time, which a timer redraws while
 * a session runs; refresh() starts and stops that timer. Clicks go the other way, through the
 * callbacks, the view model or the shared audio permissions.
 */
#include "app/views/ControlPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "app/MainWindowTexts.h"
#include "app/views/StartStopButton.h"
#include "app/views/WindowContext.h"
#include "audio/AudioPermissions.h"
#include "controller/CantavoViewModel.h"
#include "core/MainExecutor.h"
#include "views/Symbols.h"
#include "views/TextStyles.h"

namespace cantavo {
namespace {

QPushButton* link(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton { color: palette(link); border: none; padding: 0; text-align: left; }");
    button->setFont(views::font(*button, views::TextStyle::caption));
    return button;
}

// The cast goes by number, so both Kind enums must list the same states in the same order;
// reordering one still compiles but shows the wrong state.
mainwindow::LoadFacts loadFacts(const LoadState& state) {
    return {static_cast<mainwindow::LoadFacts::Kind>(state.kind), state.text};
}

}  // namespace

// The context is held by reference and read by later clicks and timer ticks, so it must stay alive
// as long as they can arrive.
ControlPanel::ControlPanel(WindowContext& context, std::function<void()> confirmStart, QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(8);

    auto* screenshotBlock = new QWidget(this);
    auto* screenshotRows = new QVBoxLayout(screenshotBlock);
    screenshotRows->setContentsMargins(0, 0, 0, 0);
    screenshotRows->setSpacing(2);
    // A button that opens its menu, drawn as the Check Sound button below it is, enabled or not.
    screenshot_ = new QPushButton(symbolIcon("camera.viewfinder"), "Screenshot", screenshotBlock);
    screenshot_->setAutoDefault(false);
    screenshot_->setMinimumHeight(30);
    screenshot_->setToolTip(
        "Save a picture of the Cantavo window or of an entire screen (each display, with more than one) in Documents "
        "\u203a Cantavo \u203a Screenshots, and send it to the publisher. An entire screen asks for screen recording "
        "the first time.");
    auto* shots = new QMenu(screenshot_);
    // The menu is refilled each time it opens, so it offers the choices of that moment; without
    // clear() the old entries would pile up.
    connect(shots, &QMenu::aboutToShow, this, [this, shots] {
        shots->clear();
        if (!context_.actions.screenshotChoices) return;
        const auto titles = context_.actions.screenshotChoices();
        for (std::size_t i = 0; i < titles.size(); ++i) {
            // The position in the list is what takeScreenshot receives, so the second title sends
            // 1. It is captured by value because the loop variable is gone by the time of the
            // click.
            shots->addAction(QString::fromStdString(titles[i]), this, [this, i] {
                if (context_.actions.takeScreenshot) context_.actions.takeScreenshot(i);
            });
        }
    });
    screenshot_->setMenu(shots);
    screenshotRows->addWidget(screenshot_);
    permissionRow_ = new QWidget(screenshotBlock);
    auto* permission = new QHBoxLayout(permissionRow_);
    permission->setContentsMargins(0, 0, 0, 0);
    auto* openSettings = link("Open Settings", permissionRow_);
    // The mode is fixed here and does not follow the input mode chosen in the model.
    connect(openSettings, &QPushButton::clicked, this,
            [] { AudioPermissions::shared().openSettings(InputMode::youtube); });
    permission->addWidget(openSettings);
    auto* relaunch = link("Relaunch Now", permissionRow_);
    relaunch->setToolTip(
        "Quits Cantavo and opens it again. Captions running now are stopped and their subtitles saved first.");
    connect(relaunch, &QPushButton::clicked, this, [this] {
        if (context_.actions.relaunch) context_.actions.relaunch();
    });
    permission->addWidget(relaunch);
    permission->addStretch(1);
    screenshotRows->addWidget(permissionRow_);
    rows->addWidget(screenshotBlock);

    soundCheckBlock_ = new QWidget(this);
    auto* soundRows = new QVBoxLayout(soundCheckBlock_);
    soundRows->setContentsMargins(0, 0, 0, 0);
    soundRows->setSpacing(4);
    soundCheck_ = new QPushButton(soundCheckBlock_);
    soundCheck_->setAutoDefault(false);
    soundCheck_->setMinimumHeight(30);
    soundCheck_->setToolTip(
        "Listen to the audio input before Start: each input's level, clipping, feedback, background noise and hum, "
        "without captions or a recording. Stops at Start or after 10 minutes.");
    connect(soundCheck_, &QPushButton::clicked, this, [this] {
        if (context_.actions.toggleSoundCheck) context_.actions.toggleSoundCheck();
    });
    soundRows->addWidget(soundCheck_);
    noticeBlock_ = new QWidget(soundCheckBlock_);
    auto* noticeRows = new QVBoxLayout(noticeBlock_);
    noticeRows->setContentsMargins(0, 0, 0, 0);
    noticeRows->setSpacing(2);
    notice_ = new QLabel(noticeBlock_);
    notice_->setWordWrap(true);
    // Plain text keeps a message containing "<" from being read as markup.
    notice_->setTextFormat(Qt::PlainText);
    notice_->setStyleSheet("color: #d7302a");
    const QFont caption = views::font(*notice_, views::TextStyle::caption);
    notice_->setFont(caption);
    noticeRows->addWidget(notice_);
    auto* micSettings = link("Open Settings", noticeBlock_);
    connect(micSettings, &QPushButton::clicked, this,
            [] { AudioPermissions::shared().openSettings(InputMode::microphone); });
    noticeRows->addWidget(micSettings);
    soundRows->addWidget(noticeBlock_);
    rows->addWidget(soundCheckBlock_);

    // The button gets two ways to act: the owner's confirmStart, and a direct toggle of the model
    // that asks nothing.
    startStop_ = new StartStopButton(std::move(confirmStart), [this] { context_.viewModel.toggle(); }, this);
    rows->addWidget(startStop_);
    loadFailed_ = new QLabel(this);
    loadFailed_->setWordWrap(true);
    loadFailed_->setTextFormat(Qt::PlainText);
    loadFailed_->setStyleSheet("color: #d7302a");
    loadFailed_->setFont(caption);
    rows->addWidget(loadFailed_);

    elapsed_ = new QLabel(this);
    elapsed_->setAlignment(Qt::AlignCenter);
    // Digits of equal width keep the centred time from shifting as it counts.
    elapsed_->setFont(views::monospacedDigits(elapsed_->font()));
    elapsed_->setForegroundRole(QPalette::PlaceholderText);
    rows->addWidget(elapsed_);
    elapsedTimer_ = new QTimer(this);
    elapsedTimer_->setInterval(1000);
    connect(elapsedTimer_, &QTimer::timeout, this, &ControlPanel::refreshElapsed);
    // Must come last, since refresh() touches every widget made above; without it the conditional
    // rows would appear with empty labels until the owner's first refresh.
    refresh();
}

void ControlPanel::refresh() {
    CantavoViewModel& model = context_.viewModel;
    const bool running = model.isRunning();
    // A missing callback counts as no permission needed, so the row stays hidden.
    permissionRow_->setVisible(context_.actions.screenshotNeedsPermission && context_.actions.screenshotNeedsPermission());
    screenshot_->setEnabled(static_cast<bool>(context_.actions.screenshotChoices));

    // Hiding this block also hides the notice inside it, whatever visibility the notice is given
    // below.
    soundCheckBlock_->setVisible(model.inputMode().get() == InputMode::microphone && !running);
    const bool monitoring = model.isMonitoring().get();
    soundCheck_->setText(monitoring ? "Stop Check" : "Check Sound");
    soundCheck_->setIcon(symbolIcon(monitoring ? "stop.circle" : "waveform"));
    soundCheck_->setEnabled(static_cast<bool>(context_.actions.toggleSoundCheck));
    const auto notice = context_.actions.soundCheckNotice ? context_.actions.soundCheckNotice() : std::nullopt;
    noticeBlock_->setVisible(notice.has_value());
    notice_->setText(notice ? QString::fromStdString(*notice) : QString());

    const auto load = loadFacts(model.loadState());
    const auto failed = mainwindow::loadFailedText(load);
    // Exactly one of the button and the failure text is visible. The hidden button still gets its
    // state below, so it is right when it comes back.
    startStop_->setVisible(!failed);
    loadFailed_->setVisible(failed.has_value());
    loadFailed_->setText(failed ? QString::fromStdString(*failed) : QString());
    startStop_->setState(load, running);

    elapsed_->setVisible(running);
    // Calling start() on an active timer begins its interval again, so refreshes arriving every
    // 400 ms would keep the 1000 ms tick from ever firing.
    if (running && !elapsedTimer_->isActive()) elapsedTimer_->start();
    if (!running) elapsedTimer_->stop();
    // Shows the time at once instead of leaving old or empty text until the first tick.
    refreshElapsed();
}

// Works the time out from the session start on each call rather than counting ticks, so a late or
// skipped tick causes no drift. Once the session has ended it leaves the label as it was.
void ControlPanel::refreshElapsed() {
    if (!context_.viewModel.isRunning()) return;
    // Seconds as a double keep the fraction: 1500 ms becomes 1.5.
    const double seconds =
        std::chrono::duration<double>(context_.executor.date() - context_.viewModel.sessionStart().get()).count();
    elapsed_->setText(QString::fromStdString(mainwindow::elapsedText(seconds)));
}

void ControlPanel::paintEvent(QPaintEvent*) {
    // The bar material with a separator line along its top.
    QPainter painter(this);
    // A factor of 104 divides the brightness by 1.04, so 208 becomes 200. The fill comes first, or
    // it would cover the separator.
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(104));
    painter.fillRect(QRect(0, 0, width(), 1), palette().color(QPalette::Mid));
}

}  // namespace cantavo
