/*
 * Builds the operator's controls for the projector and keeps them equal to the stored settings. A
 * control writes its new value to the settings or the worship source and does not update its
 * neighbours itself; the change signals call refresh(), which reads everything back and sets the
 * widgets. Because refresh() also sets values, signal blockers and the refreshing_ flag keep it
 * from writing them back. The caption size and colour controls follow the same pattern on their
 * own, each watching its own key.
 */
#include "display/views/ProjectorControls.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/Settings.h"
#include "display/ProjectorPanelRules.h"
#include "display/ProjectorSettings.h"
#include "display/WorshipLyricsSource.h"
#include "display/views/DisplayServices.h"
#include "display/views/ProjectorView.h"

namespace cantavo {
namespace {

namespace panel = projectorPanel;

QString q(const std::string& text) { return QString::fromStdString(text); }

QColor qColor(const RGBAColor& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// The way back from qColor(), with each channel from 0 to 1. The colour is turned into RGB first,
// as a QColor can also hold other models such as HSV.
RGBAColor rgba(const QColor& color) {
    const QColor c = color.toRgb();
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

// The reset button of a row: borderless, small, its help naming the default.
QToolButton* resetButton(const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(QIcon::fromTheme("edit-undo"));
    // A theme without this icon gives an empty one, and the button would show nothing, so a
    // character stands in.
    if (button->icon().isNull()) button->setText(QString::fromUtf8("\u21BA"));
    button->setAutoRaise(true);
    button->setToolTip(help);
    return button;
}

// A colour swatch that opens the colour dialog.
QPushButton* swatch(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFixedSize(44, 22);
    return button;
}

// Each call replaces the button's whole style sheet, so the border and the disabled look have to
// be given again along with the colour.
void paintSwatch(QPushButton& button, const QColor& color) {
    button.setStyleSheet(QString("QPushButton { background: rgba(%1, %2, %3, %4); border: 1px solid #888; "
                                 "border-radius: 4px; } QPushButton:disabled { border: 1px dashed #bbb; }")
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue())
                             .arg(color.alpha()));
}

// The arrows move by 5, but a typed value between the steps is accepted. With a range of 40 to
// 100, one step up from 98 stops at 100. Setting the range already moves the value from 0 to the
// lower end, so callers connect to valueChanged only afterwards, or that value would be stored.
QSpinBox* sizeStepper(int from, int to, QWidget* parent) {
    auto* stepper = new QSpinBox(parent);
    stepper->setRange(from, to);
    stepper->setSingleStep(5);
    stepper->setSuffix(" pt");
    QFont digits = stepper->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily("monospace");
    stepper->setFont(digits);
    return stepper;
}

// Blocks until the dialog closes. A cancelled dialog gives an invalid colour, returned as nothing,
// so that callers leave the setting as it is. Without withAlpha the dialog offers no opacity.
std::optional<QColor> pick(QWidget* parent, const QColor& initial, bool withAlpha) {
    QColorDialog::ColorDialogOptions options;
    if (withAlpha) options |= QColorDialog::ShowAlphaChannel;
    const QColor chosen = QColorDialog::getColor(initial, parent, "Choose a colour", options);
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
}

}  // namespace

// A label that follows the number of connected displays: refresh() runs once here for the first
// text and again at each change.
ConnectedDisplaysCount::ConnectedDisplaysCount(DisplayServices& services, QWidget* parent)
    : QWidget(parent), services_(services), label_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    label_->setForegroundRole(QPalette::PlaceholderText);
    displays_ = services_.state.displaysChanged.connect([this](const auto&) { refresh(); });
    refresh();
}

QString ConnectedDisplaysCount::text() const { return label_->text(); }

void ConnectedDisplaysCount::refresh() {
    const auto count = services_.state.displays().size();
    label_->setText(q(panel::connectedDisplaysText(count)));
    setToolTip(q(panel::connectedDisplaysHelp(count)));
}

// Edits the caption size straight in the settings. The stepper and the reset button both write the
// same key, and the observer then brings the two of them up to date, also when the key is changed
// elsewhere.
CaptionSizeControl::CaptionSizeControl(DisplayServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      stepper_(sizeStepper(40, 100, this)),
      reset_(resetButton("Back to 60 pt", this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(stepper_);
    row->addWidget(reset_);
    row->addStretch();
    stepper_->setToolTip("The captions' size on the projector, the subtitle overlay and the stream feed");
    connect(stepper_, &QSpinBox::valueChanged, this,
            [this](int value) { services_.defaults.setNumber(projectorKeys::kCaptionSize, value); });
    connect(reset_, &QToolButton::clicked, this, [this] {
        services_.defaults.setNumber(projectorKeys::kCaptionSize, ProjectorSettings::kDefaultCaptionSize);
    });
    stored_ = services_.defaults.observe(projectorKeys::kCaptionSize, [this] { refresh(); });
    refresh();
}

void CaptionSizeControl::refresh() {
    const double size = services_.settings.captionSize();
    // Without the blocker the shown value would be stored as if the operator had typed it. The
    // stepper holds whole numbers within its range, so a stored 62.5 would become 62 just by being
    // displayed.
    const QSignalBlocker block(stepper_);
    stepper_->setValue(static_cast<int>(size));
    // Compares the setting and not the stepper, whose value may have been cut to fit.
    reset_->setEnabled(size != ProjectorSettings::kDefaultCaptionSize);
}

// Edits the caption colour in the settings. The dialog has no opacity choice here, and the swatch
// is repainted by the observer once the colour is stored, not by the click.
CaptionColorControl::CaptionColorControl(DisplayServices& services, QWidget* parent)
    : QWidget(parent), services_(services), picker_(swatch(this)), reset_(resetButton("Back to yellow", this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(picker_);
    row->addWidget(reset_);
    row->addStretch();
    connect(picker_, &QPushButton::clicked, this, [this] {
        if (auto chosen = pick(this, qColor(services_.settings.text()), false))
            services_.defaults.setString(projectorKeys::kText, rgba(*chosen).storage());
    });
    connect(reset_, &QToolButton::clicked, this,
            [this] { services_.defaults.setString(projectorKeys::kText, ProjectorSettings::defaultText()); });
    stored_ = services_.defaults.observe(projectorKeys::kText, [this] { refresh(); });
    refresh();
}

// Lets the owner lock the swatch and say why. The reset button is left alone, as refresh() decides
// its state from the setting.
void CaptionColorControl::setHelpAndDisabled(const QString& help, bool disabled) {
    picker_->setToolTip(help);
    picker_->setDisabled(disabled);
}

void CaptionColorControl::refresh() {
    paintSwatch(*picker_, qColor(services_.settings.text()));
    // Uses the setting as stored, in the same form as the default text, where the swatch above
    // uses the colour read from it.
    reset_->setEnabled(panel::resetEnabled(services_.settings.textSetting(), ProjectorSettings::defaultText()));
}

// Creates the widgets, connects them, subscribes to the sources and only then calls refresh(),
// which touches nearly every widget and so needs them all to exist.
ProjectorControls::ProjectorControls(DisplayServices& services, Actions actions, QWidget* parent)
    : QWidget(parent), services_(services), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The button row.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    open_ = new QPushButton(QIcon::fromTheme("video-display"), QString::fromUtf8("Projector\u2026"), this);
    open_->setToolTip("Open a window with only the translation, in large text, for a projector or second screen");
    open_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    close_ = new QPushButton("Close Projector", this);
    fullScreen_ = new QToolButton(this);
    minimize_ = new QToolButton(this);
    minimize_->setIcon(QIcon::fromTheme("window-minimize"));
    if (minimize_->icon().isNull()) minimize_->setText(QString::fromUtf8("\u2212"));
    minimize_->setToolTip("Minimize the projector");
    buttons->addWidget(open_, 1);
    buttons->addWidget(close_);
    buttons->addWidget(fullScreen_);
    buttons->addWidget(minimize_);
    column->addLayout(buttons);
    // The owner may leave an action unset, so each is tested before the call.
    connect(open_, &QPushButton::clicked, this, [this] {
        if (actions_.open) actions_.open();
    });
    connect(close_, &QPushButton::clicked, this, [this] {
        if (actions_.dismiss) actions_.dismiss();
    });
    // Asks the cover at the moment of the click, so the button works as a switch whatever its icon
    // showed.
    connect(fullScreen_, &QToolButton::clicked, this, [this] {
        if (services_.projectorCover.isCovering()) {
            services_.projectorCover.exit();
        } else {
            services_.projectorCover.enter();
        }
    });
    connect(minimize_, &QToolButton::clicked, this, [] {
        if (QWidget* window = ProjectorView::findWindow()) window->showMinimized();
    });

    // The settings grid.
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(10);
    grid_->setVerticalSpacing(8);
    int rows = 0;
    // Rows are numbered in the order of the calls: Display 0, Layout 1, Lyrics 2, Lyric size 3,
    // Banner 4, and so on. refresh() hides rows 2, 3 and 4 by number, so a row added or moved
    // above Banner needs those numbers changed too. The lambda refers to the local counter and
    // must not outlive the constructor.
    auto addRow = [this, &rows](const QString& label, QWidget* control) {
        const int row = rows++;
        auto* name = new QLabel(label, this);
        name->setForegroundRole(QPalette::PlaceholderText);
        grid_->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid_->addWidget(control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    };
    // Puts a control and its reset button in one widget, so that the grid sees a single cell and
    // setRowShown() hides both together.
    auto withReset = [this](QWidget* control, QToolButton* reset) {
        auto* box = new QWidget(this);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(control);
        row->addWidget(reset);
        row->addStretch();
        return box;
    };

    display_ = new QComboBox(this);
    display_->setToolTip(
        "The display the projector fills. It moves there now and opens there next time. Automatic "
        "leaves it where the window system puts it.");
    addRow("Display", display_);
    // The activated signal comes only from the operator's choice, not from refresh() filling the
    // list, and also when the same entry is chosen again. The choice is stored by selectDisplay();
    // the window moves only when that gives a display and its screen is found.
    connect(display_, &QComboBox::activated, this, [this](int index) {
        const auto value = display_->itemData(index).toLongLong();
        if (auto display = panel::selectDisplay(services_.defaults, value, services_.state.displays())) {
            if (QScreen* screen = screenOf(*display)) services_.projectorPlacement.moveTo(*screen);
        }
    });

    layout_ = new QComboBox(this);
    // The handler below and refresh() take index 0 as the page layout and any other as the lower
    // third, so kProjectorLayouts must list the page layout first.
    for (ProjectorLayout l : kProjectorLayouts) layout_->addItem(q(std::string(label(l))), q(std::string(rawValue(l))));
    layout_->setToolTip(
        "Full Page fills the screen; Lower Third uses only the bottom third, for overlaying on video or slides");
    addRow("Layout", layout_);
    connect(layout_, &QComboBox::activated, this, [this](int index) {
        services_.settings.setLayout(index == 0 ? ProjectorLayout::page : ProjectorLayout::lowerThird);
    });

    lyrics_ = new QComboBox(this);
    lyrics_->addItem("One line");
    lyrics_->addItem("Two lines");
    lyrics_->setToolTip("The line pair being sung (the next goes up as it ends), or that pair and the one after it");
    addRow("Lyrics", lyrics_);
    // The order of the two items carries the meaning: index 0 is one pair, index 1 two pairs.
    // refresh() maps them back the same way.
    connect(lyrics_, &QComboBox::activated, this,
            [this](int index) { services_.worship.setLayout(index == 0 ? LyricLayout::pair : LyricLayout::twoPairs); });

    lyricSize_ = sizeStepper(30, 120, this);
    lyricSize_->setToolTip("The lyrics' size on the projector; Korean and English change together");
    lyricSizeReset_ = resetButton("Back to 60 pt", this);
    addRow("Lyric size", withReset(lyricSize_, lyricSizeReset_));
    // refresh() sets this stepper without a signal blocker, so the flag is what keeps a displayed
    // size from being stored again.
    connect(lyricSize_, &QSpinBox::valueChanged, this, [this](int value) {
        if (!refreshing_) services_.worship.setLyricSize(value);
    });
    connect(lyricSizeReset_, &QToolButton::clicked, this,
            [this] { services_.worship.setLyricSize(WorshipLyricsSource::kDefaultLyricSize); });

    banner_ = swatch(this);
    banner_->setToolTip("The band behind the lyrics in the Banner style");
    bannerReset_ = resetButton("Back to the blue band", this);
    addRow("Banner", withReset(banner_, bannerReset_));
    connect(banner_, &QPushButton::clicked, this, [this] {
        // The band may be see-through, so this dialog offers opacity, as the background's does and
        // the text's does not.
        if (auto chosen = pick(this, qColor(services_.worship.bannerColor()), true))
            services_.worship.setBannerColor(rgba(*chosen));
    });
    connect(bannerReset_, &QToolButton::clicked, this,
            [this] { services_.worship.setBannerColor(WorshipLyricsSource::defaultBanner()); });

    captionSize_ = new CaptionSizeControl(services_, this);
    addRow("Text size", captionSize_);
    text_ = new CaptionColorControl(services_, this);
    addRow("Text", text_);

    background_ = swatch(this);
    backgroundReset_ = resetButton("Back to black", this);
    addRow("Background", withReset(background_, backgroundReset_));
    connect(background_, &QPushButton::clicked, this, [this] {
        if (auto chosen = pick(this, qColor(services_.settings.background()), true))
            services_.defaults.setString(projectorKeys::kBackground, rgba(*chosen).storage());
    });
    connect(backgroundReset_, &QToolButton::clicked, this, [this] {
        services_.defaults.setString(projectorKeys::kBackground, ProjectorSettings::defaultBackground());
    });
    column->addLayout(grid_);

    keepOnTop_ = new QCheckBox("Keep on Top", this);
    column->addWidget(keepOnTop_);
    // The toggled signal also comes when refresh() sets the box, hence the flag: only a change by
    // the operator is stored.
    connect(keepOnTop_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_) services_.defaults.setBool(projectorKeys::kKeepOnTop, on);
    });
    column->addStretch();

    // The caption size is not among these keys, because nothing in refresh() depends on it and its
    // control watches it alone.
    for (const char* key : {projectorKeys::kLayout, projectorKeys::kBackground, projectorKeys::kText,
                            projectorKeys::kKeepOnTop, projectorKeys::kDisplayID, projectorKeys::kDisplayName})
        connections_.push_back(services_.defaults.observe(key, [this] { refresh(); }));
    connections_.push_back(services_.state.openChanged.connect([this](bool) { refresh(); }));
    connections_.push_back(services_.state.fullScreenChanged.connect([this](bool) { refresh(); }));
    connections_.push_back(services_.state.displaysChanged.connect([this](const auto&) { refresh(); }));
    connections_.push_back(services_.worship.changed.connect([this] { refresh(); }));
    refresh();
}

ProjectorControls::~ProjectorControls() = default;

// Hides the label and the control alike. The row keeps its number in the grid, so the fixed
// numbers in refresh() stay right while rows are hidden.
void ProjectorControls::setRowShown(int row, bool shown) {
    for (int column = 0; column < 2; ++column) {
        if (auto* item = grid_->itemAtPosition(row, column); item && item->widget()) item->widget()->setVisible(shown);
    }
}

// Finds the row by its label's exact text; an unknown label counts as not shown.
bool ProjectorControls::rowShown(const QString& label) const {
    for (int row = 0; row < grid_->rowCount(); ++row) {
        auto* item = grid_->itemAtPosition(row, 0);
        auto* name = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        // isHidden() tells whether the row itself was hidden. isVisible() would also be false for
        // each row while the panel is not on screen.
        if (name && name->text() == label) return !name->isHidden();
    }
    return false;
}

// Sets the widgets from the state, the settings and the worship source, whatever it was that
// changed.
void ProjectorControls::refresh() {
    // Must be false again at the end: a return in between would leave the flag set, and the lyric
    // size and Keep on Top would no longer be stored.
    refreshing_ = true;
    const auto& state = services_.state;
    const bool open = state.isOpen();
    // Open and Close Projector take turns, and the full-screen and minimize buttons show only
    // beside an open projector.
    open_->setVisible(!open);
    close_->setVisible(open);
    fullScreen_->setVisible(open);
    minimize_->setVisible(open);
    const bool full = state.isFullScreen();
    fullScreen_->setIcon(QIcon::fromTheme(full ? "view-restore" : "view-fullscreen"));
    if (fullScreen_->icon().isNull())
        fullScreen_->setText(full ? QString::fromUtf8("\u2199") : QString::fromUtf8("\u2197"));
    fullScreen_->setToolTip(full ? "Exit full screen"
                                 : "Full screen on the display the projector is on; choose the display first");

    {
        const QSignalBlocker block(display_);
        // Built again each time, as the displays may have changed. The labels are matched to the
        // displays by position, and each item carries its display's id, with 0 for Automatic.
        display_->clear();
        display_->addItem("Automatic", QVariant::fromValue<qlonglong>(0));
        const auto& displays = state.displays();
        const auto labels = ProjectorDisplay::labels(displays);
        for (std::size_t i = 0; i < displays.size(); ++i)
            display_->addItem(q(labels[i]), QVariant::fromValue<qlonglong>(displays[i].id));
        const auto selected = panel::displaySelection(services_.defaults, displays);
        // An id that is not in the list gives -1 from findData(), which max() turns into 0, so the
        // box falls back to Automatic and is never left blank.
        display_->setCurrentIndex(std::max(0, display_->findData(QVariant::fromValue<qlonglong>(selected))));
    }
    {
        const QSignalBlocker block(layout_);
        layout_->setCurrentIndex(services_.settings.layout() == ProjectorLayout::page ? 0 : 1);
    }

    WorshipLyricsSource& worship = services_.worship;
    // The lyric rows show only in worship mode, and the banner row only when the banner style is
    // chosen as well.
    const bool lyricRows = worship.isOn();
    setRowShown(2, lyricRows);
    setRowShown(3, lyricRows);
    setRowShown(4, lyricRows && worship.style() == LyricStyle::banner);
    {
        const QSignalBlocker block(lyrics_);
        lyrics_->setCurrentIndex(worship.layout() == LyricLayout::pair ? 0 : 1);
    }
    lyricSize_->setValue(static_cast<int>(worship.lyricSize()));
    lyricSizeReset_->setEnabled(worship.lyricSize() != WorshipLyricsSource::kDefaultLyricSize);
    paintSwatch(*banner_, qColor(worship.bannerColor()));
    bannerReset_->setEnabled(worship.bannerColor() != WorshipLyricsSource::defaultBanner());

    // While the lyrics fix the text colour or the background, the swatch is disabled and its help
    // changes with it. Both the help and the disabled state come from the one answer, so they
    // cannot disagree.
    const bool textFixed = panel::lyricsFixed(panel::Setting::text, &worship);
    text_->setHelpAndDisabled(q(panel::textColorHelp(textFixed)), textFixed);
    const bool backgroundFixed = panel::lyricsFixed(panel::Setting::background, &worship);
    paintSwatch(*background_, qColor(services_.settings.background()));
    background_->setDisabled(backgroundFixed);
    background_->setToolTip(q(panel::backgroundHelp(backgroundFixed)));
    backgroundReset_->setEnabled(
        panel::resetEnabled(services_.settings.backgroundSetting(), ProjectorSettings::defaultBackground()));
    keepOnTop_->setChecked(services_.settings.keepOnTop());
    refreshing_ = false;
}

// A menu or toolbar action that opens the projector window by its id, and does nothing while no
// opener is set. It keeps a reference to the services, which must therefore outlive it.
ProjectorCommand::ProjectorCommand(DisplayServices& services, QObject* parent)
    : QAction(ProjectorView::kTitle, parent) {
    setObjectName(ProjectorView::kId);
    connect(this, &QAction::triggered, this, [&services] {
        if (services.openWindow) services.openWindow(ProjectorView::kId);
    });
}

}  // namespace cantavo
