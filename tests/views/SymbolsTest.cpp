// The main window's symbols: each picture is painted once per tint and the same icon is given to
// every view that asks for it again (views set their icons anew at every refresh), still in the
// tint asked for.
#include "views/Symbols.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace cantavo;

namespace {

class SymbolsTest : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[32] = "views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
};

// Whether the picture has an opaque pixel of the colour.
bool paintedIn(const QIcon& icon, const QColor& colour) {
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255 && pixel.rgb() == colour.rgb()) return true;
        }
    }
    return false;
}

}  // namespace

TEST_F(SymbolsTest, ASymbolAskedForAgainIsTheSameIconInItsTint) {
    struct Case {
        const char* symbol;
        QColor tint;
    };
    const Case cases[] = {
        {"play.fill", Qt::white}, {"stop.fill", Qt::white}, {"play.fill", QColor(215, 48, 42)}, {"waveform", QColor()}};
    for (const Case& c : cases) {
        const QIcon first = symbolIcon(c.symbol, c.tint);
        ASSERT_FALSE(first.isNull()) << c.symbol;
        EXPECT_EQ(symbolIcon(c.symbol, c.tint).cacheKey(), first.cacheKey()) << c.symbol;
        if (c.tint.isValid()) EXPECT_TRUE(paintedIn(first, c.tint)) << c.symbol;
    }
    EXPECT_NE(symbolIcon("play.fill", Qt::white).cacheKey(), symbolIcon("play.fill", QColor(215, 48, 42)).cacheKey());
    EXPECT_NE(symbolIcon("play.fill", Qt::white).cacheKey(), symbolIcon("stop.fill", Qt::white).cacheKey());
}

// A symbol the views draw: pictures for ordinary and for double-density screens, the outline in the
// pen's colour and the inside left clear.
TEST_F(SymbolsTest, ADrawnSymbolHasAPictureForEachDensityOutlinedInItsColour) {
    const QColor green(40, 167, 69);
    const QIcon book = drawnSymbol(green, 48, 1.9, [](QPainter& p) { p.drawPath(openBookPath()); });
    EXPECT_EQ(book.availableSizes(), (QList<QSize>{QSize(48, 48), QSize(96, 96)}));
    const QImage image = book.pixmap(QSize(48, 48), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(96, 96));
    // The spine at x = 12 of the grid, halfway down; the middle of the left page.
    EXPECT_EQ(image.pixelColor(48, 48).rgba(), green.rgba());
    EXPECT_EQ(image.pixelColor(30, 48).alpha(), 0);
}
