/*
 * Builds the overlay's panel and menu command and keeps them in step with the overlay. Control
 * runs in a circle: a choice by the user goes to the settings, the overlay's state or the window
 * callbacks, and the changes they report lead back to refresh(), which sets the controls from the
 * current values. So that refresh() is not taken for a user's choice, it blocks signals while it
 * sets the pickers and the check box. The button and the menu command share one toggle.
 */
#include "display/views/OverlayControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/Settings.h"
#include "display/OverlayKeySetup.h"
#include "display/OverlayPanelRules.h"
#include "display/ProjectorSettings.h"
#include "display/views/DisplayServices.h"
#include "display/views/OverlayView.h"
#include "display/views/QtScreens.h"

namespace cantavo {
namespace {

namespace panel = overlayPanel;

QString q(const std::string& text) { return QString::fromStdString(text); }

QIcon captionsIcon() {
    QIcon icon = QIcon::fromTheme("media-view-subtitles");
    // If the theme has neither icon, the button shows its text alone.
    return icon.isNull() ? QIcon::fromTheme("insert-text") : icon;
}

void toggleOverlay(DisplayServices& services) {
    // Either callback may be unset, and calling an empty std::function would throw. The titles do
    // not change here but when the overlay reports that it opened or closed.
    const auto& action = services.overlay.isOpen() ? services.dismissWindow : services.openWindow;
    if (action) action(OverlayView::kId);
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

OverlayControls::OverlayControls(DisplayServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    button_ = new QPushButton(captionsIcon(), QString(), this);
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button_->setToolTip(
        QString::fromUtf8("A full-screen subtitle overlay on black, for a video switcher's luma key (Ctrl+Shift+O)"));
    connect(button_, &QPushButton::clicked, this, [this] { toggleOverlay(services_); });
    column->addWidget(button_);

    // Made without a parent; the panel takes it over at addLayout below.
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(10);
    grid_->setVerticalSpacing(8);
    grid_->setColumnStretch(1, 1);
    mode_ = new QComboBox(this);
    mode_->setAccessibleName("Key");
    // The rows follow the order of kOverlayKeyModes, because the handler below turns a row into a
    // mode by its position. refresh() in turn expects key and fill in row 1.
    for (OverlayKeyMode m : kOverlayKeyModes) mode_->addItem(q(std::string(label(m))), q(std::string(rawValue(m))));
    mode_->setToolTip(
        "Luma key: one output, bright text on black. Key and fill: a second output carries the key, for the "
        "switcher's external key; any text colour.");
    grid_->addWidget(caption("Key", this), 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid_->addWidget(mode_, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        // The clamp keeps the array access in range for two modes: a row 2 would be read as row 1,
        // so a further mode needs a new upper bound here.
        const OverlayKeyMode mode = kOverlayKeyModes[static_cast<std::size_t>(std::clamp(index, 0, 1))];
        // The setup is taken before selectMode runs, so the rule sees it as it was before this
        // choice. A line is logged only if one comes back.
        const auto setup = services_.overlayWindows.setup();
        if (auto line = panel::selectMode(services_.defaults, mode, setup)) services_.writeLog(*line);
    });

    display_ = new QComboBox(this);
    display_->setAccessibleName("Display");
    display_->setToolTip("The display that feeds the switcher. The overlay fills it and opens there next time.");
    displayCaption_ = caption("Display", this);
    grid_->addWidget(displayCaption_, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid_->addWidget(display_, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
    connect(display_, &QComboBox::activated, this, [this](int index) {
        // The row's data is the display's id, 0 for Automatic. The window moves only if the rule
        // gives a display and a screen is found for it.
        const auto value = display_->itemData(index).toLongLong();
        if (auto found =
                panel::selectDisplay(services_.defaults, panel::Picker::fill, value, services_.state.displays(), {})) {
            if (QScreen* screen = screenOf(*found)) services_.overlayPlacement.moveTo(*screen);
        }
    });

    keyDisplay_ = new QComboBox(this);
    keyDisplay_->setAccessibleName("Key display");
    keyCaption_ = caption("Key display", this);
    grid_->addWidget(keyCaption_, 2, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid_->addWidget(keyDisplay_, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    connect(keyDisplay_, &QComboBox::activated, this, [this](int index) {
        const auto value = keyDisplay_->itemData(index).toLongLong();
        // The rule for the key display is also given the fill's display in the present setup; the
        // fill picker above passes an empty value in its place.
        const auto fill = services_.overlayWindows.setup().fill;
        if (auto found =
                panel::selectDisplay(services_.defaults, panel::Picker::key, value, services_.state.displays(), fill)) {
            if (QScreen* screen = screenOf(*found)) services_.overlayKeyPlacement.moveTo(*screen);
        }
    });
    column->addLayout(grid_);

    auto* foot = new QVBoxLayout;
    foot->setSpacing(0);
    warning_ = new QLabel(this);
    warning_->setWordWrap(true);
    warning_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont small = warning_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    warning_->setFont(small);
    warning_->setStyleSheet("QLabel { color: #e8760b; }");
    foot->addWidget(warning_);
    // The gap is a widget of its own, not layout spacing, so that refresh() can hide it along with
    // the warning. A hidden widget takes no room, and the check box moves up.
    warningGap_ = new QWidget(this);
    warningGap_->setFixedHeight(10);
    foot->addWidget(warningGap_);
    testText_ = new QCheckBox("Show test text", this);
    QFont smallControl = testText_->font();
    smallControl.setPointSizeF(smallControl.pointSizeF() * 0.9);
    testText_->setFont(smallControl);
    testText_->setToolTip(
        "Two lines of sample text on the overlay (and the key), to set up the switcher's key before the service. "
        "Start turns it off.");
    connect(testText_, &QCheckBox::toggled, this, [this](bool on) {
        // During a session a toggle does not reach the overlay, even if it comes from code rather
        // than the locked box.
        if (!sessionRunning_) services_.overlay.setShowsTestText(on);
    });
    foot->addWidget(testText_);
    column->addLayout(foot);

    // These are the settings the controls and the warning are drawn from. When refresh() comes to
    // use another one, add its key here, or the panel stays out of date until something else
    // changes.
    for (const char* key : {projectorKeys::kText, overlayKeys::kKeyMode, overlayKeys::kDisplayID,
                            overlayKeys::kDisplayName, overlayKeys::kKeyDisplayID, overlayKeys::kKeyDisplayName})
        connections_.push_back(services_.defaults.observe(key, [this] { refresh(); }));
    connections_.push_back(services_.overlay.openChanged.connect([this](bool) { refresh(); }));
    connections_.push_back(services_.overlay.testTextChanged.connect([this](bool) { refresh(); }));
    connections_.push_back(services_.state.displaysChanged.connect([this](const auto&) { refresh(); }));
    // Gives the button its title, fills the display pickers and hides what does not apply. It
    // touches nearly all the controls, so it must come after they are made.
    refresh();
}

OverlayControls::~OverlayControls() = default;

void OverlayControls::setSessionRunning(bool running) {
    if (sessionRunning_ == running) return;
    // Set before refresh(), which reads it to lock or free the test text.
    sessionRunning_ = running;
    refresh();
}

// isHidden() tells whether the widgets themselves were hidden, so the answer holds even before the
// panel's window is shown; isVisible() would be false until then.
bool OverlayControls::keyDisplayShown() const { return !keyCaption_->isHidden() && !keyDisplay_->isHidden(); }

void OverlayControls::fillPicker(QComboBox& picker, std::int64_t selected) {
    // Clearing and refilling move the current row, which would otherwise send change signals along
    // the way.
    const QSignalBlocker block(&picker);
    picker.clear();
    picker.addItem("Automatic", QVariant::fromValue<qlonglong>(0));
    const auto& displays = services_.state.displays();
    const auto labels = ProjectorDisplay::labels(displays);
    for (std::size_t i = 0; i < displays.size(); ++i)
        picker.addItem(q(labels[i]), QVariant::fromValue<qlonglong>(displays[i].id));
    // With displays 5 and 9 connected, 9 is found in row 2. An id that is not in the list, such as
    // 7, gives -1, which becomes row 0, Automatic.
    picker.setCurrentIndex(std::max(0, picker.findData(QVariant::fromValue<qlonglong>(selected))));
}

// Works from the store, the overlay's state and the displays, never from what the controls show,
// so it can be called at any time and repeated without harm.
void OverlayControls::refresh() {
    const Settings& store = services_.defaults;
    const bool open = services_.overlay.isOpen();
    button_->setText(q(panel::buttonTitle(open)));

    const OverlayKeyMode mode = savedKeyMode(store);
    const bool keyAndFill = mode == OverlayKeyMode::keyAndFill;
    {
        const QSignalBlocker block(mode_);
        mode_->setCurrentIndex(keyAndFill ? 1 : 0);
    }
    const auto& displays = services_.state.displays();
    // Both pickers are refilled each time, even while the key's is hidden, so its list is current
    // when the mode brings it into view.
    fillPicker(*display_, panel::selection(store.integer(overlayKeys::kDisplayID, 0),
                                           store.string(overlayKeys::kDisplayName).value_or(""), displays));
    fillPicker(*keyDisplay_, panel::selection(store.integer(overlayKeys::kKeyDisplayID, 0),
                                              store.string(overlayKeys::kKeyDisplayName).value_or(""), displays));
    displayCaption_->setText(keyAndFill ? "Fill display" : "Display");
    keyCaption_->setVisible(keyAndFill);
    keyDisplay_->setVisible(keyAndFill);

    const std::string warning =
        panel::warning(mode, services_.settings.textSetting(), services_.overlayWindows.setup());
    warning_->setText(q(warning));
    warning_->setVisible(!warning.empty());
    warningGap_->setVisible(!warning.empty());

    // Unblocked, a changed tick would be sent to the overlay as if the user had set it.
    const QSignalBlocker block(testText_);
    // A running session shows the box unticked whatever the overlay's flag says. The flag is not
    // changed here, so after the session the box shows its value again.
    testText_->setChecked(services_.overlay.showsTestText() && !sessionRunning_);
    testText_->setEnabled(!sessionRunning_);
}

// The title starts from the overlay's present state and then follows openChanged, so it is also
// right when the panel's button did the opening. The action keeps a reference to the services,
// which must outlive it.
OverlayCommand::OverlayCommand(DisplayServices& services, QObject* parent)
    : QAction(q(panel::menuTitle(services.overlay.isOpen())), parent) {
    setObjectName("subtitleOverlay");
    setShortcut(QKeySequence("Ctrl+Shift+O"));
    setShortcutContext(Qt::ApplicationShortcut);
    connect(this, &QAction::triggered, this, [&services] { toggleOverlay(services); });
    open_ = services.overlay.openChanged.connect([this](bool open) { setText(q(panel::menuTitle(open))); });
}

}  // namespace cantavo
