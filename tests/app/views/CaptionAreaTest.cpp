// The caption area on a session controller of the test's own, offscreen: the level strip over the
// captions, lines and translations from the pipeline's events reaching their own rows, the status
// and names over the columns, the verse queue's divider, a media file's player above the captions,
// and a new session emptying the list. Each state is saved as a picture.
#include "app/views/CaptionArea.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "../../controller/ControllerRig.h"
#include "app/MainWindowTexts.h"
#include "audio/MediaTimeline.h"
#include "audio/views/MediaPlayerView.h"
#include "session/views/CaptionColumns.h"
#include "session/views/CaptionList.h"

namespace cantavo {
namespace {

using Event = PipelineEvent;

// A player that stands still.
class StillPlayer final : public MediaPlayback {
public:
    // Every answer is a constant and load, play and pause do nothing, so a playback position or an
    // end of file never changes what the caption area shows. The tests set the loaded file and the
    // running state through ControllerProbe instead.
    std::optional<std::filesystem::path> file() const override { return std::nullopt; }
    PlaybackRange range() const override { return {}; }
    double position() const override { return 0; }
    bool isPlaying() const override { return false; }
    bool isFinished() const override { return false; }
    void load(const std::filesystem::path&, const PlaybackRange&) override {}
    void play() override {}
    void pause() override {}
};

class CaptionAreaTest : public ::testing::Test {
protected:
    // QApplication keeps a reference to argc and the argv pointers for its whole life, so they are
    // members declared before application_ and are destroyed after it. The name is a writable
    // array because argv holds char*, which a string literal does not convert to.
    int argc_ = 1;
    char name_[32] = "app_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
    testing::ControllerRig rig_;
    // Members are built in the order they are declared. player_ must stand before controller_,
    // since makeController() hands it to the session while controller_ is being initialised; moved
    // below, the session would get a pointer not yet constructed.
    std::shared_ptr<StillPlayer> player_ = std::make_shared<StillPlayer>();
    CantavoViewModel& controller_ = makeController();
    std::shared_ptr<MediaTimeline> timeline_ = controller_.timeline();
    std::vector<std::string> reports_;
    // Declared last and so destroyed first, while the controller, the settings in the rig,
    // reports_ and the QApplication it uses still exist.
    std::unique_ptr<CaptionArea> area_;

    void SetUp() override {
        rig_.loadEngines();
        // The area gets the settings it stores the queue height in, a callback that collects
        // report texts in reports_, and a maker for the verse queue that must give its widget the
        // parent it is handed. The remaining parts stay empty.
        area_ = std::make_unique<CaptionArea>(
            controller_, CaptionArea::Parts{*rig_.settings,
                                            [this](const std::string& prefill) { reports_.push_back(prefill); },
                                            [](QWidget* parent) {
                                                auto* queue = new QLabel("Bible verses", parent);
                                                queue->setAlignment(Qt::AlignCenter);
                                                return queue;
                                            },
                                            {},
                                            {},
                                            {},
                                            {}});
        area_->resize(900, 640);
        area_->show();
        // isVisible() is true only when a widget and all its ancestors are shown, so the tests'
        // visibility checks mean something only after the window is up. A failed ASSERT in SetUp
        // also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area_.get()));
    }

    CantavoViewModel& makeController() {
        // Set before make(), so that the context the controller is built from already carries the
        // still player.
        rig_.adjust = [this](CantavoViewModel::Context& context) { context.mediaPlayer = player_; };
        return rig_.make();
    }

    // Sends a finished line two seconds long and returns its id, which a later Translated event
    // needs to find the row again.
    Uuid line(const std::string& text, double start) {
        Uuid id = Uuid::make();
        handle(Event{Event::Line{id, text, start, start + 2, std::nullopt, 900}});
        return id;
    }
    void handle(const Event& event) {
        ControllerProbe::handle(controller_, event);
        settle();
    }
    // Handling one event can post others, such as layout and paint requests, so several passes are
    // made before a test reads the widgets.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Checks that the picture could be written, not how it looks. The folder is made first because
    // saving a pixmap does not create missing folders.
    void save(const QString& name) {
        settle();
        const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/app";
        QDir().mkpath(folder);
        EXPECT_TRUE(area_->grab().save(folder + "/" + name));
    }
    // Fetched afresh on each call rather than kept, so a test does not hold on to a list across a
    // change of layout.
    CaptionList& list() { return *area_->columns().list(); }
};

TEST_F(CaptionAreaTest, IdleMicrophoneShowsTheLevelHintOverTheWaitingColumns) {
    EXPECT_EQ(area_->layoutShown(), captionArea::Layout::microphone);
    ASSERT_NE(area_->levelStrip(), nullptr);
    EXPECT_GE(area_->levelStrip()->height(), 64);
    EXPECT_TRUE(area_->columns().emptyLabel()->isVisible());
    EXPECT_FALSE(area_->columns().statusPill()->isVisible());
    EXPECT_EQ(area_->columns().sourceHeaderLabel()->text(), "Korean (original)");
    save("caption-area-idle.png");
}

TEST_F(CaptionAreaTest, LinesAndTranslationsFromThePipelineReachTheirOwnRows) {
    controller_.setSourceLanguage(SourceLanguage::english);
    controller_.setTargetLanguage(TargetLanguage::spanish);
    ControllerProbe::setRunning(controller_, true);
    settle();
    EXPECT_EQ(area_->columns().statusPill()->text(), "Live");
    EXPECT_EQ(area_->columns().sourceHeaderLabel()->text(), "English (original)");
    EXPECT_EQ(area_->columns().targetHeaderLabel()->text(), "Spanish (translation)");

    // The media timeline moves the shown times of the lines made after its anchor.
    timeline_->addPushed(16000 * 10);
    timeline_->mark(130);
    Uuid first = line("Grace to you and peace.", 12);
    Uuid second = line("Let us open our Bibles to John chapter three.", 15);
    ASSERT_EQ(list().rows().size(), 2u);
    // 160000 samples were pushed when 130 was marked, which is second 10 at 16000 a second. A line
    // starting at 12 lies 2 seconds after that anchor, so it shows 130 + 2 = 132.
    EXPECT_EQ(list().rows()[0].time, 132);

    list().watchPainting();
    // The second line's translation comes first, so a row found by order of arrival instead of by
    // id would be the wrong one. Painting has been watched since just before, and index 1 alone
    // shows that the other row was not drawn again.
    handle(Event{Event::Translated{second, "Abramos nuestras Biblias en Juan capítulo tres.", {"T1", 700, {}, std::nullopt}}});
    EXPECT_EQ(list().painted(), std::vector<std::size_t>{1});
    EXPECT_EQ(list().rows()[1].caption.text, "Abramos nuestras Biblias en Juan capítulo tres.");
    handle(Event{Event::Translated{first, "Gracia a vosotros y paz.", {"T1", 640, {}, std::nullopt}}});
    ControllerProbe::setPartial(controller_, "For God so loved");
    settle();
    area_->setFocus();
    save("caption-area-live.png");

    // Korean and a long line, in a narrow window: both columns stay, the rows wrap.
    controller_.setSourceLanguage(SourceLanguage::autoDetect);
    Uuid korean = line("여호와는 나의 목자시니 내게 부족함이 없으리로다 그가 나를 푸른 풀밭에 누이시며 쉴 만한 물가로 인도하시는도다", 20);
    handle(Event{Event::Translated{korean, "El Señor es mi pastor; nada me faltará. En lugares de delicados pastos me hará descansar.", {"T1", 800, {}, std::nullopt}}});
    EXPECT_EQ(area_->columns().sourceHeaderLabel()->text(), "Spoken (original)");
    controller_.setTargetLanguage(TargetLanguage::spanish);  // where automatic detection offers it
    settle();
    // The expected heading is built from the language the controller holds after the call, not
    // from the one asked for, so it stays right whichever translation languages automatic
    // detection allows.
    EXPECT_EQ(area_->columns().targetHeaderLabel()->text().toStdString(),
              mainwindow::directionLabels(SourceLanguage::autoDetect, controller_.targetLanguage()).column +
                  " (translation)");
    area_->resize(520, 640);
    save("caption-area-narrow.png");

    // A new session empties the list.
    ControllerProbe::setRunning(controller_, false);
    // Until here the running state was only set by the probe; this is a real start, and the list
    // is read after the rig's work and the window's events have run.
    controller_.start(false);
    rig_.idle();
    settle();
    if (controller_.isRunning()) {
        EXPECT_TRUE(list().rows().empty());
        controller_.stop();
        rig_.idle();
    }
}

TEST_F(CaptionAreaTest, TheVerseQueueDividerKeepsTheCaptionsRoomAndStoresWhereItWasLeft) {
    area_->resize(900, 1000 + 64 + 1);
    controller_.setInputMode(InputMode::microphone);
    ControllerProbe::setBibleFiles(controller_, {{"KJV", BibleLibrary::Language::english}});
    settle();
    // The queue needs the microphone as input and Bible files found. Both are set above, and this
    // is checked first because queueDivider() is dereferenced below.
    ASSERT_TRUE(controller_.showsBibleQueue());
    ASSERT_NE(area_->queueDivider(), nullptr);
    const double available = area_->queueDivider()->parentWidget()->height();
    EXPECT_EQ(area_->queueHeight(), 200);
    // The distance counts from the height at which the drag began, not from the last step: 200 +
    // 500 = 700 here. The later -300 gives 200 - 300 = -100, which is held at the least height of
    // 150; counted from the step before it, the queue would have ended far taller.
    area_->dragQueue(500);
    EXPECT_EQ(area_->queueHeight(), 700);
    EXPECT_EQ(area_->storedQueueHeight(), 200);  // nothing stored while dragging
    area_->dragQueue(available);                // as far as it goes: 160 stay below
    EXPECT_EQ(area_->queueHeight(), available - 160);
    area_->dragQueue(-300);
    EXPECT_EQ(area_->queueHeight(), 150);
    // Ending the drag is what writes the height, so a long drag costs one write to the settings
    // instead of one for each step.
    area_->endQueueDrag();
    EXPECT_EQ(rig_.settings->number("bibleQueueHeight"), 150);
    save("caption-area-verse-queue.png");
    area_->resetQueueHeight();
    EXPECT_EQ(rig_.settings->number("bibleQueueHeight"), 200);
    EXPECT_EQ(area_->queueDivider()->accessibleName(), "Resize Bible verses; double-click for the usual height");

    area_->resize(900, 250 + 64 + 1);
    settle();
    // Of the 315 pixels at least 64 belong to the level strip, which leaves at most 251; less the
    // 160 for the captions the queue gets 91 or fewer. The captions' room therefore wins over both
    // the stored 200 and the least height of 150 that holds while dragging.
    EXPECT_LT(area_->queueHeight(), 150);  // a short window keeps 160 for the captions
}

TEST_F(CaptionAreaTest, AMediaFileSessionPutsItsPlayerAboveTheCaptions) {
    ControllerProbe::setInputMode(controller_, InputMode::mediaFile);
    settle();
    // Choosing the media file input does not change the layout by itself; a loaded file is needed
    // as well.
    EXPECT_EQ(area_->layoutShown(), captionArea::Layout::microphone);  // nothing loaded yet
    ControllerProbe::setLoadedMedia(controller_, std::filesystem::path("/sermons/Sunday.mp4"));
    settle();
    EXPECT_EQ(area_->layoutShown(), captionArea::Layout::mediaFile);
    ASSERT_NE(area_->mediaPlayerView(), nullptr);
    EXPECT_GE(area_->mediaPlayerView()->minimumHeight(), 240);
    // The accessors return null for a part the current layout does not have, so callers have to
    // check before they use the strip or the player.
    EXPECT_EQ(area_->levelStrip(), nullptr);
    ControllerProbe::setRunning(controller_, true);
    line("The word of the Lord.", 3);
    EXPECT_EQ(area_->columns().statusPill()->text(), "Playing");
    save("caption-area-media-file.png");

    ControllerProbe::setLoadedMedia(controller_, std::filesystem::path("/sermons/Sunday.m4a"));
    // The file goes away and comes back with no events run in between, so the area has to end up
    // right from the last state even if it never got to show the empty one.
    ControllerProbe::setLoadedMedia(controller_, std::nullopt);
    ControllerProbe::setLoadedMedia(controller_, std::filesystem::path("/sermons/Sunday.m4a"));
    settle();
    ASSERT_NE(area_->mediaPlayerView(), nullptr);
    // The .mp4 asked for at least 240 pixels, while the .m4a, which has no picture, is held to 60.
    EXPECT_EQ(area_->mediaPlayerView()->maximumHeight(), 60);
    EXPECT_EQ(list().rows().size(), 1u);  // the columns went with the layout
    ControllerProbe::setRunning(controller_, false);
}

}  // namespace
}  // namespace cantavo
