/*
 * Builds the sidebar's input controls as three sections and shows the one that matches the view
 * model's input mode. Data moves both ways over the same widgets: user actions go to the view
 * model or to the window's action callbacks, and refresh() copies the model's state back into the
 * widgets. To keep a displayed value from being written back as if the user had set it, the code
 * blocks signals during refresh() or listens to signals that only user input emits. The sections
 * don't observe the model themselves, so a change shows at the next refresh(), which the panel
 * passes to the visible section only. The automatic level's readout is the exception and has its
 * own timer.
 */
#include "app/views/InputPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/MainWindowQuestions.h"
#include "app/MainWindowTexts.h"
#include "app/views/RecordingControls.h"
#include "app/views/SidebarPanel.h"
#include "app/views/WindowContext.h"
#include "audio/InputChoice.h"
#include "audio/MediaFile.h"
#include "controller/CantavoViewModel.h"
#include "views/Symbols.h"
#include "views/TextStyles.h"

namespace cantavo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Passing the widget to the layout's constructor installs the layout on it, so the widget must not
// have one yet: Qt refuses a second.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Plain text format shows a "<" in a name or message as it is instead of reading it as markup. The
// secondary color is a palette role, so it follows a change of theme.
QLabel* caption(QWidget* parent, bool secondary = true) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(views::font(*label, views::TextStyle::caption));
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A caption with its symbol before it.
QWidget* symbolLine(const QString& symbol, QLabel* text, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(line);
    icon->setPixmap(symbolIcon(symbol).pixmap(12, 12));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    // The text gets this line as its parent, whatever parent it was made with. refresh() depends
    // on that: it hides symbol and text together through the caption's parentWidget().
    text->setParent(line);
    row->addWidget(text, 1);
    return line;
}

const QString kRangeHelp =
    "Play and caption only this part. Leave Start empty to begin at the start, and End empty to play to the end. "
    "Applies on Start, or when you load another video or file.";

}  // namespace

// ---- Audio Input

AudioInputSection::AudioInputSection(WindowContext& context, RecordingsBytes& bytes, QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* rows = column(this, 10);

    auto* deviceRow = new QHBoxLayout;
    deviceRow->setSpacing(6);
    device_ = new QComboBox(this);
    device_->setAccessibleName("Device");
    // The box asks for room for 8 characters and an icon, not for its longest entry, so a long
    // device name can't widen the sidebar.
    device_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    device_->setMinimumContentsLength(8);
    device_->setToolTip(
        "The microphone, audio interface, or mixer feed to caption. Automatic uses an audio interface when one is "
        "connected, else this computer's input from Sound settings.");
    // The activated signal comes from a choice by the user, not from setCurrentIndex(), so
    // rebuilding the list in refresh() never changes the chosen device. An entry without a UID
    // carries a null QVariant, which becomes nullopt here.
    connect(device_, &QComboBox::activated, this, [this](int index) {
        const QVariant uid = device_->itemData(index);
        context_.viewModel.setInputDeviceUID(uid.isNull() ? std::nullopt
                                                          : std::optional<std::string>(uid.toString().toStdString()));
    });
    deviceRow->addWidget(device_, 1);
    refresh_ = new QToolButton(this);
    refresh_->setIcon(symbolIcon("arrow.clockwise"));
    refresh_->setAutoRaise(true);
    refresh_->setToolTip("Refresh the list after plugging in an audio interface");
    connect(refresh_, &QToolButton::clicked, this, [this] { reloadDevices(); });
    deviceRow->addWidget(refresh_);
    rows->addLayout(deviceRow);

    channelRow_ = new QWidget(this);
    auto* channelLayout = new QHBoxLayout(channelRow_);
    channelLayout->setContentsMargins(0, 0, 0, 0);
    channelLayout->setSpacing(6);
    channelLayout->addWidget(new QLabel("Input", channelRow_));
    channel_ = new QComboBox(channelRow_);
    connect(channel_, &QComboBox::activated, this, [this](int index) {
        // The item data is the channel number, or -1 for all inputs mixed. refresh() fills the
        // list and looks up the current choice with the same coding, so the two must change
        // together.
        const int value = channel_->itemData(index).toInt();
        context_.viewModel.setInputChoice(value < 0 ? InputChoice::mix() : InputChoice::input(value));
    });
    channelLayout->addWidget(channel_, 1);
    rows->addWidget(channelRow_);

    auto* levelRow = new QWidget(this);
    levelRow->setToolTip(
        "Raises or lowers what Cantavo hears from this input, for speech recognition and the level gauge. It can't "
        "undo clipping in the interface: if the CLIP light comes on, lower the interface's gain or the mixer's send "
        "instead. Kept for this input; you can change it while captions run. The arrow sets it back to 0 dB.");
    auto* levelLayout = new QHBoxLayout(levelRow);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->setSpacing(6);
    levelLayout->addWidget(new QLabel("Level", levelRow));
    level_ = new QSlider(Qt::Horizontal, levelRow);
    level_->setRange(-24, 24);
    level_->setSingleStep(1);
    level_->setPageStep(1);
    // The signal valueChanged fires during a drag and also for setValue() from code, which is why
    // refresh() blocks the slider's signals. The slider moves in whole decibels from -24 to 24.
    connect(level_, &QSlider::valueChanged, this,
            [this](int db) { context_.viewModel.setInputGainDb(static_cast<float>(db)); });
    levelLayout->addWidget(level_, 1);
    levelText_ = new QLabel(levelRow);
    levelText_->setFont(views::monospacedDigits(levelText_->font()));
    // A fixed width keeps the slider from changing length as the label goes from, say, one digit
    // to two.
    levelText_->setFixedWidth(46);
    levelText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    levelLayout->addWidget(levelText_);
    reset_ = new QToolButton(levelRow);
    reset_->setIcon(symbolIcon("arrow.counterclockwise"));
    reset_->setAutoRaise(true);
    reset_->setAccessibleName("Back to 0 dB");
    // Only the model is set here. The slider, the label and this button's visibility follow at the
    // next refresh().
    connect(reset_, &QToolButton::clicked, this, [this] { context_.viewModel.setInputGainDb(0); });
    levelLayout->addWidget(reset_);
    rows->addWidget(levelRow);

    auto* autoRow = new QWidget(this);
    autoRow->setToolTip(
        "Auto level raises a quiet feed for the captions while they run, on top of the Level. It leaves speech that "
        "is already in range alone, never raises silence, and never raises into clipping. It can't undo clipping in "
        "the interface. Kept for every input.");
    auto* autoLayout = new QHBoxLayout(autoRow);
    autoLayout->setContentsMargins(0, 0, 0, 0);
    autoLayout->setSpacing(6);
    autoLevel_ = new QCheckBox("Auto level", autoRow);
    connect(autoLevel_, &QCheckBox::toggled, this, [this](bool on) { context_.viewModel.setCaptionsAutoLevel(on); });
    autoLayout->addWidget(autoLevel_);
    autoReadout_ = new QLabel(autoRow);
    autoReadout_->setFont(views::monospacedDigits(autoReadout_->font()));
    autoReadout_->setForegroundRole(QPalette::PlaceholderText);
    // While captions run it reads what the level adds and hears; where that is wider than the side
    // column beside the check box it takes a second line rather than widen the column.
    autoReadout_->setWordWrap(true);
    autoLayout->addWidget(autoReadout_, 1);
    rows->addWidget(autoRow);
    // The automatic level changes without any action in this section, so its readout is polled
    // once a second. The timer starts here and keeps running while the section is hidden or
    // captions are stopped; as a child of the section it ends with it.
    autoTimer_ = new QTimer(this);
    autoTimer_->setInterval(1000);
    connect(autoTimer_, &QTimer::timeout, this, &AudioInputSection::refreshAutoLevel);
    autoTimer_->start();

    recording_ = new RecordingRow(context_, bytes, this);
    rows->addWidget(recording_);

    sending_ = caption(this);
    rows->addWidget(symbolLine("arrow.up.circle", sending_, this));

    preview_ = new QWidget(this);
    preview_->setToolTip(
        "Read from the chosen input before Start. 32-bit float mono at the interface's rate when it sends 32-bit "
        "float; otherwise 16 kHz mono. Either way, the input the captions hear.");
    auto* previewRows = column(preview_, 1);
    willRecord_ = caption(preview_);
    previewRows->addWidget(symbolLine("record.circle", willRecord_, preview_));
    diskNote_ = caption(preview_);
    previewRows->addWidget(symbolLine("externaldrive.badge.exclamationmark", diskNote_, preview_));
    sends_ = caption(preview_);
    sends_->setContentsMargins(20, 0, 0, 0);
    previewRows->addWidget(sends_);
    rows->addWidget(preview_);
}

// This also runs when the section becomes visible again after another input mode, so a device
// connected in the meantime is listed without the refresh button.
void AudioInputSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reloadDevices();
}

void AudioInputSection::reloadDevices() {
    // The list is kept in devices_, and refresh() alone reuses it without asking the sound server
    // for all devices again. Until the section is first shown it is empty.
    devices_ = AudioInputDevices::all(context_.soundServer);
    refresh();
}

// Copies the model's state into every control of the section. It may run at any time, also while
// captions run, because each control that would report a changed value back is blocked while it is
// set.
void AudioInputSection::refresh() {
    CantavoViewModel& model = context_.viewModel;
    const bool running = model.isRunning();
    const auto chosen = model.inputDeviceUID().get();
    {
        // Clearing and refilling moves the box's current index several times; the block keeps
        // those steps from being signaled.
        const QSignalBlocker block(device_);
        device_->clear();
        for (const auto& entry : mainwindow::deviceEntries(devices_, AudioInputDevices::systemDefault(context_.soundServer),
                                                            chosen)) {
            device_->addItem(q(entry.title), entry.uid ? QVariant(q(*entry.uid)) : QVariant());
        }
        // Entry 0 stays selected when no device is chosen or when the chosen UID isn't in the
        // list. With the UIDs none, "a", "b" and "b" chosen, the loop starts at 1 and ends with
        // current = 2.
        int current = 0;
        for (int i = 1; chosen && i < device_->count(); ++i) {
            if (device_->itemData(i).toString().toStdString() == *chosen) current = i;
        }
        device_->setCurrentIndex(current);
    }
    // The device can't be changed during a session. Channel, level and automatic level are left
    // enabled, since they may be changed while captions run.
    device_->setEnabled(!running);
    refresh_->setEnabled(!running);

    const auto plan = AudioInputPlan::make(chosen, context_.inputs, false, false, std::nullopt);
    // With fewer than two channels there is nothing to choose, so the row is hidden and its old
    // entries stay untouched until a device with more channels is chosen.
    channelRow_->setVisible(plan.channels >= 2);
    if (plan.channels >= 2) {
        const QSignalBlocker block(channel_);
        channel_->clear();
        for (const auto& choice : InputChoice::choices(plan.channels))
            channel_->addItem(q(choice.label()), choice.isMix() ? -1 : *choice.channel());
        const auto current = model.inputChoice().get();
        // If the current choice isn't among the entries, findData() returns -1 and the box shows
        // no selection.
        channel_->setCurrentIndex(channel_->findData(current.isMix() ? -1 : *current.channel()));
    }

    const float gain = model.inputGainDb().get();
    {
        // The slider holds whole numbers while the gain is a float. Without the block, a gain of
        // 2.6 would set the slider to 3 and the slider would then write 3 back to the model. The
        // label below is made from the unrounded gain.
        const QSignalBlocker block(level_);
        level_->setValue(static_cast<int>(std::lround(gain)));
    }
    levelText_->setText(q(InputGain::label(gain)));
    reset_->setVisible(gain != 0);
    {
        // The toggled signal also fires for setChecked(), so the block keeps this from reaching
        // setCaptionsAutoLevel().
        const QSignalBlocker block(autoLevel_);
        autoLevel_->setChecked(model.captionsAutoLevel().get());
    }
    refreshAutoLevel();

    recording_->refresh();
    const auto line = mainwindow::autoSendLine(running, model.sendsForCorrection().get(),
                                               context_.services.autoSends(model.inputMode().get(),
                                                                           model.saveSubtitles().get()));
    // Hiding the parent hides the symbol too; hiding only the caption would leave the symbol
    // standing alone.
    sending_->parentWidget()->setVisible(line.has_value());
    sending_->setText(line ? q(*line) : QString());

    const auto preview = mainwindow::recordingPreview(running, model.plannedRecording());
    preview_->setVisible(preview.has_value());
    // Without a preview the whole block is hidden and its captions keep their last texts. With
    // one, the recording line and the disk note each appear only if they have a text.
    if (preview) {
        willRecord_->parentWidget()->setVisible(preview->willRecord.has_value());
        willRecord_->setText(q(preview->willRecord.value_or("")));
        diskNote_->parentWidget()->setVisible(preview->diskNote.has_value());
        diskNote_->setText(q(preview->diskNote.value_or("")));
        sends_->setText(q(preview->sends));
    }
}

// Replaces the space before each "dB" with a no-break space, so that word wrap can't put the
// number on one line and its unit on the next. Code that compares the readout's text has to expect
// U+00A0 there.
QString AudioInputSection::autoLevelReading(const std::string& text) {
    return q(text).replace(QStringLiteral(" dB"), QStringLiteral("\u00a0dB"));
}

// Sets this one label only, so the timer's call each second leaves the device and channel lists
// alone, even while one of them is open.
void AudioInputSection::refreshAutoLevel() {
    autoReadout_->setText(autoLevelReading(
        mainwindow::autoLevelText(context_.viewModel.inputGain().autoState(), context_.viewModel.isRunning())));
}

// ---- YouTube

YouTubeSection::YouTubeSection(WindowContext& context, std::function<void()> confirmStart, QWidget* parent)
    : QWidget(parent), context_(context), confirmStart_(std::move(confirmStart)) {
    auto* rows = column(this, 10);
    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(6);
    link_ = new QLineEdit(this);
    link_->setPlaceholderText("YouTube URL");
    link_->setClearButtonEnabled(false);
    // The signal textEdited comes from the user's edits and not from setText(), so text that
    // refresh() or a refused paste puts in the field doesn't go through the paste check.
    connect(link_, &QLineEdit::textEdited, this, &YouTubeSection::edited);
    // Return loads the link into a running session at once; while idle it goes through
    // confirmStart_. Either callback may be empty, and then the key does nothing.
    connect(link_, &QLineEdit::returnPressed, this, [this] {
        if (context_.viewModel.isRunning()) {
            if (context_.actions.submitURL) context_.actions.submitURL();
        } else if (confirmStart_) {
            confirmStart_();
        }
    });
    linkRow->addWidget(link_, 1);
    load_ = new QPushButton("Load", this);
    load_->setAutoDefault(false);
    connect(load_, &QPushButton::clicked, this, [this] {
        if (context_.actions.submitURL) context_.actions.submitURL();
    });
    linkRow->addWidget(load_);
    rows->addLayout(linkRow);

    auto* playlistBlock = new QWidget(this);
    auto* playlistRows = column(playlistBlock, 2);
    playlistLine_ = caption(playlistBlock);
    playlistRows->addWidget(playlistLine_);
    playlist_ = new QCheckBox(playlistBlock);
    playlist_->setToolTip(
        "Each video plays to its end, then the next starts, each with its own captions and subtitle file. Start and "
        "End apply to the first video. Stop ends the playlist.");
    connect(playlist_, &QCheckBox::toggled, this, [this](bool on) { context_.viewModel.setPlayWholePlaylist(on); });
    playlistRows->addWidget(playlist_);
    progress_ = caption(playlistBlock);
    progress_->setFont(views::monospacedDigits(progress_->font()));
    playlistRows->addWidget(progress_);
    rows->addWidget(playlistBlock);

    range_ = new RangeFields(context_, kRangeHelp, this);
    rows->addWidget(range_);
    // This has to come last, because refresh() uses every widget made above.
    refresh();
}

void YouTubeSection::edited(const QString& text) {
    // shownText_ is the last text that was accepted or taken from the model, so it serves as the
    // state before this edit. It is copied because the accepted branch overwrites it.
    const std::string before = shownText_;
    const std::string after = text.toStdString();
    switch (mainwindow::checkPaste(before, after, revertingPaste_)) {
        case mainwindow::PasteCheck::reverted: revertingPaste_ = false; [[fallthrough]];
        case mainwindow::PasteCheck::allowed:
            // Stored before the model is set: if the setter leads to a refresh(), the texts
            // already match and the field, with its cursor, is left alone.
            shownText_ = after;
            context_.viewModel.setYoutubeURLString(after);
            break;
        case mainwindow::PasteCheck::refused:
            // Put the old text back: the field and the controller, once, without asking again.
            revertingPaste_ = true;
            link_->setText(q(before));
            context_.viewModel.setYoutubeURLString(before);
            revertingPaste_ = false;
            // The flag is true only while the signal is being delivered, so rejectedPaste() tells
            // a directly connected slot something that a later call can't learn.
            rejectedPaste_ = true;
            Q_EMIT pasteRejected();
            rejectedPaste_ = false;
            break;
    }
}

void YouTubeSection::refresh() {
    CantavoViewModel& model = context_.viewModel;
    const bool running = model.isRunning();
    const std::string& url = model.youtubeURLString().get();
    // Calling setText() moves the cursor to the end, so the field is written only when the model
    // holds a different text, such as one set from elsewhere. The cursor then goes to the front to
    // show the start of a long link.
    if (url != shownText_) {
        shownText_ = url;
        link_->setText(q(url));
        link_->setCursorPosition(0);
    }
    // Load is for changing the link during a session, so it is hidden while idle, when Return in
    // the field is the way to start.
    load_->setVisible(running);
    using Kind = CantavoViewModel::YouTubePlaylistState::Kind;
    const auto& state = model.youtubePlaylist().get();
    // The playlist's state decides what shows: the line while it is being read or has failed, the
    // check box once it is loaded, and neither in any other state. The empty style sheet removes
    // the warning color of an earlier failure.
    playlistLine_->setVisible(state.kind == Kind::reading || state.kind == Kind::failed);
    playlistLine_->setStyleSheet(state.kind == Kind::failed ? "color: #e07b00" : "");
    playlistLine_->setText(state.kind == Kind::reading  ? "Reading the playlist\u2026"
                           : state.kind == Kind::failed ? "This playlist couldn't be read: it may be private or empty."
                                                        : QString());
    playlist_->setVisible(state.kind == Kind::loaded);
    playlist_->setText(q(mainwindow::playlistCheckbox(state.videos.size())));
    {
        // Without the block, setChecked() would fire toggled and write the value back to the
        // model.
        const QSignalBlocker block(playlist_);
        playlist_->setChecked(model.playWholePlaylist().get());
    }
    playlist_->setEnabled(!running);
    const int count = model.playlistCount().get();
    const int left = static_cast<int>(model.playlist().get().size());
    // Progress needs a loaded playlist, a running session and more than one video. With a count of
    // 5 and 3 entries in the model's playlist, playlistProgress() gets 2 and 5.
    const bool progress = state.kind == Kind::loaded && running && count > 1;
    progress_->setVisible(progress);
    if (progress) progress_->setText(q(mainwindow::playlistProgress(count - left, count)));
    range_->refresh();
}

// ---- Media File

MediaFileSection::MediaFileSection(WindowContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    auto* rows = column(this, 10);
    choose_ = new QPushButton(symbolIcon("folder"), "Choose File\u2026", this);
    choose_->setAutoDefault(false);
    choose_->setToolTip("Choose an MP3 or MP4 file to play and translate. You can also drop a file on the window.");
    connect(choose_, &QPushButton::clicked, this, &MediaFileSection::choose);
    rows->addWidget(choose_);
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    // Room for two lines of text and 2 pixels more; refresh() shortens the name to fit this
    // height.
    name_->setMaximumHeight(name_->fontMetrics().lineSpacing() * 2 + 2);
    rows->addWidget(name_);
    range_ = new RangeFields(context_, kRangeHelp, this);
    rows->addWidget(range_);
    refresh();
}

// Joins the extensions of all media types into one filter: mp3 and mp4, for example, give "Media
// files (*.mp3 *.mp4)".
void MediaFileSection::choose() {
    QStringList patterns;
    for (const auto& type : MediaFile::contentTypes()) {
        for (const auto& extension : type.extensions) patterns << "*." + q(extension);
    }
    const QString file = QFileDialog::getOpenFileName(this, "Choose an MP3 or MP4 file to play and translate", QString(),
                                                      "Media files (" + patterns.join(' ') + ")");
    // A canceled dialog returns an empty string, and the file chosen before then stays.
    if (!file.isEmpty() && context_.actions.chooseMediaFile) context_.actions.chooseMediaFile(file.toStdString());
}

void MediaFileSection::refresh() {
    const auto& file = context_.viewModel.mediaFileURL().get();
    const QString name = q(mainwindow::mediaFileName(file));
    // At most two lines, shortened in the middle so that the extension stays visible.
    const QFontMetrics metrics(name_->font());
    // The floor of 200 keeps the name from being cut to almost nothing while the label is still
    // narrow.
    const int width = std::max(name_->width(), 200);
    QString shown = name;
    // The 20 pixels leave some slack for where the first line breaks. At a width of 240 the limit
    // is 460: a name 300 wide comes back whole and wraps, and one 600 wide loses its middle.
    if (metrics.horizontalAdvance(name) > width) shown = metrics.elidedText(name, Qt::ElideMiddle, width * 2 - 20);
    name_->setWordWrap(true);
    name_->setText(shown);
    name_->setForegroundRole(file ? QPalette::WindowText : QPalette::PlaceholderText);
    choose_->setEnabled(static_cast<bool>(context_.actions.chooseMediaFile));
    range_->refresh();
}

// How much of the name fits depends on the width, so it is measured and shortened again from the
// full name.
void MediaFileSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

// ---- The panel

InputPanel::InputPanel(WindowContext& context, RecordingsBytes& bytes, std::function<void()> confirmStart,
                       QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* stack = column(this, 0);
    audio_ = new AudioInputSection(context_, bytes);
    youtube_ = new YouTubeSection(context_, confirmStart);
    media_ = new MediaFileSection(context_);
    // The places in panels_ must match the numeric values of the input mode, which is cast to an
    // index in shownPanel() and refresh(): 0 for audio, 1 for YouTube, 2 for a media file.
    panels_[0] = new SidebarPanel(
        "Audio Input", "mic", nullptr,
        QString("Input: which of the interface's inputs the captions hear, and the level gauge, sound check and "
                "recording follow. Choose the one the pulpit feed is plugged into, or all inputs mixed. Each input "
                "keeps its own Level. You can change it while captions run. Kept for this interface."),
        audio_, this);
    panels_[1] = new SidebarPanel("YouTube", "play.rectangle", nullptr, std::nullopt, youtube_, this);
    panels_[2] = new SidebarPanel("Media File", "film", nullptr, std::nullopt, media_, this);
    for (auto* panel : panels_) stack->addWidget(panel);
    refresh();
}

SidebarPanel* InputPanel::shownPanel() const {
    // The index isn't checked, so the mode must be one of the three values 0 to 2.
    return panels_[static_cast<int>(context_.viewModel.inputMode().get())];
}

// Shows the current mode's panel and refreshes its section alone. A hidden section may hold old
// values, which are brought up to date when this runs after its mode is chosen.
void InputPanel::refresh() {
    const int shown = static_cast<int>(context_.viewModel.inputMode().get());
    for (int i = 0; i < 3; ++i) panels_[i]->setVisible(i == shown);
    if (shown == 0) audio_->refresh();
    if (shown == 1) youtube_->refresh();
    if (shown == 2) media_->refresh();
}

}  // namespace cantavo
