/*
 * Turns the handed-over content, the settings and the worship state into placed caption boxes or a
 * lyric slide, and paints them. New content, a resize, a changed setting and each step of the
 * scroll animation all lead to relayout, which fills lines_ and boxes_; the caption layer paints
 * later from those two, so they must be replaced together. The view reports to the shared state
 * whether it is open and full screen, while the projector's cover does the covering. Page fades,
 * scrolling and the hint are animations laid over a layout that is already final.
 */
#include "display/views/ProjectorView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "core/Settings.h"
#include "display/ProjectorSettings.h"
#include "display/ScreenCoverRules.h"
#include "display/WorshipLyricsSource.h"
#include "display/views/CaptionText.h"
#include "display/views/DisplayServices.h"
#include "display/views/LyricsSlide.h"

namespace cantavo {
namespace {

constexpr double kMargin = 48;
constexpr double kSpacing = 24;

QColor qColor(const RGBAColor& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// A layer of the window that paints through its owner.
class PaintLayer final : public QWidget {
public:
    // Keeping the captions in a child of their own lets the shadow effect and the fade picture
    // take in the text without the window's background. Mouse events pass through, so dragging and
    // double clicks reach the projector beneath.
    PaintLayer(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), paint_(std::move(paint)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paint_(painter);
    }

private:
    std::function<void(QPainter&)> paint_;
};

}  // namespace

// Children made later lie above earlier ones, so the fade label starts above the hint; fadeOut and
// placeHint raise the hint again.
ProjectorView::ProjectorView(DisplayServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      captionLayer_(new PaintLayer(this, [this](QPainter& p) { paintCaptions(p); })),
      captionShadow_(new QGraphicsDropShadowEffect(captionLayer_)),
      lyrics_(new LyricsSlide(this)),
      hint_(new QLabel(kHint, this)),
      hintOpacity_(new QGraphicsOpacityEffect(hint_)),
      fade_(new QLabel(this)),
      fadeOpacity_(new QGraphicsOpacityEffect(fade_)) {
    setObjectName(kId);
    setWindowTitle(kTitle);
    setMinimumSize(480, 270);
    // Without tracking, move events come only while a button is held, and moving the pointer over
    // a covered display would not bring up the hint.
    setMouseTracking(true);
    // Needed for a background colour with an alpha below 1: paintEvent writes that alpha and the
    // desktop shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    captionShadow_->setOffset(0, 0);
    captionShadow_->setBlurRadius(4);
    captionShadow_->setColor(QColor(0, 0, 0, qRound(0.9 * 255)));
    captionLayer_->setGraphicsEffect(captionShadow_);
    lyrics_->hide();

    QFont hintFont = font();
    hintFont.setPixelSize(20);
    hintFont.setWeight(QFont::Medium);
    hint_->setFont(hintFont);
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint_->setStyleSheet(
        "QLabel { color: white; background: rgba(0, 0, 0, 191); border: 1px solid rgba(255, 255, 255, "
        "77); border-radius: 22px; padding: 10px 20px; }");
    hint_->adjustSize();
    hint_->hide();
    hintOpacity_->setOpacity(0);
    hint_->setGraphicsEffect(hintOpacity_);
    hintAnimation_.setTargetObject(hintOpacity_);
    hintAnimation_.setPropertyName("opacity");
    hintAnimation_.setDuration(200);
    hintAnimation_.setEasingCurve(QEasingCurve::InOutQuad);
    // This also runs at the end of a fade-in, so the target decides: the label is hidden only when
    // the finished transition was towards invisible.
    connect(&hintAnimation_, &QPropertyAnimation::finished, this, [this] {
        if (!hintTarget_) hint_->hide();
    });
    fade_->setAttribute(Qt::WA_TransparentForMouseEvents);
    fade_->hide();
    fade_->setGraphicsEffect(fadeOpacity_);
    fadeAnimation_.setTargetObject(fadeOpacity_);
    fadeAnimation_.setPropertyName("opacity");
    fadeAnimation_.setStartValue(1.0);
    fadeAnimation_.setEndValue(0.0);
    fadeAnimation_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&fadeAnimation_, &QPropertyAnimation::finished, fade_, &QWidget::hide);
    // Single shot, and restarted by each showHint, so the hint goes three seconds after the last
    // pointer movement and not after the first.
    hintTimer_.setSingleShot(true);
    hintTimer_.setInterval(3000);
    connect(&hintTimer_, &QTimer::timeout, this, [this] {
        hintShown_ = false;
        placeHint();
    });

    scrollAnimation_.setDuration(500);
    scrollAnimation_.setEasingCurve(QEasingCurve::InOutQuad);
    // Each step stores the distance still to go and places the lines again. That relayout starts
    // no second movement, because shownCount_ already equals the number of lines.
    connect(&scrollAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        scroll_ = value.toDouble();
        relayout();
    });

    Settings& store = services_.defaults;
    for (const char* key : {projectorKeys::kLayout, projectorKeys::kText, projectorKeys::kCaptionSize}) {
        connections_.push_back(store.observe(key, [this] { relayout(); }));
    }
    // The layout runs too because a change between an opaque and a translucent background switches
    // the text shadow.
    connections_.push_back(store.observe(projectorKeys::kBackground, [this] {
        updateWindow();
        relayout();
    }));
    connections_.push_back(store.observe(projectorKeys::kKeepOnTop, [this] { updateWindow(); }));
    connections_.push_back(services_.worship.changed.connect([this] { relayout(); }));
    // Leaving full screen takes the hint away at once, even while its three seconds are still
    // running.
    connections_.push_back(services_.state.fullScreenChanged.connect([this](bool) { placeHint(); }));
}

ProjectorView::~ProjectorView() = default;

QWidget* ProjectorView::findWindow() {
    const auto windows = QApplication::topLevelWidgets();
    // Both tests are made on each window in turn, so the order of the list decides between two
    // matches. Hidden top-level windows are in the list as well.
    for (QWidget* w : windows) {
        if (w->objectName().startsWith(kId) || w->windowTitle() == kTitle) return w;
    }
    return nullptr;
}

void ProjectorView::setContent(Content content) {
    content_ = std::move(content);
    relayout();
}

bool ProjectorView::hintVisible() const { return hintTarget_; }

bool ProjectorView::textShadow() const { return captionShadow_->isEnabled(); }

// Sets lines_ and boxes_ for the present size, content and settings. It runs again for every
// animation step, so it must give the same result when nothing has changed. Lyrics take
// precedence; otherwise the layout setting chooses between the paged lower third and the scrolling
// full page.
void ProjectorView::relayout() {
    const ProjectorSettings& settings = services_.settings;
    const auto geometry = ProjectorGeometry::of(width(), height());
    const bool translucent = settings.translucent();
    captionShadow_->setEnabled(translucent);

    // A present but empty list of lyrics still selects the slide and hides the captions; only an
    // absent one shows them.
    if (content_.lyrics) {
        LyricsSlide::Look look;
        look.pairs = *content_.lyrics;
        look.color = qColor(settings.text());
        look.shadow = translucent;
        look.style = services_.worship.style();
        look.size = services_.worship.lyricSize();
        look.banner = qColor(services_.worship.bannerColor());
        look.inset = kMargin;
        // Another slide fades in over the last one.
        if (lyrics_->isVisible() && isVisible() && look.pairs != lyrics_->look().pairs) fadeOut(*lyrics_, 150);
        // The fade above has to come before this call, since it takes a picture of the slide as it
        // still is. Only changed lyrics fade; a new colour or size shows at once.
        lyrics_->setLook(std::move(look));
        lyrics_->setGeometry(rect());
        lyrics_->show();
        captionLayer_->hide();
        // With no boxes left, the first lower-third page after the lyrics appears without fading
        // out an old caption page.
        boxes_.clear();
        update();
        return;
    }
    lyrics_->hide();
    captionLayer_->setGeometry(rect());
    captionLayer_->show();

    auto lines = captionLines(content_.segments, content_.notice);
    const double size = settings.captionSize();
    const double H = height();
    // The page is a half-open range of line indices: begin is on it, end is not.
    if (settings.layout() == ProjectorLayout::lowerThird) {
        const PageRange page =
            lowerThird_.update(lines, geometry.textWidth, size, geometry.available, kSpacing, captionHeights());
        // A new page fades in over the last one.
        if (isVisible() && !boxes_.empty() && page.begin != shownPage_.begin) fadeOut(*captionLayer_, 200);
        // Only a different first line counts as a new page, so a line added at the end of the same
        // page does not fade. lines_ and boxes_ are replaced after the fade has started, because
        // its picture is painted from the old ones.
        shownPage_ = page;
        lines_ = std::move(lines);
        boxes_.clear();
        double bottom = H - kMargin;
        // Stacks upwards from the last line of the page. In a window 1080 high with line heights
        // of 100 and then 150, the lower box spans 882 to 1032 and the one above it 758 to 858.
        // Testing before the decrement keeps the unsigned index from wrapping, also on an empty
        // page.
        for (std::size_t i = page.end; i-- > page.begin;) {
            const double h = std::min(captionHeight(lines_[i], geometry.textWidth, size), H - 2 * kMargin);
            boxes_.insert(boxes_.begin(), QRectF(kMargin, bottom - h, geometry.textWidth, h));
            bottom -= h + kSpacing;
        }
    } else {
        lines_ = std::move(lines);
        boxes_.clear();
        // A new line moves the page up over half a second; a changed text alone does not.
        if (lines_.size() != shownCount_ && shownCount_ != 0 && !lines_.empty() && isVisible()) {
            const double newest = std::min(captionHeight(lines_.back(), geometry.textWidth, size), geometry.pageHeight);
            shownCount_ = lines_.size();
            const double from = scroll_ + newest + kSpacing;
            {
                // Changing or starting the animation can emit valueChanged, which would call
                // relayout from inside itself while the boxes are being rebuilt.
                const QSignalBlocker quiet(&scrollAnimation_);
                scrollAnimation_.stop();
                scrollAnimation_.setStartValue(from);
                scrollAnimation_.setEndValue(0.0);
            }
            // Set by hand because the blocked signal does not deliver the first value.
            scroll_ = from;
            const QSignalBlocker quiet(&scrollAnimation_);
            scrollAnimation_.start();
        }
        shownCount_ = lines_.size();
        // The newest line rests on the 24-point spacing and the 24-point end block; only the lines
        // in view are placed.
        double bottom = H - kMargin + scroll_;
        // Walks from the newest line upwards and stops at the first whose bottom edge is at or
        // above the window's top, so a long session is not measured in full on every animation
        // step. Inserting at the front keeps boxes_ oldest first.
        for (std::size_t i = lines_.size(); i-- > 0 && bottom > 0;) {
            const double h = std::min(captionHeight(lines_[i], geometry.textWidth, size), geometry.pageHeight);
            boxes_.insert(boxes_.begin(), QRectF(kMargin, bottom - h, geometry.textWidth, h));
            bottom -= h + kSpacing;
        }
    }
    // The captions and the background belong to two widgets, and each needs its own repaint.
    captionLayer_->update();
    update();
}

void ProjectorView::paintCaptions(QPainter& painter) {
    const ProjectorSettings& settings = services_.settings;
    const QColor color = qColor(settings.text());
    const double size = settings.captionSize();
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The boxes hold the newest lines, oldest first.
    const std::size_t first = lines_.size() - std::min(lines_.size(), boxes_.size());
    for (std::size_t b = 0; b < boxes_.size() && first + b < lines_.size(); ++b)
        drawCaption(painter, boxes_[b], QString::fromStdString(lines_[first + b]), size, color, Qt::AlignLeft);
}

void ProjectorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode replaces the pixels, alpha included. Normal blending would mix a translucent
    // colour with what is already there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), qColor(services_.settings.background()));
}

void ProjectorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The text width follows the window's width, so line heights and pages have to be worked out
    // again before the next paint.
    relayout();
    placeHint();
}

void ProjectorView::settle() {
    for (QVariantAnimation* animation :
         std::initializer_list<QVariantAnimation*>{&scrollAnimation_, &hintAnimation_, &fadeAnimation_}) {
        // Jumping to the end of a running animation delivers its last value and its finished
        // signal: the scroll distance becomes 0, and the fade label and an outgoing hint are
        // hidden.
        if (animation->state() == QAbstractAnimation::Running) animation->setCurrentTime(animation->duration());
    }
}

void ProjectorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Being restored by the window system, or shown again after a change of window flags, is not
    // an opening and must leave the state as it is.
    if (event->spontaneous() || restyling(*this)) return;
    hovering_ = false;
    hintShown_ = false;
    hintTimer_.stop();
    lastPointer_.reset();
    services_.state.setOpen(true);
    // This can change the window flags and so hide and show the window from within this event; the
    // restyling mark makes the nested events return early.
    updateWindow();
    relayout();
    QPointer<ProjectorView> self(this);
    // Waits for the next turn of the event loop, when this show has been handled. A window that
    // covers a display by then is left where it is.
    QTimer::singleShot(0, this, [self] {
        if (self && !self->services_.projectorCover.isCovering())
            self->services_.projectorPlacement.moveToSavedDisplay();
    });
}

void ProjectorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A projector hidden by the window system, or for a moment by a change of flags, still counts
    // as open.
    if (event->spontaneous() || restyling(*this)) return;
    services_.state.setOpen(false);
    services_.state.setFullScreen(false);
}

void ProjectorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // Full screen asked for by the window manager or a shortcut ends up as a cover of the display.
    if (isFullScreen() && !services_.projectorCover.isCovering()) services_.projectorCover.enter();
    refreshFullScreen();
}

void ProjectorView::refreshFullScreen() {
    services_.state.setFullScreen(services_.projectorCover.isCovering() || isFullScreen());
}

void ProjectorView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovering_ = true;
    updateWindow();
}

void ProjectorView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    // The first move after the pointer comes back only records a position, so entering the window
    // alone does not show the hint.
    lastPointer_.reset();
    updateWindow();
}

void ProjectorView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->globalPosition().toPoint();
    // An event at an unchanged position does not count as movement, so the hint stays away while
    // the pointer rests.
    if (lastPointer_ && *lastPointer_ != position && services_.projectorCover.isCovering()) showHint();
    lastPointer_ = position;
    // Movable by its background while it is an ordinary window: a drag, not a click, so that a
    // double click still reaches the window.
    if ((event->buttons() & Qt::LeftButton) && pressedAt_ && !services_.projectorCover.isCovering() &&
        (position - *pressedAt_).manhattanLength() >= QApplication::startDragDistance() && windowHandle()) {
        // Forgetting the press lets one drag start only one system move. With a drag distance of
        // 10, moving 6 across and 4 down is enough.
        pressedAt_.reset();
        windowHandle()->startSystemMove();
    }
    QWidget::mouseMoveEvent(event);
}

void ProjectorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->globalPosition().toPoint();
    QWidget::mousePressEvent(event);
}

void ProjectorView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) toggleCover();
}

void ProjectorView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F11) {
        toggleCover();
        return;
    }
    // Escape is consumed even when nothing is covered, so it does not travel on to other handlers.
    if (event->key() == Qt::Key_Escape) {
        if (services_.projectorCover.isCovering()) services_.projectorCover.exit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProjectorView::toggleCover() {
    if (services_.projectorCover.isCovering()) {
        services_.projectorCover.exit();
    } else {
        services_.projectorCover.enter();
    }
    // Has an effect only after uncovering, when it applies the present Keep on Top setting; during
    // a cover it returns early.
    updateWindow();
}

// Lays a picture of the layer over it and fades that out, so the caller can change the layer at
// once. It must be called before the change. A second call replaces a fade still running.
void ProjectorView::fadeOut(QWidget& layer, int milliseconds) {
    fade_->setPixmap(layer.grab());
    fade_->setGeometry(layer.geometry());
    fade_->show();
    fade_->raise();
    hint_->raise();
    fadeAnimation_.stop();
    fadeAnimation_.setDuration(milliseconds);
    fadeAnimation_.start();
}

bool ProjectorView::fading() const { return fadeAnimation_.state() == QAbstractAnimation::Running; }

void ProjectorView::showHint() {
    hintShown_ = true;
    hintTimer_.start();
    placeHint();
}

void ProjectorView::placeHint() {
    hint_->adjustSize();
    hint_->move((width() - hint_->width()) / 2, height() - 32 - hint_->height());
    // The timer's wish and full screen must both hold. The position is renewed on every call, but
    // an unchanged target returns below, so steady pointer movement does not restart the
    // transition.
    const bool shown = hintShown_ && services_.state.isFullScreen();
    hint_->raise();
    if (shown == hintTarget_) return;
    // It appears and disappears with an opacity transition.
    hintTarget_ = shown;
    hintAnimation_.stop();
    // Starting from the present opacity keeps a reversal smooth: a hint that has faded to 0.4
    // rises again from 0.4.
    hintAnimation_.setStartValue(hintOpacity_->opacity());
    hintAnimation_.setEndValue(shown ? 1.0 : 0.0);
    if (shown) hint_->show();
    hintAnimation_.start();
}

void ProjectorView::updateWindow() {
    // Only the view that findWindow returns changes its window level.
    if (findWindow() != this) return;
    const bool covering = services_.projectorCover.isCovering();
    if (covering) return;  // the cover holds the level and the frame
    setWindowLevel(*this, services_.settings.keepOnTop() ? windowLevel::kFloating : windowLevel::kNormal);
    update();
}

}  // namespace cantavo
