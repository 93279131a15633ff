#pragma once
// One window made to cover a chosen display without the window system's full-screen mode: frameless,
// above every other window, sized to the screen's whole geometry. Escape typed in any window of the
// application ends the covering; for the projector, Ctrl+W closes it (unless the focused window is
// on another display and the pointer is elsewhere). Main thread only.
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QScreen;
class QWidget;

namespace cantavo {

class Settings;

// The level a window stands at (windowLevel::kNormal, kFloating, kCover), kept on the window and
// carried out through the stay-on-top hint.
void setWindowLevel(QWidget& window, int level);
int windowLevelOf(const QWidget& window);
// True while the window is hidden and shown again because its flags change: not a close or an open.
bool restyling(const QWidget& window);

class ScreenCover final : public QObject {
    Q_OBJECT
public:
    using WindowFn = std::function<QWidget*()>;
    using LogFn = std::function<void(const std::string&)>;

    ScreenCover(WindowFn window, bool closesWithCommandW, std::function<void(bool)> changed, LogFn log);
    ~ScreenCover() override;

    // Covers the display the window is on; nothing while covering or without a window.
    void enter();
    // Ends the covering and restores the window's frame, flags and level.
    void exit();
    // While covering: moves the window onto `screen` and covers that one.
    void cover(QScreen& screen);
    bool isCovering() const { return saved_.has_value(); }
    QWidget* window() const { return window_ ? window_() : nullptr; }

    // The line for the session log: where each open display window is, and the projector's display.
    static std::string status(const std::vector<const ScreenCover*>& covers, const Settings& defaults);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Saved {
        QRect frame;
        int level = 0;
        Qt::WindowFlags flags;
    };
    bool handleKey(QEvent* event);
    void forget();
    void removeEscape();
    void log(const std::string& line) const;

    WindowFn window_;
    bool closesWithCommandW_;
    std::function<void(bool)> changed_;
    LogFn log_;
    std::optional<Saved> saved_;
    QPointer<QWidget> watched_;
    bool escapeInstalled_ = false;
    bool waitingForNormal_ = false;
};

// Moves a window to a chosen display; a covered window stays covered on the new display.
class DisplayPlacement {
public:
    DisplayPlacement(std::string idKey, std::string nameKey, ScreenCover::WindowFn window,
                     std::vector<ScreenCover*> covers, Settings& defaults);

    // Moves the window to the remembered display; false when that display is not connected.
    bool moveToSavedDisplay() const;
    // Moves the window onto the display's screen: covered there when it covers, else on the
    // screen's available area and in front.
    void moveTo(QScreen& target) const;

private:
    std::string idKey_;
    std::string nameKey_;
    ScreenCover::WindowFn window_;
    std::vector<ScreenCover*> covers_;
    Settings& defaults_;
};

}  // namespace cantavo
