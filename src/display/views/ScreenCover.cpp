/*
 * Makes a window cover a whole display by dropping its frame, keeping it on top and giving it the
 * screen's geometry, and later puts it back as it was. The frame, level and flags are saved on
 * entering and held until exit or forget. During a cover, event filters on the window and the
 * application catch closing, Escape and Ctrl+W. Placement moves a window to the display chosen in
 * the settings and takes a running cover along. The window is looked up afresh through a function
 * each time and may be absent.
 */
#include "display/views/ScreenCover.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "core/Settings.h"
#include "display/ProjectorDisplay.h"
#include "display/ScreenCoverRules.h"
#include "display/views/QtScreens.h"

namespace cantavo {
namespace {

// Both values are kept as dynamic properties on the window itself, so they can be read from the
// widget without knowing its class.
constexpr const char* kLevelProperty = "cantavoWindowLevel";
constexpr const char* kRestylingProperty = "cantavoRestyling";

std::string titleOf(const QWidget& window) { return window.windowTitle().toStdString(); }

// Changing a shown window's flags hides it; it is shown again where it was.
void setFlagsKeepingShown(QWidget& window, Qt::WindowFlags flags) {
    // Unchanged flags return early, which spares the window a needless hide and show.
    if (window.windowFlags() == flags) return;
    const bool shown = window.isVisible();
    // The mark spans both the hide and the show, so the window's own event handlers can tell them
    // from a real closing or opening.
    window.setProperty(kRestylingProperty, true);
    window.setWindowFlags(flags);
    if (shown) window.show();
    window.setProperty(kRestylingProperty, false);
}

// The window frame's margins around the content; none before the window is shown.
QMargins frameMargins(const QWidget& window) {
    return window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
}

bool sameScreen(const QWidget* a, const QWidget* b) {
    const QScreen* first = a ? a->screen() : nullptr;
    const QScreen* second = b ? b->screen() : nullptr;
    return first == second;
}

}  // namespace

// Qt's flag knows only on top or not, so every level above normal sets the same hint. The exact
// number is kept in the property for restoring and for the log.
void setWindowLevel(QWidget& window, int level) {
    window.setProperty(kLevelProperty, level);
    Qt::WindowFlags flags = window.windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, level > windowLevel::kNormal);
    setFlagsKeepingShown(window, flags);
}

// A window that was never given a level reads as 0.
int windowLevelOf(const QWidget& window) { return window.property(kLevelProperty).toInt(); }

bool restyling(const QWidget& window) { return window.property(kRestylingProperty).toBool(); }

ScreenCover::ScreenCover(WindowFn window, bool closesWithCommandW, std::function<void(bool)> changed, LogFn log)
    : window_(std::move(window)),
      closesWithCommandW_(closesWithCommandW),
      changed_(std::move(changed)),
      log_(std::move(log)) {}

ScreenCover::~ScreenCover() { removeEscape(); }

void ScreenCover::log(const std::string& line) const {
    if (log_) log_(line);
}

// Does nothing without a window, during a cover, or while an earlier request still waits for the
// window to leave system full screen.
void ScreenCover::enter() {
    QWidget* w = window();
    if (!w || isCovering() || waitingForNormal_) return;
    const bool systemFullScreen = w->isFullScreen();
    log("Full screen requested (" + titleOf(*w) + ")" + (systemFullScreen ? ", leaving full screen first" : ""));
    if (systemFullScreen) {
        // Covers once the window has left the window system's full screen.
        waitingForNormal_ = true;
        watched_ = w;
        w->installEventFilter(this);
        // The waiting mark and the filter have to be in place first, because the state change may
        // arrive during this call. The filter then calls enter again.
        w->showNormal();
        return;
    }
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        log("Full screen: no display for " + titleOf(*w));
        return;
    }
    // Taken before the flags change; afterwards the frameless look would be saved and restored.
    saved_ = Saved{w->geometry(), windowLevelOf(*w), w->windowFlags()};
    watched_ = w;
    w->installEventFilter(this);
    setFlagsKeepingShown(*w, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // A filter on the application sees keys meant for other windows of the program too, so Escape
    // ends the cover even when one of them has the focus.
    qApp->installEventFilter(this);
    escapeInstalled_ = true;
    cover(*screen);
}

// Also used to carry a running cover to another display. It leaves the saved values alone, so exit
// still returns the window to the frame it had before the first cover.
void ScreenCover::cover(QScreen& screen) {
    QWidget* w = window();
    if (!w || !isCovering()) return;
    setWindowLevel(*w, windowLevel::kCover);
    w->setGeometry(screen.geometry());
    w->show();
    w->raise();
    QPointer<QScreen> target(&screen);
    QPointer<ScreenCover> self(this);
    // The geometry is compared once more after pending events, set again if it differs, and
    // logged. The screen or the cover may be gone by then, hence the guarded pointers.
    QTimer::singleShot(0, this, [self, target] {
        if (!self || !self->isCovering() || !target) return;
        QWidget* window = self->window();
        if (!window) return;
        if (window->geometry() != target->geometry()) window->setGeometry(target->geometry());
        const bool covered = window->geometry() == target->geometry();
        self->log("Full screen (" + titleOf(*window) + ") on " + target->name().toStdString() + ": window " +
                  describe(rectOf(window->geometry())) + ", display " + describe(rectOf(target->geometry())) +
                  (covered ? "" : " (not covered)") + ", level " + std::to_string(windowLevelOf(*window)));
    });
    if (changed_) changed_(true);
}

void ScreenCover::exit() {
    QWidget* w = window();
    if (!w || !isCovering()) return;
    const Saved saved = *saved_;
    // Cleared before the window is touched, so events sent during the restoring no longer find a
    // cover.
    saved_.reset();
    log("Full screen left (" + titleOf(*w) + ")");
    removeEscape();
    setFlagsKeepingShown(*w, saved.flags);
    setWindowLevel(*w, saved.level);
    // The geometry comes last because changing the flags or the level may hide and show the window
    // again.
    w->setGeometry(saved.frame);
    w->show();
    if (changed_) changed_(false);
}

void ScreenCover::forget() {
    saved_.reset();
    removeEscape();
}

void ScreenCover::removeEscape() {
    if (escapeInstalled_ && qApp) qApp->removeEventFilter(this);
    escapeInstalled_ = false;
    // While a request waits for system full screen to end, the window stays watched; otherwise the
    // awaited state change would be missed.
    if (watched_ && !waitingForNormal_) watched_->removeEventFilter(this);
    if (!waitingForNormal_) watched_.clear();
}

bool ScreenCover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_ && watched_) {
        if (event->type() == QEvent::Close && isCovering()) {
            // A covered window closed by any means: nothing to restore.
            forget();
        } else if (event->type() == QEvent::WindowStateChange && waitingForNormal_ && !watched_->isFullScreen()) {
            // Must be cleared before enter runs again, since enter refuses while it is set. The
            // timer lets the present event finish first.
            waitingForNormal_ = false;
            QPointer<ScreenCover> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self) self->enter();
            });
        }
        return false;
    }
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && isCovering())
        return handleKey(event);
    return false;
}

bool ScreenCover::handleKey(QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool press = event->type() == QEvent::KeyPress;
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        // Taken before any shortcut or widget sees it.
        event->accept();
        // The same key arrives as a shortcut override and as a press. Both are consumed, but only
        // the press acts, so the cover is left once.
        if (press) exit();
        return true;
    }
    if (!closesWithCommandW_) return false;
    const bool onlyControl =
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier && !(key->modifiers() & Qt::KeypadModifier);
    // With Ctrl held, the event's text is usually a control character, so the letter is taken from
    // the key code.
    const QString plain = key->key() == Qt::Key_W ? "w" : QString();
    if (!isCommandW(onlyControl, key->text().toStdString(), plain.toStdString())) return false;
    QWidget* w = window();
    if (!w) return false;
    QWidget* focused = QApplication::activeWindow();
    // The focus may be in another window, so the decision also weighs where the pointer is and
    // which display the focused window is on.
    CommandWSituation situation;
    situation.coveredIsKey = focused == w;
    situation.pointerInside = w->frameGeometry().contains(QCursor::pos());
    situation.hasKeyWindow = focused != nullptr;
    situation.keyOnSameDisplay = focused && sameScreen(focused, w);
    if (!commandWClosesCovered(situation)) return false;
    event->accept();
    if (press) {
        log("Full screen: Ctrl+W closes " + titleOf(*w));
        // Leaving the cover first restores the window's frame and level, so it is closed as an
        // ordinary window.
        exit();
        w->close();
    }
    return true;
}

std::string ScreenCover::status(const std::vector<const ScreenCover*>& covers, const Settings& defaults) {
    std::vector<CoverEntry> entries;
    for (const ScreenCover* c : covers) {
        QWidget* w = c ? c->window() : nullptr;
        // Covers without a window, and windows that are hidden, are left out of the report.
        if (!w || !w->isVisible()) continue;
        CoverEntry entry{titleOf(*w), c->isCovering(), rectOf(w->frameGeometry()), std::nullopt};
        if (QScreen* screen = w->screen()) entry.screen = {{screen->name().toStdString(), rectOf(screen->geometry())}};
        entries.push_back(std::move(entry));
    }
    const auto choice =
        ProjectorDisplay::savedChoice(defaults.integer("projectorDisplayID", 0),
                                      defaults.string("projectorDisplayName").value_or(""), availableDisplays());
    return coverStatus(static_cast<std::size_t>(QGuiApplication::screens().size()), choice, entries);
}

DisplayPlacement::DisplayPlacement(std::string idKey, std::string nameKey, ScreenCover::WindowFn window,
                                   std::vector<ScreenCover*> covers, Settings& defaults)
    : idKey_(std::move(idKey)),
      nameKey_(std::move(nameKey)),
      window_(std::move(window)),
      covers_(std::move(covers)),
      defaults_(defaults) {}

// True means that the saved display is connected, even when there was no window to move.
bool DisplayPlacement::moveToSavedDisplay() const {
    auto found = ProjectorDisplay::match(defaults_.integer(idKey_, 0), defaults_.string(nameKey_).value_or(""),
                                         availableDisplays());
    if (!found) return false;
    if (QScreen* screen = screenOf(*found)) moveTo(*screen);
    return true;
}

void DisplayPlacement::moveTo(QScreen& target) const {
    QWidget* w = window_ ? window_() : nullptr;
    if (!w) return;
    for (ScreenCover* c : covers_) {
        // A covered window goes straight to covering the target and does not become an ordinary
        // window in between.
        if (c && c->isCovering() && c->window() == w) {
            c->cover(target);
            return;
        }
    }
    if (w->isFullScreen()) {
        // Leaves the window system's full screen, then covers the target.
        w->showNormal();
        // Placed on the target first, because enter covers the screen the window is on.
        w->setGeometry(target.availableGeometry().marginsRemoved(frameMargins(*w)));
        for (ScreenCover* c : covers_) {
            if (c && c->window() == w) {
                c->enter();
                break;
            }
        }
        return;
    }
    // setGeometry counts without the frame, so its margins are taken off. An available area of
    // 1920 by 1040, a 30 high title bar and 1 wide borders leave 1918 by 1009.
    w->setGeometry(target.availableGeometry().marginsRemoved(frameMargins(*w)));
    w->show();
    w->raise();
}

}  // namespace cantavo
