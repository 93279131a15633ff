/*
 * Pins down the rules that place and size the caption area and choose its small labels. The
 * functions work from their arguments alone, so the checks share no state and can run in any
 * order. Layout and height rules are tested with tables of inputs and results, the labels with
 * single calls.
 */
#include "app/CaptionAreaRules.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

using namespace captionArea;

// A loaded player counts only when it belongs to the chosen input. YouTube with just a media file
// loaded falls through to worship if that is on, else to the microphone layout; a matching player
// wins even over worship.
TEST(CaptionAreaRules, TheLayoutFollowsInputLoadedPlayerAndWorship) {
    using I = InputMode;
    using L = Layout;
    const struct {
        I input;
        bool video, media, worship;
        L layout;
    } cases[] = {
        {I::youtube, true, false, false, L::webVideo},  {I::youtube, true, false, true, L::webVideo},
        {I::youtube, false, false, false, L::microphone}, {I::youtube, false, true, true, L::worship},
        {I::mediaFile, false, true, false, L::mediaFile}, {I::mediaFile, true, true, true, L::mediaFile},
        {I::mediaFile, false, false, false, L::microphone}, {I::microphone, true, true, false, L::microphone},
        {I::microphone, false, false, true, L::worship},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout(c.input, c.video, c.media, c.worship), c.layout)
            << rawValue(c.input) << c.video << c.media << c.worship;
    }
    EXPECT_EQ(belowPlayerMinimum(true), 520);
    EXPECT_EQ(belowPlayerMinimum(false), 160);
}

// The height is held between 150 and the available space less 160, and the upper bound wins when
// the two clash. With 250 available the limit is 250 - 160 = 90, below the usual minimum; with 100
// it would be negative, so the result is 0.
TEST(CaptionAreaRules, TheVerseQueueKeepsItsBoundsAsShownAndDragged) {
    EXPECT_EQ(queueHeight(1000, 200), 200);
    EXPECT_EQ(queueHeight(250, 200), 90);
    EXPECT_EQ(queueHeight(100, 200), 0);
    EXPECT_EQ(queueHeight(1000, 20), 150);
    // A drag adds its distance to the starting height and then meets the same bounds. With 1000
    // available, 200 + 700 = 900 is cut to 840 and 200 - 300 is raised to 150; with 250 available,
    // 90 + 40 = 130 is cut to 90.
    const struct {
        double available, start, translation, height;
    } drags[] = {
        {1000, 200, 500, 700},
        {1000, 200, 700, 840},
        {1000, 200, -300, 150},
        {250, 90, 40, 90},
    };
    for (const auto& d : drags) {
        EXPECT_EQ(draggedHeight(d.available, d.start, d.translation), d.height) << d.translation;
    }
    EXPECT_EQ(kUsualQueueHeight, 200);
}

// An interpreted source shares its column name with the plain language, and auto-detect, which has
// no single language, gets "Spoken". Without a running session there is no status at all, rather
// than an empty one.
TEST(CaptionAreaRules, ColumnNamesAndStatus) {
    using S = SourceLanguage;
    EXPECT_EQ(sourceColumnName(S::autoDetect), "Spoken");
    EXPECT_EQ(sourceColumnName(S::english), "English");
    EXPECT_EQ(sourceColumnName(S::englishInterpreted), "English");
    EXPECT_EQ(sourceColumnName(S::korean), "Korean");
    EXPECT_EQ(sourceColumnName(S::koreanInterpreted), "Korean");
    EXPECT_EQ(status(true, InputMode::microphone), "Live");
    EXPECT_EQ(status(true, InputMode::youtube), "Playing");
    EXPECT_EQ(status(true, InputMode::mediaFile), "Playing");
    EXPECT_EQ(status(false, InputMode::microphone), std::nullopt);
}

// The file type is read from the extension without regard to case, so "MP3" counts as audio.
TEST(CaptionAreaRules, PlayersAndLabels) {
    EXPECT_TRUE(isAudioFile("/m/sermon.MP3"));
    EXPECT_TRUE(isAudioFile("/m/sermon.m4a"));
    EXPECT_TRUE(isAudioFile("/m/sermon.wav"));
    EXPECT_FALSE(isAudioFile("/m/sermon.mp4"));
    EXPECT_FALSE(isAudioFile("/m/sermon"));  // no type: the video's player
    EXPECT_EQ(recordingLabel("speech 16 kHz", true), "Recording: speech 16 kHz");
    EXPECT_EQ(recordingLabel("speech 16 kHz", false), "Will record: speech 16 kHz");
}

}  // namespace
}  // namespace cantavo
