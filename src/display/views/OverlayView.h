#pragma once
// A subtitle overlay window for a video switcher: the caption lines, large and bottom-aligned, on
// pure black; in worship mode the lyric lines of the slide on screen, or the two test lines while
// the operator sets up the switcher. The fill ("Subtitle Overlay") draws the text in its colour, the
// key ("Subtitle Key") in white. Each presents itself on its remembered display and covers it when
// it appears; the fill keeps the key window open or closed as the set-up allows. The pointer is
// hidden over it; Escape ends the covering and leaves an ordinary window.
#include <QRectF>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "core/Signal.h"
#include "display/OverlayRules.h"
#include "session/Transcript.h"

namespace cantavo {

class DisplayServices;

class OverlayView final : public QWidget {
    Q_OBJECT
public:
    // What the scene hands the window: the session's lines (none while no session runs), the caption
    // notice, and every lyric line of the slide while worship mode is on.
    struct Content {
        std::vector<TranscriptSegment> segments;
        std::optional<std::string> notice;
        std::optional<std::vector<std::string>> lyrics;
    };

    // One line as drawn: its text rows at the size it shrank to, in its box.
    struct Placed {
        QString id;
        QStringList rows;
        double size = 0;
        QRectF box;
    };

    static constexpr const char* kId = "overlay";
    static constexpr const char* kTitle = "Subtitle Overlay";
    static constexpr const char* kKeyId = "subtitleKey";
    static constexpr const char* kKeyTitle = "Subtitle Key";

    OverlayView(DisplayServices& services, OverlayRendering rendering, QWidget* parent = nullptr);
    ~OverlayView() override;

    void setContent(Content content);
    OverlayRendering rendering() const { return rendering_; }

    // The rendering's window when it is open: the first top-level window whose object name begins
    // with its id, else whose title is its title.
    static QWidget* findWindow(OverlayRendering rendering);

    // Where the lines were placed, oldest first, and the colour they are drawn in.
    const std::vector<Placed>& placed() const { return placed_; }
    QColor textColor() const;
    // Ends the movement of the lines at once (for pictures and checks of where they rest).
    void settle();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void relayout();
    void keyInStep();

    DisplayServices& services_;
    OverlayRendering rendering_;
    Content content_;
    std::vector<Placed> placed_;
    std::vector<Placed> before_;  // where the lines were when the last change began
    QVariantAnimation motion_;
    double progress_ = 1;
    std::vector<Connection> connections_;
};

}  // namespace cantavo
