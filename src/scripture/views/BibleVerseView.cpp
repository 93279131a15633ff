/*
 * Fits the blocks of a verse into a rectangle and paints them. layOut() turns content, view size
 * and padding into font sizes and rectangles, and paintEvent() computes a fresh layout from the
 * current members on each paint. The setters store their value and request a repaint. rowsHeight()
 * and layOut() must add the same gaps, since the first decides whether the text fits and the
 * second places it.
 */
#include "scripture/views/BibleVerseView.h"

#include <QPainter>

#include <algorithm>

#include "display/views/CaptionText.h"

namespace cantavo {
namespace {

constexpr double kReferenceScale = 0.5;
constexpr double kReferenceGap = 0.25;  // between a block's reference and its text, in sizes
constexpr double kBlockGap = 0.8;       // between blocks, in sizes
constexpr double kReferenceOpacity = 0.75;

// Also handed to verseFontSize, so the fitting and the row rectangles rest on the same heights.
double measure(const std::string& text, double width, double size) { return captionHeight(text, width, size); }

QString q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QColor toQColor(const RGBAColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// With this attribute Qt does not clear the widget before painting, so paintEvent has to fill the
// whole rectangle.
BibleVerseView::BibleVerseView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void BibleVerseView::setContent(BibleVerseContent content) {
    if (content == content_) return;
    content_ = std::move(content);
    update();
}

void BibleVerseView::setColors(const RGBAColor& text, const RGBAColor& background) {
    if (text == text_ && background == background_) return;
    text_ = text;
    background_ = background;
    update();
}

void BibleVerseView::setPadding(double padding) {
    padding_ = padding;
    update();
}

// At size 100, two blocks take 2 x 25 for the inner gaps and 80 between them, so 130 plus the four
// measured heights.
double BibleVerseView::rowsHeight(const BibleVerseContent& content, double width, double size) {
    double total = 0;
    for (const auto& block : content.blocks)
        total += kReferenceGap * size + measure(block.reference, width, kReferenceScale * size) +
                 measure(block.text, width, size);
    // The check for empty content matters: size() is unsigned, and 0 - 1 would wrap to a huge
    // number.
    if (!content.blocks.empty()) total += kBlockGap * size * static_cast<double>(content.blocks.size() - 1);
    return total;
}

BibleVerseView::Layout BibleVerseView::layOut(const BibleVerseContent& content, QSizeF size, double padding) {
    // A small view can be narrower than its padding: width 100 with padding 72 gives -44, which is
    // raised to 1.
    const double width = std::max(1.0, size.width() - 2 * padding);
    const double height = std::max(1.0, size.height() - 2 * padding);
    Layout layout;
    layout.fontSize = verseFontSize(content, width, height, measure);
    // The chosen size fits unless even the lower bound is too tall: then the text shrinks in
    // twentieths, never below half.
    double drawn = layout.fontSize;
    const double smallest = layout.fontSize * 0.5;
    // The step is a twentieth of the chosen size, not of the current one: from 40 it goes 38, 36
    // and so on, stopping at 20 even if the text is still too tall.
    while (drawn > smallest && rowsHeight(content, width, drawn) > height)
        drawn = std::max(smallest, drawn - layout.fontSize * 0.05);
    layout.drawnSize = drawn;
    layout.height = rowsHeight(content, width, drawn);
    // With 900 available and 600 used, the rows start 150 below the padding. Text that is too tall
    // starts at the padding and runs on downwards.
    double y = padding + std::max(0.0, (height - layout.height) / 2);
    for (std::size_t i = 0; i < content.blocks.size(); ++i) {
        if (i > 0) y += kBlockGap * drawn;
        const auto& block = content.blocks[i];
        const double referenceHeight = measure(block.reference, width, kReferenceScale * drawn);
        // Each block adds exactly two rows, reference then text; paintEvent relies on this when it
        // reads rows 2i and 2i + 1.
        layout.rows.emplace_back(padding, y, width, referenceHeight);
        y += referenceHeight + kReferenceGap * drawn;
        const double textHeight = measure(block.text, width, drawn);
        layout.rows.emplace_back(padding, y, width, textHeight);
        y += textHeight;
    }
    return layout;
}

void BibleVerseView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(background_));
    const Layout laid = layout();
    QColor reference = toQColor(text_);
    // Multiplied rather than set, so a text colour with alpha 0.8 gives a reference at 0.6.
    reference.setAlphaF(reference.alphaF() * static_cast<float>(kReferenceOpacity));
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    for (std::size_t i = 0; i < content_.blocks.size(); ++i) {
        const auto& block = content_.blocks[i];
        painter.setFont(captionFont(kReferenceScale * laid.drawnSize));
        painter.setPen(reference);
        painter.drawText(laid.rows[2 * i], flags, q(block.reference));
        painter.setFont(captionFont(laid.drawnSize));
        painter.setPen(toQColor(text_));
        painter.drawText(laid.rows[2 * i + 1], flags, q(block.text));
    }
}

}  // namespace cantavo
