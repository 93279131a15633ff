#pragma once
// A verse as the verse display shows it: each block's reference line at half the size and faded,
// then its text, in the semibold caption font at the largest whole size at which every block fits
// inside the padding, left-aligned and centred top to bottom on the background. The verse window
// draws it full screen; the queue panel's small picture of the live verse is one too. Main thread
// only.
#include <QRectF>
#include <QWidget>

#include <vector>

#include "display/RGBAColor.h"
#include "scripture/BibleVerseContent.h"

namespace cantavo {

class BibleVerseView : public QWidget {
    Q_OBJECT
public:
    // Where the rows of a content go in a view of a size: the font size the fitting chose, the one
    // the rows are drawn at (smaller, down to half, only when even the smallest chosen size does
    // not fit), and one rectangle per row (reference, text, reference, text ...).
    struct Layout {
        int fontSize = 0;
        double drawnSize = 0;
        std::vector<QRectF> rows;
        double height = 0;  // from the first row's top to the last row's bottom
    };

    explicit BibleVerseView(QWidget* parent = nullptr);

    void setContent(BibleVerseContent content);
    // `background` is drawn as given, its alpha too: the verse display and the panel give it opaque.
    void setColors(const RGBAColor& text, const RGBAColor& background);
    void setPadding(double padding);
    const BibleVerseContent& content() const { return content_; }

    // The rows' height at a font size: per block a quarter of the size, the reference at half the
    // size and the text at the size; 0.8 sizes between blocks. Heights are the displays' cached
    // measurements, so a layout at a size measured before costs no new measurement.
    static double rowsHeight(const BibleVerseContent& content, double width, double size);
    static Layout layOut(const BibleVerseContent& content, QSizeF size, double padding);
    Layout layout() const { return layOut(content_, QSizeF(size()), padding_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BibleVerseContent content_;
    RGBAColor text_ = RGBAColor::yellow();
    RGBAColor background_ = RGBAColor::black();
    double padding_ = 72;
};

QColor toQColor(const RGBAColor& color);

}  // namespace cantavo
