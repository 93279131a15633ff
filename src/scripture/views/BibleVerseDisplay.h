#pragma once
// The full-screen verse display: one frameless window that covers the display chosen for verses,
// above every other window, never taking focus and letting the pointer through. A verse shown
// stays meant to be on the screen until it is hidden: it follows the displays as they come and go
// (to the chosen display, else the projector's when that is not the operator's, else another that
// is not the operator's) and is taken down, with one line in the session log, while none is left.
// The window is made the first time a verse finds a display and afterwards only moved, shown and
// hidden. Main thread only.
//
// On a Wayland desktop the window goes through XWayland: a native Wayland window cannot choose
// the screen it covers.
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

#include "scripture/BibleVerseContent.h"
#include "scripture/BibleVersePresenter.h"
#include "scripture/BibleVerseTarget.h"

class QScreen;
class QWidget;

namespace cantavo {

class BibleVerseView;
class Settings;

namespace verseDisplayKeys {
inline constexpr const char* kDisplayID = "bibleDisplayID";
inline constexpr const char* kDisplayName = "bibleDisplayName";
}  // namespace verseDisplayKeys

class BibleVerseDisplay final : public QObject, public BibleVersePresenter {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Bible Verse";
    static constexpr double kPadding = 72;

    // `defaults` holds the display choice and the projector's colours; `log` writes a line to the
    // session log. Both must outlive the display.
    BibleVerseDisplay(Settings& defaults, std::function<void(const std::string&)> log, QObject* parent = nullptr);
    ~BibleVerseDisplay() override;

    // Shows the content and places the window; the name of the display it is on, none when no
    // display is there for it.
    std::optional<std::string> show(const BibleVerseContent& content) override;
    // Takes the verse down; says nothing.
    void hide() override;
    // Puts a showing verse on its target display now (after a display choice, a screen change);
    // the display's name, or none when nothing is showing or no display is left.
    std::optional<std::string> place();

    bool showing() const { return showing_; }
    const BibleVerseScreen& screen() const { return screen_; }
    // The verse window once a verse has found a display; none before.
    QWidget* window() const;
    BibleVerseView* view() const { return view_; }
    // Where the verse would go now, as the window system and the settings stand.
    VerseTargetScene scene() const;

private:
    void watch(QScreen* screen);
    QWidget& makeWindow();
    void applyColors();

    Settings& defaults_;
    std::function<void(const std::string&)> log_;
    BibleVerseScreen screen_;
    Connection contentChanges_;
    QPointer<QWidget> window_;
    BibleVerseView* view_ = nullptr;
    bool showing_ = false;
};

}  // namespace cantavo
