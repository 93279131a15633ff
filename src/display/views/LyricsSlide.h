#pragma once
// The lyrics of the slide on screen, in one of four styles: a full slide (white on black, English
// lines above Korean), a lower third in the caption colour, white text on a coloured band at the
// bottom, or small text in the lower left corner.
#include <QColor>
#include <QWidget>

#include <string>
#include <vector>

#include "display/WorshipLyricsSource.h"

class QGraphicsDropShadowEffect;

namespace cantavo {

class LyricsSlide final : public QWidget {
    Q_OBJECT
public:
    struct Look {
        std::vector<std::vector<std::string>> pairs;
        QColor color;         // the text of the lower and corner styles
        bool shadow = false;  // the lower style's text shadow
        LyricStyle style = LyricStyle::slide;
        double size = 60;
        QColor banner;
        double inset = 48;
    };

    explicit LyricsSlide(QWidget* parent = nullptr);
    void setLook(Look look);
    const Look& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    QGraphicsDropShadowEffect* shadow_;
};

}  // namespace cantavo
