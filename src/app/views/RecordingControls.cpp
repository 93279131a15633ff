/*
 * Puts the range, recording and subtitle choices of the view model on screen. A user's edit goes
 * straight to the view model, and the widgets' refresh() copies the state back, either under a
 * signal blocker or past a signal that typing alone sends, so a refresh is not taken for an edit.
 * The size of the recordings is counted in a background task; counted() then has an open
 * recordings menu rebuilt with the new figure. The two functions at the end hand folders and files
 * to the desktop.
 */
#include "app/views/RecordingControls.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/MainWindowTexts.h"
#include "app/views/WindowContext.h"
#include "controller/CantavoViewModel.h"
#include "core/Settings.h"
#include "core/Task.h"
#include "views/Symbols.h"

namespace cantavo {
namespace {

// Read once when a RecordingRow is made, and written by setKeepDays(); in between, keepDays_ holds
// the choice.
constexpr const char* kKeepDaysKey = "recordingKeepDays";

// Makes a button that opens its menu on a plain click, which is why the style sheet hides the menu
// arrow. The button owns the menu; the caller gets it through menuOut, which must not be null.
QToolButton* ellipsisMenu(QWidget* parent, QMenu** menuOut) {
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon("ellipsis.circle"));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    *menuOut = menu;
    return button;
}

QLabel* recordingBadge(QWidget* parent) {
    auto* badge = new QLabel("REC", parent);
    QFont font = badge->font();
    font.setBold(true);
    // Relative to the inherited font, so it follows the desktop's size: 10 pt becomes 7.5 pt.
    font.setPointSizeF(font.pointSizeF() * 0.75);
    badge->setFont(font);
    badge->setStyleSheet("QLabel { color: white; background: #d7302a; border-radius: 7px; padding: 1px 5px; }");
    badge->setAccessibleName("Recording");
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

}  // namespace

// ---- RangeFields

RangeFields::RangeFields(WindowContext& context, const QString& help, QWidget* parent)
    : QWidget(parent), context_(context) {
    setToolTip(help);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto secondary = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setForegroundRole(QPalette::PlaceholderText);
        return label;
    };
    QFont digits = font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily("monospace");
    start_ = new QLineEdit(this);
    start_->setPlaceholderText("0:00");
    start_->setFont(digits);
    end_ = new QLineEdit(this);
    end_->setPlaceholderText("the end");
    end_->setFont(digits);
    row->addWidget(secondary("Start"));
    row->addWidget(start_, 1);
    row->addWidget(secondary("End"));
    row->addWidget(end_, 1);
    column->addLayout(row);
    readout_ = new QLabel(this);
    readout_->setWordWrap(true);
    readout_->setTextFormat(Qt::PlainText);
    QFont caption = readout_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    readout_->setFont(caption);
    column->addWidget(readout_);
    // textEdited fires when the user types but not on setText(), so refresh() can fill the fields
    // without writing to the view model.
    connect(start_, &QLineEdit::textEdited, this,
            [this](const QString& text) { context_.viewModel.setStartTimeText(text.toStdString()); });
    connect(end_, &QLineEdit::textEdited, this,
            [this](const QString& text) { context_.viewModel.setEndTimeText(text.toStdString()); });
    refresh();
}

void RangeFields::refresh() {
    CantavoViewModel& model = context_.viewModel;
    const QString start = QString::fromStdString(model.startTimeText().get());
    const QString end = QString::fromStdString(model.endTimeText().get());
    // Setting even an equal text moves the cursor to the end, which would disturb typing in the
    // middle of a time.
    if (start_->text() != start) start_->setText(start);
    if (end_->text() != end) end_->setText(end);
    const auto readout = mainwindow::rangeReadout(model.startTimeText().get(), model.endTimeText().get(),
                                                  model.isRunning(), model.activeRange().get());
    // The text goes in first because the height below is worked out from it. A width under 230, as
    // before the first layout, counts as 230.
    readout_->setText(QString::fromStdString(readout.text));
    // The sidebar's width is fixed: the readout keeps the height its wrapped lines need there.
    readout_->setMinimumHeight(readout_->heightForWidth(std::max(readout_->width(), 230)));
    // A failed range gets its red from the style sheet; otherwise the sheet is emptied and the
    // muted placeholder colour shows.
    readout_->setStyleSheet(readout.failed ? "color: #d7302a" : "");
    readout_->setForegroundRole(readout.failed ? QPalette::WindowText : QPalette::PlaceholderText);
}

// ---- RecordingsBytes

RecordingsBytes::RecordingsBytes(MainExecutor& executor, std::function<std::optional<std::uint64_t>()> count,
                                 QObject* parent)
    : QObject(parent), executor_(executor), count_(std::move(count)) {}

// Should the task still resume after this, its QPointer is null and it ends without touching the
// object.
RecordingsBytes::~RecordingsBytes() {
    if (task_.valid()) task_.cancel();
}

void RecordingsBytes::refresh() {
    if (!count_) return;
    // The number marks this count. If a second refresh() raises it from 1 to 2 while the first
    // count still runs, the first finds 1 != 2 and drops its result, even when the cancel came too
    // late to stop it.
    const int generation = ++generation_;
    if (task_.valid()) task_.cancel();
    // The lambda captures nothing and takes its data as parameters: a coroutine keeps its
    // parameters in its own frame, while captures would stay in the lambda object, which is gone
    // after this statement.
    task_ = spawn(executor_, [](std::function<std::optional<std::uint64_t>()> count, QPointer<RecordingsBytes> self,
                                int started) -> Task<void> {
        const auto bytes = co_await background([count] { return count(); });
        // The pointer is tested first, since generation_ can be read only from a living object.
        if (!self || started != self->generation_) co_return;
        self->bytes_ = bytes;
        Q_EMIT self->counted();
    }(count_, QPointer<RecordingsBytes>(this), generation));
}

// ---- RecordingRow

RecordingRow::RecordingRow(WindowContext& context, RecordingsBytes& bytes, QWidget* parent)
    : QWidget(parent),
      context_(context),
      bytes_(bytes),
      keepDays_(static_cast<int>(context.defaults.integer(kKeepDaysKey, 30))) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    record_ = new QCheckBox("Record to WAV file", this);
    record_->setToolTip(
        "Save what the input hears as a WAV file in the session's folder (~/Documents/Cantavo/<date time> Audio "
        "Input), next to its subtitles, to play again later. The input the captions hear is recorded, in mono: from "
        "an interface in 32-bit float mode (such as a Zoom UAC-232) as 32-bit float at its own rate, about 0.7 GB an "
        "hour; from other inputs at 16 kHz, about 230 MB an hour.");
    // toggled also fires when code changes the box, so refresh() has to block it.
    connect(record_, &QCheckBox::toggled, this, [this](bool on) { context_.viewModel.setRecordAudio(on); });
    row->addWidget(record_);
    badge_ = recordingBadge(this);
    row->addWidget(badge_);
    row->addStretch(1);
    button_ = ellipsisMenu(this, &menu_);
    keep_ = new QMenu("Keep Recordings", menu_);
    // Opening the menu shows the last known size at once and starts a new count; when that ends,
    // counted() fills the menu again.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        fillMenu();
        bytes_.refresh();
    });
    connect(&bytes_, &RecordingsBytes::counted, this, [this] {
        // A closed menu can wait, because opening it fills it anyway.
        if (menu_->isVisible()) fillMenu();
    });
    row->addWidget(button_);
    refresh();
}

void RecordingRow::refresh() {
    CantavoViewModel& model = context_.viewModel;
    const bool running = model.isRunning();
    {
        // Without the block, setChecked() would send the value just read back to the view model as
        // if the user had chosen it.
        const QSignalBlocker block(record_);
        record_->setChecked(model.recordAudio().get());
    }
    record_->setEnabled(!running);
    // The badge does not depend on the box alone: with the box unticked it still shows during a
    // session that sends its audio for correction.
    badge_->setVisible(running && (model.recordAudio().get() || model.sendsForCorrection().get()));
    fillMenu();
}

// Every state change refills the menu: its actions go with each clear(), and the one Keep
// Recordings menu stays (a menu made by addMenu() each time would stay behind after the clear).
void RecordingRow::fillMenu() {
    menu_->clear();
    keep_->clear();
    if (const auto& saved = context_.viewModel.savedRecordingURL().get()) {
        // The action keeps its own copy, so it reveals the file it was made for even if the view
        // model has moved on to another.
        const auto file = *saved;
        menu_->addAction("Show Last Recording", this, [file] { revealFile(file); });
    }
    menu_->addAction("Show Sessions Folder", this, [this] { openDocumentsFolder(context_); });
    menu_->addSeparator();
    menu_->addMenu(keep_);
    for (const auto& choice : mainwindow::keepRecordingChoices()) {
        auto* action = keep_->addAction(QString::fromStdString(choice.title));
        action->setCheckable(true);
        // The tick is set from keepDays_ at each fill and not left to the action's own toggling.
        // With keepDays_ at 30, the choice whose days are 30 is ticked and one with another number
        // is not.
        action->setChecked(choice.days == keepDays_);
        connect(action, &QAction::triggered, this, [this, days = choice.days] { setKeepDays(days); });
    }
    // Until a count has ended, bytes() is empty and diskUseLine() words the line for that case.
    // Choosing the line counts again.
    auto* space = menu_->addAction(QString::fromStdString(mainwindow::diskUseLine(bytes_.bytes())));
    connect(space, &QAction::triggered, this, [this] { bytes_.refresh(); });
}

void RecordingRow::setKeepDays(int days) {
    keepDays_ = days;
    context_.defaults.setInteger(kKeepDaysKey, days);
    // During a session the new choice is stored but no clean-up starts here. The clean-up action
    // is optional, so it is tested before the call.
    if (!context_.viewModel.isRunning() && context_.actions.cleanRecordings) context_.actions.cleanRecordings();
    bytes_.refresh();
    // The menu is rebuilt after the choice's own action has finished.
    QTimer::singleShot(0, this, [this] { fillMenu(); });
}

// ---- SubtitleRow

SubtitleRow::SubtitleRow(WindowContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    save_ = new QCheckBox("Save subtitles", this);
    save_->setToolTip(
        "When you stop (or load another video), save the translated captions as an .srt subtitle file in "
        "Documents/Cantavo, for Premiere Pro, DaVinci Resolve, or Final Cut Pro");
    connect(save_, &QCheckBox::toggled, this, [this](bool on) { context_.viewModel.setSaveSubtitles(on); });
    row->addWidget(save_);
    row->addStretch(1);
    // The menu has one fixed entry, so it is filled here once and refresh() deals with the tick
    // alone.
    QMenu* menu = nullptr;
    auto* button = ellipsisMenu(this, &menu);
    button->setToolTip("Subtitle files");
    menu->addAction("Show Subtitle Folder", this, [this] { openDocumentsFolder(context_); });
    row->addWidget(button);
    refresh();
}

void SubtitleRow::refresh() {
    // As with the record box, toggled would otherwise write the value straight back.
    const QSignalBlocker block(save_);
    save_->setChecked(context_.viewModel.saveSubtitles().get());
}

// ---- Files

void openDocumentsFolder(WindowContext& context) {
    // Without a documents action there is no folder to open, and the call does nothing.
    if (!context.actions.documents) return;
    const auto folder = context.actions.documents();
    // A failure to make the folder is not reported through this variable to the caller; opening is
    // tried all the same.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

void revealFile(const std::filesystem::path& file) {
    // Asks the desktop's file manager over D-Bus to open the folder with this file selected. The
    // call takes a list of URIs, so the path is turned into a file URL first.
    auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                               "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    // Blocks the calling thread until the reply comes, for at most 3000 ms, that is 3 seconds.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    // An error reply, such as for a missing file manager service or a timeout, leads to the
    // fallback: the folder opens, but the file is not selected in it.
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

}  // namespace cantavo
