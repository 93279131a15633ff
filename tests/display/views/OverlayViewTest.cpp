// What the subtitle overlay draws, offscreen and unshown (nothing presents or covers): the fill
// and the key of the same lines, the colours of a luma key and of key and fill, the newest two
// lines, a long caption held to two rows, lyrics, the test text and an empty slide; rendered to PNGs.
#include <QImage>

#include "OverlayFixture.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

TranscriptSegment finished(const std::string& text) {
    TranscriptSegment s;
    s.translation = TranscriptSegment::Translation::done(text);
    return s;
}

class OverlayViewTest : public DisplayViewsTest {
protected:
    std::unique_ptr<OverlayView> make(OverlayRendering rendering, OverlayView::Content content, int w = 1920,
                                      int h = 1080) {
        auto view = std::make_unique<OverlayView>(services_, rendering);
        view->resize(w, h);
        view->setContent(std::move(content));
        view->settle();
        return view;
    }
    static QImage picture(QWidget& view, const QString& name) {
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(image.save(pictures() + "/" + name + ".png"));
        return image;
    }
    static QStringList texts(const OverlayView& view) {
        QStringList out;
        for (const auto& p : view.placed()) out << p.rows.join(" ");
        return out;
    }
};

// Counts the pixels of an image that are not black, and whether any of them is not grey.
struct Ink {
    int lit = 0;
    int coloured = 0;
    QRgb brightest = 0;
};
Ink inkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0) continue;
            ++ink.lit;
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) ++ink.coloured;
            if (qGray(p) > qGray(ink.brightest) || ink.coloured == 1) ink.brightest = p;
        }
    }
    return ink;
}

const std::vector<TranscriptSegment> kSermon{finished("Grace to you and peace."),
                                             finished("The Lord is my shepherd; I shall not want."),
                                             finished("He makes me lie down in green pastures.")};

}  // namespace

TEST_F(OverlayViewTest, FillAndKeyOfTheSameLines) {
    defaults_->setString("overlayKeyMode", "keyAndFill");
    defaults_->setString("projectorText", "0.0000,0.0000,0.5000,0.3000");  // dark blue, mostly transparent
    auto fill = make(OverlayRendering::fill, {kSermon, std::nullopt, std::nullopt});
    auto key = make(OverlayRendering::key, {kSermon, std::nullopt, std::nullopt});
    // The newest two lines, the newest lowest, bottom-aligned above 5 % of the height.
    EXPECT_EQ(texts(*fill),
              (QStringList{"The Lord is my shepherd; I shall not want.", "He makes me lie down in green pastures."}));
    ASSERT_EQ(fill->placed().size(), 2u);
    EXPECT_DOUBLE_EQ(fill->placed().back().box.bottom(), 1080 - 54);
    EXPECT_DOUBLE_EQ(fill->placed().back().box.left(), 96);
    EXPECT_DOUBLE_EQ(fill->placed().back().box.width(), 1920 - 192);
    EXPECT_DOUBLE_EQ(fill->placed()[1].box.top() - fill->placed()[0].box.bottom(), 12);
    EXPECT_EQ(texts(*key), texts(*fill));

    EXPECT_EQ(fill->textColor(), QColor::fromRgbF(0, 0, 0.5f, 1));  // drawn opaque
    EXPECT_EQ(key->textColor(), QColor(Qt::white));
    const Ink fillInk = inkOf(picture(*fill, "overlay-fill"));
    const Ink keyInk = inkOf(picture(*key, "overlay-key"));
    EXPECT_GT(fillInk.coloured, 0);
    EXPECT_EQ(keyInk.coloured, 0);  // white on black, nothing else
    EXPECT_EQ(keyInk.brightest, qRgb(255, 255, 255));
    EXPECT_GT(keyInk.lit, 1000);

    // The same colour in a luma key draws white, so that the switcher finds the text.
    defaults_->setString("overlayKeyMode", "luma");
    EXPECT_EQ(fill->textColor(), QColor(Qt::white));
    const Ink lumaInk = inkOf(picture(*fill, "overlay-luma-dark-colour"));
    EXPECT_EQ(lumaInk.coloured, 0);
    // Bright yellow stays yellow.
    defaults_->setString("projectorText", "1.0000,1.0000,0.0000,1.0000");
    EXPECT_EQ(fill->textColor(), QColor::fromRgbF(1, 1, 0, 1));
    picture(*fill, "overlay-luma-yellow");
}

TEST_F(OverlayViewTest, ALongCaptionIsHeldToTwoRowsAndShrinks) {
    const std::string longLine =
        "Therefore, if anyone is in Christ, the new creation has come: the old has gone, the new is here! All this "
        "is from God, who reconciled us to himself through Christ and gave us the ministry of reconciliation.";
    auto view = make(OverlayRendering::fill, {{finished("Before."), finished(longLine)}, std::nullopt, std::nullopt},
                     1280, 720);
    ASSERT_EQ(view->placed().size(), 1u);  // alone: the line before it leaves
    const auto& placed = view->placed().front();
    EXPECT_LE(placed.rows.size(), 2);
    EXPECT_LT(placed.size, 60);
    EXPECT_GE(placed.size, 30);
    picture(*view, "overlay-long-caption");

    // At 1280 points the newest of three lines wraps: it is shown alone.
    auto smaller = make(OverlayRendering::fill, {kSermon, std::nullopt, std::nullopt}, 1280, 720);
    EXPECT_EQ(texts(*smaller), QStringList{"He makes me lie down in green pastures."});
    ASSERT_EQ(smaller->placed().size(), 1u);
    EXPECT_EQ(smaller->placed().front().rows.size(), 2);

    // A window so narrow that its text width would be under 1 still draws, 1 wide.
    auto narrow = make(OverlayRendering::fill, {kSermon, std::nullopt, std::nullopt}, 1, 200);
    for (const auto& p : narrow->placed()) EXPECT_DOUBLE_EQ(p.box.width(), 1);
}

TEST_F(OverlayViewTest, TestTextLyricsAndEmptySlides) {
    const std::vector<std::string> lyrics{"Amazing grace, how sweet the sound", "That saved a wretch like me",
                                          "I once was lost, but now am found"};
    auto view = make(OverlayRendering::fill, {kSermon, std::nullopt, lyrics});
    // Lyrics: every line of the slide, one row each.
    EXPECT_EQ(view->placed().size(), 3u);
    for (const auto& p : view->placed()) EXPECT_EQ(p.rows.size(), 1);
    picture(*view, "overlay-lyrics");

    // The test text goes over the lyrics, two rows allowed each, and gives them back when off.
    services_.overlay.setShowsTestText(true);
    view->settle();
    EXPECT_EQ(texts(*view),
              (QStringList{"Test text: grace and peace to you.", "Set the switcher's key with these two lines."}));
    picture(*view, "overlay-test-text");
    services_.overlay.setShowsTestText(false);
    view->settle();
    EXPECT_EQ(view->placed().size(), 3u);

    // Worship on with an empty slide, and no session with no notice: plain black.
    view->setContent({kSermon, std::nullopt, std::vector<std::string>{}});
    view->settle();
    EXPECT_TRUE(view->placed().empty());
    EXPECT_EQ(inkOf(picture(*view, "overlay-empty-slide")).lit, 0);
    auto stopped = make(OverlayRendering::key, {{}, std::nullopt, std::nullopt});
    EXPECT_EQ(inkOf(stopped->grab().toImage().convertToFormat(QImage::Format_RGB32)).lit, 0);
    // A session with no finished line yet: the notice alone.
    auto waiting =
        make(OverlayRendering::fill,
             {{}, std::string("Captions are translated live by AI and may contain mistranslations."), std::nullopt});
    EXPECT_EQ(waiting->placed().size(), 1u);
}
