// The helpers every window's views share, offscreen: the symbols' icons, and the text styles and
// colours, rendered to a PNG in build/.../pictures/views.
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "views/Symbols.h"
#include "views/TextStyles.h"

namespace cantavo {
namespace {

using views::TextStyle;
using views::Tone;

class SharedViewsTest : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[32] = "views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
};

TEST_F(SharedViewsTest, ASymbolOfTheDesignHasAnIconAndAnUnknownNameNone) {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    for (const char* symbol : {"mic", "display", "captions.bubble", "camera.viewfinder", "text.book.closed"}) {
        EXPECT_FALSE(symbolIcon(symbol).isNull()) << symbol;
        EXPECT_FALSE(symbolIcon(symbol, Qt::red).pixmap(16, 16).isNull()) << symbol;
    }
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
}

// Sizes keep their order from the largest title to the smallest caption; a headline is the body in
// bold; figures in the digits' font all take one width.
TEST_F(SharedViewsTest, TextStylesScaleFromTheBodyFont) {
    QLabel label;
    QFont body = label.font();
    body.setPointSizeF(13);
    label.setFont(body);
    const auto size = [&label](TextStyle style) { return views::font(label, style).pointSizeF(); };
    EXPECT_GT(size(TextStyle::title2), size(TextStyle::title3));
    EXPECT_GT(size(TextStyle::title3), size(TextStyle::body));
    EXPECT_GT(size(TextStyle::body), size(TextStyle::callout));
    EXPECT_GT(size(TextStyle::callout), size(TextStyle::subheadline));
    EXPECT_GT(size(TextStyle::subheadline), size(TextStyle::caption));
    EXPECT_GT(size(TextStyle::caption), size(TextStyle::caption2));
    EXPECT_EQ(size(TextStyle::headline), 13);
    EXPECT_GE(views::font(label, TextStyle::headline).weight(), QFont::Bold);
    EXPECT_EQ(views::font(label, TextStyle::caption, QFont::Bold).weight(), QFont::Bold);
    const QFontMetricsF digits(views::monospacedDigits(body));
    EXPECT_EQ(digits.horizontalAdvance("1111"), digits.horizontalAdvance("8888"));
}

// The faded tones are the text colour with less opacity; the signal colours are brighter on a dark
// window. A toned label still greys out when it is disabled.
TEST_F(SharedViewsTest, TonesFollowThePaletteAndADisabledLabelGreysOut) {
    QPalette light, dark;
    light.setColor(QPalette::Window, QColor(236, 236, 238));
    light.setColor(QPalette::WindowText, Qt::black);
    dark.setColor(QPalette::Window, QColor(43, 43, 45));
    dark.setColor(QPalette::WindowText, QColor(234, 234, 236));
    EXPECT_EQ(views::color(light, Tone::primary), QColor(Qt::black));
    EXPECT_EQ(views::color(dark, Tone::secondary).rgb(), QColor(234, 234, 236).rgb());
    EXPECT_LT(views::color(dark, Tone::tertiary).alphaF(), views::color(dark, Tone::secondary).alphaF());
    for (Tone tone : {Tone::green, Tone::yellow, Tone::orange, Tone::red})
        EXPECT_GT(views::color(dark, tone).lightness(), views::color(light, tone).lightness());

    QWidget window;
    window.setPalette(light);
    auto* column = new QVBoxLayout(&window);
    const std::vector<std::pair<TextStyle, Tone>> samples{
        {TextStyle::title2, Tone::primary},   {TextStyle::title3, Tone::green},   {TextStyle::headline, Tone::primary},
        {TextStyle::body, Tone::secondary},   {TextStyle::callout, Tone::orange}, {TextStyle::caption, Tone::red},
        {TextStyle::caption2, Tone::tertiary}};
    QLabel* disabled = nullptr;
    for (const auto& [style, tone] : samples) {
        auto* label = new QLabel("Sound good \u00b7 -20 dB", &window);
        label->setFont(views::font(*label, style));
        views::setTone(*label, views::color(light, tone));
        column->addWidget(label);
        disabled = label;
    }
    disabled->setEnabled(false);
    EXPECT_EQ(disabled->palette().color(QPalette::Active, QPalette::WindowText), views::color(light, Tone::tertiary));
    EXPECT_EQ(disabled->palette().color(QPalette::Disabled, QPalette::WindowText),
              light.color(QPalette::Disabled, QPalette::WindowText));
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/views";
    QDir().mkpath(folder);
    window.adjustSize();
    EXPECT_TRUE(window.grab().save(folder + "/text-styles.png"));
}

}  // namespace
}  // namespace cantavo
