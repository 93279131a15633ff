#pragma once
// The projector window: the finished caption lines of the running session in large type, on a full
// page (the newest at the bottom, older lines moving up) or in the lower third (the newest lines
// that fit, paging), or in worship mode the lyric slide; the background and text colours, the caption
// size and Keep on Top come from the settings. A double click or F11 covers its display through the
// projector's screen cover, and again uncovers it; Escape uncovers it.
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRectF>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "core/Signal.h"
#include "display/CaptionFitting.h"
#include "session/Transcript.h"

class QGraphicsDropShadowEffect;
class QGraphicsOpacityEffect;

namespace cantavo {

class DisplayServices;
class LyricsSlide;

class ProjectorView final : public QWidget {
    Q_OBJECT
public:
    // What the scene hands the window: the session's lines (none while no session runs), the caption
    // notice, and the lyric blocks on screen while worship mode is on.
    struct Content {
        std::vector<TranscriptSegment> segments;
        std::optional<std::string> notice;
        std::optional<std::vector<std::vector<std::string>>> lyrics;
    };

    static constexpr const char* kId = "projector";
    static constexpr const char* kTitle = "Projector";
    static constexpr const char* kHint = "Esc or double-click to leave full screen  \u00B7  Ctrl+W to close";

    explicit ProjectorView(DisplayServices& services, QWidget* parent = nullptr);
    ~ProjectorView() override;

    void setContent(Content content);

    // The projector window when it is open: the first top-level window whose object name begins
    // with "projector", else whose title is "Projector".
    static QWidget* findWindow();

    // Where the caption lines were last placed, oldest first, in the view's coordinates.
    const std::vector<QRectF>& lineBoxes() const { return boxes_; }
    bool hintShown() const { return hintShown_; }
    // The hint is showing or fading in.
    bool hintVisible() const;
    // The last page or slide is fading out over the new one.
    bool fading() const;
    bool textShadow() const;
    QTimer& hintTimer() { return hintTimer_; }
    // Ends the page's movement and the fades at once (for pictures and checks of where the lines rest).
    void settle();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void toggleCover();
    void updateWindow();
    void relayout();
    void placeHint();
    void showHint();
    void refreshFullScreen();
    void paintCaptions(QPainter& painter);
    void fadeOut(QWidget& layer, int milliseconds);

    DisplayServices& services_;
    Content content_;
    std::vector<std::string> lines_;
    std::vector<QRectF> boxes_;
    LowerThirdPage lowerThird_;
    std::size_t shownCount_ = 0;
    double scroll_ = 0;  // how far the full page still has to move up
    QVariantAnimation scrollAnimation_;
    QWidget* captionLayer_;
    QGraphicsDropShadowEffect* captionShadow_;
    LyricsSlide* lyrics_;
    QLabel* hint_;
    QGraphicsOpacityEffect* hintOpacity_;
    QPropertyAnimation hintAnimation_;
    bool hintTarget_ = false;
    QLabel* fade_;
    QGraphicsOpacityEffect* fadeOpacity_;
    QPropertyAnimation fadeAnimation_;
    PageRange shownPage_;
    QTimer hintTimer_;
    bool hovering_ = false;
    bool hintShown_ = false;
    std::optional<QPoint> lastPointer_;
    std::optional<QPoint> pressedAt_;
    std::vector<Connection> connections_;
};

}  // namespace cantavo
