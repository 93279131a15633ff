/*
 * Lays out the overlay's lines and paints them, moving and fading them when they change. New
 * content, a changed setting, a resize and a show all lead to relayout(), which fits each line to
 * the width, stacks the boxes up from the bottom and leaves them in placed_. When the lines of a
 * visible window change, the old boxes go to before_, motion_ runs progress_ from 0 to 1, and
 * paintEvent() draws the state between the two. Showing and hiding also mark the window as open or
 * closed, and a show then has OverlayWindows present it.
 */
#include "display/views/OverlayView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

#include "core/Settings.h"
#include "display/OverlayKeySetup.h"
#include "display/ProjectorSettings.h"
#include "display/views/CaptionText.h"
#include "display/views/DisplayServices.h"
#include "display/views/ScreenCover.h"

namespace cantavo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QColor qColor(const RGBAColor& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// A wrapped row as a position and a length in the text, so that fit() can also cut from a row's
// start to the end of the whole text.
struct Row {
    int start = 0;
    int length = 0;
};

// The rows a text wraps into at a width, breaking inside a word only when the word alone is wider.
std::vector<Row> wrap(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<Row> rows;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where the line ends, so it must be set before the row is read and
        // before the next line is created.
        line.setLineWidth(width);
        rows.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return rows;
}

struct Fitted {
    QStringList rows;
    double size = 0;
    double height = 0;
};

// A line held to `most` rows: the size shrinks in steps of a twentieth, down to half, until it
// fits; what still does not fit at half size ends with an ellipsis.
Fitted fit(const QString& text, double width, double size, int most) {
    double used = size;
    // At size 100 the tries go 100, 95, 90 and on to 50. The step is held at the same size * 0.5
    // that the test compares with, so the loop ends even when the text never fits.
    for (;;) {
        const QFont font = captionFont(used);
        const auto rows = wrap(text, font, width);
        const bool fits = static_cast<int>(rows.size()) <= most;
        if (fits || used <= size * 0.5) {
            Fitted out;
            out.size = used;
            const int kept = std::min<int>(static_cast<int>(rows.size()), most);
            for (int i = 0; i < kept; ++i) {
                const bool last = i == kept - 1 && !fits;
                // The last kept row of a text that does not fit takes all the text that remains.
                // Its own part alone would fit the width and get no ellipsis.
                const QString row = last ? text.mid(rows[i].start) : text.mid(rows[i].start, rows[i].length);
                out.rows << (last ? QFontMetricsF(font).elidedText(row.simplified(), Qt::ElideRight, width)
                                  : row.trimmed());
            }
            // Keeps at least one row, so that the line still has the height of a row.
            if (out.rows.isEmpty()) out.rows << QString();
            out.height = out.rows.size() * QFontMetricsF(font).lineSpacing();
            return out;
        }
        used = std::max(size * 0.5, used - size * 0.05);
    }
}

}  // namespace

OverlayView::OverlayView(DisplayServices& services, OverlayRendering rendering, QWidget* parent)
    : QWidget(parent), services_(services), rendering_(rendering) {
    const bool fill = rendering_ == OverlayRendering::fill;
    setObjectName(fill ? kId : kKeyId);
    setWindowTitle(fill ? kTitle : kKeyTitle);
    setCursor(Qt::BlankCursor);
    // Qt need not clear the window before painting, which holds only as long as paintEvent() fills
    // the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);

    motion_.setStartValue(0.0);
    motion_.setEndValue(1.0);
    motion_.setDuration(200);
    motion_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        update();
    });
    // An empty before_ is what tells paintEvent() that nothing moves, so the old boxes are dropped
    // as soon as the lines have arrived.
    connect(&motion_, &QVariantAnimation::finished, this, [this] {
        progress_ = 1;
        before_.clear();
        update();
    });

    Settings& store = services_.defaults;
    for (const char* key : {projectorKeys::kText, projectorKeys::kCaptionSize, overlayKeys::kKeyMode})
        connections_.push_back(store.observe(key, [this] { relayout(); }));
    connections_.push_back(services_.overlay.testTextChanged.connect([this](bool) { relayout(); }));
    // Only the fill window looks after the key window, so one change of the mode or the displays
    // is acted on once and not by both windows.
    if (fill) {
        for (const char* key : {overlayKeys::kKeyMode, overlayKeys::kDisplayID, overlayKeys::kDisplayName,
                                overlayKeys::kKeyDisplayID, overlayKeys::kKeyDisplayName})
            connections_.push_back(store.observe(key, [this] { keyInStep(); }));
        connections_.push_back(services_.state.displaysChanged.connect([this](const auto&) { keyInStep(); }));
    }
    relayout();
}

OverlayView::~OverlayView() = default;

// One pass tests the name and the title of each window. Hidden windows are found too, so callers
// that need an open one check its visibility. The name test is by prefix, so neither rendering's
// id may begin with the other's.
QWidget* OverlayView::findWindow(OverlayRendering rendering) {
    const bool fill = rendering == OverlayRendering::fill;
    const QString id = fill ? kId : kKeyId;
    const QString title = fill ? kTitle : kKeyTitle;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w->objectName().startsWith(id) || w->windowTitle() == title) return w;
    }
    return nullptr;
}

void OverlayView::setContent(Content content) {
    content_ = std::move(content);
    relayout();
}

// Worked out from the settings at each call, so a changed colour or key mode needs only a repaint.
QColor OverlayView::textColor() const {
    const auto fill = overlay::fillColor(services_.settings.textSetting(), savedKeyMode(services_.defaults));
    return qColor(overlay::renderingColor(rendering_, fill));
}

void OverlayView::keyInStep() {
    if (isVisible()) services_.overlayWindows.syncKeyWindow();
}

void OverlayView::relayout() {
    auto shown =
        overlay::shownLines(services_.overlay.showsTestText(), content_.lyrics, content_.segments, content_.notice);
    const double size = services_.settings.captionSize();
    const auto geometry = overlay::Geometry::of(width(), height());
    // Two rows a line is the caption case: visibleLines() picks the lines to show from the width,
    // the size and the measured heights.
    if (shown.rows == 2) shown.lines = overlay::visibleLines(shown.lines, geometry.textWidth, size, captionHeights());

    std::vector<Placed> next;
    double bottom = height() - geometry.bottom;
    // Goes from the last line to the first, since the bottom edge is the fixed one. With bottom at
    // 1000 and a box 120 high, the box starts at 880 and the line above ends kSpacing higher.
    // Inserting at the front keeps placed_ oldest first.
    for (std::size_t i = shown.lines.size(); i-- > 0;) {
        const QString text = q(shown.lines[i]);
        const Fitted fitted = fit(text, geometry.textWidth, size, shown.rows);
        // A caption that moves up stays the same line; a lyric line is the line at its place.
        const QString id = shown.rows == 2 ? text : "#" + QString::number(i);
        next.insert(next.begin(),
                    Placed{id, fitted.rows, fitted.size,
                           QRectF(geometry.margin, bottom - fitted.height, geometry.textWidth, fitted.height)});
        bottom -= fitted.height + overlay::kSpacing;
    }

    auto ids = [](const std::vector<Placed>& list) {
        QStringList out;
        for (const auto& p : list) out << p.id;
        return out;
    };
    // Only a change of ids starts a movement; a new size or width with the same lines takes effect
    // at once. before_ must be copied here, while placed_ still holds the old boxes.
    if (isVisible() && ids(next) != ids(placed_)) {
        before_ = placed_;
        motion_.stop();
        progress_ = 0;
        motion_.start();
    } else if (motion_.state() != QAbstractAnimation::Running) {
        before_.clear();
    }
    placed_ = std::move(next);
    update();
}

// Going to the end time also sends the finished signal, whose handler clears before_, so the lines
// rest when this returns.
void OverlayView::settle() {
    if (motion_.state() == QAbstractAnimation::Running) motion_.setCurrentTime(motion_.duration());
}

void OverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor color = textColor();
    auto draw = [&](const Placed& p, double y, double opacity) {
        if (opacity <= 0) return;
        painter.setOpacity(opacity);
        painter.setFont(captionFont(p.size));
        painter.setPen(color);
        const double rowHeight = p.rows.isEmpty() ? 0 : p.box.height() / p.rows.size();
        for (int r = 0; r < p.rows.size(); ++r) {
            painter.drawText(QRectF(p.box.x(), y + r * rowHeight, p.box.width(), rowHeight),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, p.rows[r]);
        }
    };
    auto find = [](const std::vector<Placed>& list, const QString& id) -> const Placed* {
        for (const auto& p : list) {
            if (p.id == id) return &p;
        }
        return nullptr;
    };
    // Without old boxes the lines are drawn in place at full opacity, whatever progress_ holds.
    const double t = before_.empty() ? 1 : progress_;
    // Lines that are gone fade out where they stood: at t = 0.25 they are drawn at 0.75.
    for (const auto& old : before_) {
        if (!find(placed_, old.id)) draw(old, old.box.y(), 1 - t);
    }
    for (const auto& p : placed_) {
        const Placed* was = before_.empty() ? nullptr : find(before_, p.id);
        if (was) {
            // A line present before and after slides at full opacity: from 800 to 700 at t = 0.25
            // it is drawn at 775. A new line fades in at its final place.
            draw(p, was->box.y() + (p.box.y() - was->box.y()) * t, 1);
        } else {
            draw(p, p.box.y(), before_.empty() ? 1 : t);
        }
    }
}

void OverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
    // A resize can change which captions fit and so start a movement; it is ended here so that the
    // lines follow the window's edge directly.
    settle();
}

void OverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native window made again when the flags change (as the cover does) loses the pointer's
    // shape on X11 until the widget's cursor is set anew once it is shown.
    QTimer::singleShot(0, this, [this] {
        unsetCursor();
        setCursor(Qt::BlankCursor);
    });
    // A show sent by the window system, or one during restyling, is not an opening: it must not
    // report the window open or present it again.
    if (event->spontaneous() || restyling(*this)) return;
    const bool fill = rendering_ == OverlayRendering::fill;
    if (fill) {
        services_.overlay.setOpen(true);
    } else {
        services_.overlay.setKeyOpen(true);
    }
    relayout();
    QPointer<OverlayView> self(this);
    // Waits for the event loop, since present() can cover the display or close this very window,
    // which should not happen inside its show event. The fill is presented before the key window
    // is brought in step.
    QTimer::singleShot(0, this, [self, fill] {
        if (!self) return;
        OverlayWindows& windows = self->services_.overlayWindows;
        windows.present(self->rendering_);
        if (fill) windows.syncKeyWindow();
    });
}

void OverlayView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous() || restyling(*this)) return;
    if (rendering_ == OverlayRendering::fill) {
        services_.overlay.setOpen(false);
    } else {
        services_.overlay.setKeyOpen(false);
    }
}

void OverlayView::keyPressEvent(QKeyEvent* event) {
    // The modifiers must match exactly, so Shift+Escape goes on to QWidget.
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    const bool controlPeriod = event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier;
    if (escape || controlPeriod) {
        (rendering_ == OverlayRendering::fill ? services_.overlayCover : services_.overlayKeyCover).exit();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace cantavo
