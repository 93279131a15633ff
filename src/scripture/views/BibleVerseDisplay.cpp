/*
 * Keeps the verse on its target screen by sending every change through place(). show() stores the
 * content and marks it as showing, and the screen signals call place() again, which gathers the
 * scene, asks placeVerse for a target and then moves or hides the window. The showing_ flag says a
 * verse is wanted and is kept apart from the window's visibility, so a verse that lost its display
 * can return with a later screen change. Content reaches the view through the changed signal once
 * the view exists, and through makeWindow() when it is created.
 */
#include "scripture/views/BibleVerseDisplay.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "core/Settings.h"
#include "display/ProjectorDisplay.h"
#include "display/ProjectorSettings.h"
#include "display/ScreenCoverRules.h"
#include "display/views/ProjectorView.h"
#include "display/views/QtScreens.h"
#include "display/views/ScreenCover.h"
#include "scripture/views/BibleVerseView.h"

namespace cantavo {
namespace {

// The main window: the first visible window whose title begins with "Cantavo".
QWidget* operatorWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The verse window's own title, kTitle, does not begin with this prefix, so the search
        // cannot mistake it for the operator's.
        if (w->isVisible() && w->windowTitle().startsWith("Cantavo")) return w;
    }
    return nullptr;
}

std::optional<std::uint32_t> displayIdOf(const QScreen* screen) {
    if (!screen) return std::nullopt;
    return displayOf(*screen).id;
}

}  // namespace

BibleVerseDisplay::BibleVerseDisplay(Settings& defaults, std::function<void(const std::string&)> log, QObject* parent)
    : QObject(parent), defaults_(defaults), log_(std::move(log)) {
    auto* app = qGuiApp;
    // The constructor's loop reaches just the screens present at that moment, so a screen that
    // arrives later needs its own geometry watch.
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        place();
    });
    // While the signal runs the list may still hold the screen that goes: place again after.
    connect(app, &QGuiApplication::screenRemoved, this,
            [this](QScreen*) { QTimer::singleShot(0, this, [this] { place(); }); });
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this](QScreen*) { place(); });
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    contentChanges_ = screen_.changed.connect([this] {
        if (view_) view_->setContent(screen_.content());
    });
}

BibleVerseDisplay::~BibleVerseDisplay() {
    // The window is top-level without a parent, so no Qt parent deletes it; the QPointer is null
    // if it was already destroyed.
    if (window_) delete window_.data();
}

void BibleVerseDisplay::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this](const QRect&) { place(); });
}

QWidget* BibleVerseDisplay::window() const { return window_.data(); }

std::optional<std::string> BibleVerseDisplay::show(const BibleVerseContent& content) {
    screen_.setContent(content);
    // Set before place(), which returns none at once while this is false.
    showing_ = true;
    return place();
}

void BibleVerseDisplay::hide() {
    showing_ = false;
    if (window_) window_->hide();
}

VerseTargetScene BibleVerseDisplay::scene() const {
    VerseTargetScene scene;
    const auto displays = availableDisplays();
    for (const auto& d : displays) scene.connected.push_back(d.id);
    const auto chosen =
        ProjectorDisplay::match(defaults_.integer(verseDisplayKeys::kDisplayID, 0),
                                defaults_.string(verseDisplayKeys::kDisplayName).value_or(""), displays);
    if (chosen) scene.chosen = chosen->id;
    if (QWidget* projector = ProjectorView::findWindow(); projector && projector->isVisible())
        scene.projector = displayIdOf(projector->screen());
    QWidget* main = operatorWindow();
    // Without a main window, or with one that has no screen, the primary screen stands in for the
    // operator's.
    const QScreen* operatorScreen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    scene.operatorDisplay = displayIdOf(operatorScreen);
    return scene;
}

std::optional<std::string> BibleVerseDisplay::place() {
    // Read before the window is touched. It also limits the log to one line per takedown: the
    // first failed placement hides the window, so the next one finds it not visible.
    const bool visible = window_ && window_->isVisible();
    const VersePlacement placement = placeVerse(showing_, scene(), visible);
    if (!showing_) return std::nullopt;
    // A placement without a display and an id that screenOf cannot resolve both end as null, and
    // both hide the window.
    QScreen* target = placement.display ? screenOf(ProjectorDisplay{*placement.display, {}}) : nullptr;
    if (!target) {
        if (visible) log_(kVerseDisplayGoneLine);
        if (window_) window_->hide();
        return std::nullopt;
    }
    QWidget& window = makeWindow();
    // The colours are read from the settings at each placement, so a changed colour shows from the
    // next one.
    applyColors();
    window.setGeometry(target->geometry());
    window.show();
    window.raise();
    return target->name().toStdString();
}

QWidget& BibleVerseDisplay::makeWindow() {
    if (window_) return *window_;
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                            Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    window->setObjectName("bibleVerse");
    window->setWindowTitle(kTitle);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    window->setFocusPolicy(Qt::NoFocus);
    setWindowLevel(*window, windowLevel::kCover);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new BibleVerseView(window);
    view_->setPadding(kPadding);
    // Content set before this view existed passed the signal handler by, because view_ was still
    // null, so it is copied here.
    view_->setContent(screen_.content());
    layout->addWidget(view_);
    window_ = window;
    return *window;
}

void BibleVerseDisplay::applyColors() {
    const ProjectorSettings settings(defaults_);
    RGBAColor background = settings.background();
    background.alpha = 1;  // the verse always covers what is behind it
    if (view_) view_->setColors(settings.text(), background);
}

}  // namespace cantavo
