// The controller's choices at launch and as they change: the defaults of a fresh installation,
// the caption language following the spoken one, the status line and its log lines, the texts of
// the caption area, and the worship gain restored from the settings.
#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"

namespace cantavo {
namespace {

using testing::ControllerRig;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Nothing is stored and no engine is loaded, so each value is the controller's own default.
TEST(ControllerStateTest, AFreshInstallationStartsWithTheDefaults) {
    ControllerRig rig;
    auto& c = rig.make();
    EXPECT_EQ(c.inputMode().get(), InputMode::microphone);
    EXPECT_EQ(c.sourceLanguage().get(), SourceLanguage::koreanInterpreted);
    EXPECT_EQ(c.targetLanguage(), TargetLanguage::english);
    EXPECT_TRUE(c.bibleLookup().get());
    EXPECT_TRUE(c.captionsAutoLevel().get());
    EXPECT_FALSE(c.recordAudio().get());
    EXPECT_FALSE(c.saveSubtitles().get());
    EXPECT_TRUE(c.playWholePlaylist().get());
    EXPECT_FALSE(c.isRunning());
    EXPECT_EQ(c.inputChoice().get(), InputChoice::input(0));
    EXPECT_EQ(c.inputGainDb().get(), 0.0f);
    EXPECT_EQ(c.directionText(), "Korean + English interpreter \u2192 English");
    EXPECT_EQ(c.loadState(), LoadState::idle());
    // The rig reports 16 GB unless told otherwise, which is below the 48 GB this needs.
    EXPECT_FALSE(c.highPerformanceSupported());
    // Exact equality works because the date comes from the rig's fake clock, not from the
    // computer's.
    EXPECT_EQ(c.sessionStart().get(), rig.executor.date());
}

// The settings are filled before make(), since the controller reads them as it is made. Each value
// differs from the default checked in the test above, so a choice that was not read would show.
TEST(ControllerStateTest, SavedChoicesAreRestored) {
    ControllerRig rig;
    rig.settings->setBool("saveSubtitles", true);
    rig.settings->setBool("recordAudio", true);
    rig.settings->setBool("bibleLookup", false);
    rig.settings->setBool("captionsAutoLevel", false);
    // The keys build on each other: the device "mic" leads to "inputChoice.mic", and its value
    // "input1" completes the gain's key, "inputGainDb.mic.input1".
    rig.settings->setString("inputDeviceUID", "mic");
    rig.settings->setString("inputChoice.mic", "input1");
    rig.settings->setNumber("inputGainDb.mic.input1", 4);
    auto& c = rig.make();
    EXPECT_TRUE(c.saveSubtitles().get());
    EXPECT_TRUE(c.recordAudio().get());
    EXPECT_FALSE(c.bibleLookup().get());
    EXPECT_FALSE(c.captionsAutoLevel().get());
    EXPECT_EQ(c.inputDeviceUID().get(), std::optional<std::string>("mic"));
    EXPECT_EQ(c.inputGainDb().get(), 4.0f);
    // Without a stored worship gain it starts at the captions gain.
    EXPECT_EQ(c.worshipGainDb().get(), 4.0f);
}

// Choosing a source replaces a target that cannot go with it. An English source turns an English
// target into Korean, and a Korean source turns a Korean target into English.
TEST(ControllerStateTest, TheTargetFollowsTheSource) {
    struct Case {
        TargetLanguage target;
        SourceLanguage source;
        TargetLanguage expected;
    };
    // Spanish shows that the same target can be kept or replaced: it stays with an English source
    // but becomes English with a Korean one. Portuguese stays with all three sources tried here.
    const Case cases[] = {
        {TargetLanguage::english, SourceLanguage::english, TargetLanguage::korean},
        {TargetLanguage::korean, SourceLanguage::korean, TargetLanguage::english},
        {TargetLanguage::korean, SourceLanguage::autoDetect, TargetLanguage::english},
        {TargetLanguage::english, SourceLanguage::englishInterpreted, TargetLanguage::korean},
        {TargetLanguage::spanish, SourceLanguage::korean, TargetLanguage::english},
        {TargetLanguage::spanish, SourceLanguage::english, TargetLanguage::spanish},
        {TargetLanguage::portuguese, SourceLanguage::english, TargetLanguage::portuguese},
        {TargetLanguage::portuguese, SourceLanguage::korean, TargetLanguage::portuguese},
        {TargetLanguage::portuguese, SourceLanguage::autoDetect, TargetLanguage::portuguese},
    };
    for (const auto& c : cases) {
        ControllerRig rig;
        auto& controller = rig.make();
        // The target has to be set first: assigning the source is what corrects it, so the other
        // order would leave the target as it was given.
        controller.setTargetLanguage(c.target);
        controller.setSourceLanguage(c.source);
        EXPECT_EQ(controller.targetLanguage(), c.expected)
            << rawValue(c.source) << " with " << rawValue(c.target) << " before";
    }
}

// Assigning the source does two separate things: it tells observers only if the value is new, but
// it checks the target in either case.
TEST(ControllerStateTest, TheSameSourceAgainTellsNoObserverButStillClampsTheTarget) {
    ControllerRig rig;
    auto& c = rig.make();
    int sourceChanges = 0;
    int targetChanges = 0;
    // Connected after make(), so the choices made at launch are not counted.
    auto a = c.sourceLanguage().changed.connect([&](SourceLanguage) { ++sourceChanges; });
    auto b = c.targetLanguageProperty().changed.connect([&](TargetLanguage) { ++targetChanges; });
    // A target the source does not offer is kept until the source is next assigned.
    c.setTargetLanguage(TargetLanguage::korean);
    EXPECT_EQ(c.targetLanguage(), TargetLanguage::korean);
    // This is already the source of a fresh installation, hence no source change. The target goes
    // back from Korean to English, its second change after the one the test made itself.
    c.setSourceLanguage(SourceLanguage::koreanInterpreted);
    EXPECT_EQ(sourceChanges, 0);
    EXPECT_EQ(c.targetLanguage(), TargetLanguage::english);
    EXPECT_EQ(targetChanges, 2);
    // English is already the target, so the count stays at 2.
    c.setTargetLanguage(TargetLanguage::english);
    EXPECT_EQ(targetChanges, 2);
}

// A text is compared with the one just before it, not with all earlier ones: "A", "A" would write
// one line, while "A", "B", "A" writes three. Empty texts write none.
TEST(ControllerStateTest, TheStatusLineWritesANewNonEmptyTextOnce) {
    struct Case {
        std::vector<std::string> texts;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"Loading", "Loading"}, {"Status: Loading"}},
        {{""}, {}},
        {{"A", "", ""}, {"Status: A"}},
        {{"A", "B", "A"}, {"Status: A", "Status: B", "Status: A"}},
    };
    for (const auto& c : cases) {
        ControllerRig rig;
        auto& controller = rig.make();
        int changes = 0;
        auto watch = controller.statusMessage().changed.connect([&](const std::string&) { ++changes; });
        // All texts of a case go to the same controller, because what is written depends on the
        // text before.
        for (const auto& text : c.texts) controller.setStatusMessage(text);
        EXPECT_EQ(rig.logStarting("Status: "), c.lines);
        // An empty text is still taken over as the status, though it leaves no line: after "A",
        // "", "" the status is empty.
        EXPECT_EQ(controller.statusMessage().get(), c.texts.back());
    }
}

// A running session decides the text first, then a load in progress shows its own message. Every
// other state gives the prompt to press Start, and a failed load does not show its reason here.
TEST(ControllerStateTest, TheCaptionAreaSaysWhatTheEnginesAndTheSessionAreDoing) {
    struct Case {
        bool running;
        LoadState state;
        std::string expected;
    };
    const std::string direction = "Korean \u2192 Portuguese, English \u2192 Korean";
    const Case cases[] = {
        {true, LoadState::ready(), "Translating Korean \u2192 Portuguese, English \u2192 Korean\u2026"},
        {false, LoadState::loading("Starting\u2026"), "Starting\u2026"},
        {false, LoadState::loading("Loading the speech recognition engine\u2026"),
         "Loading the speech recognition engine\u2026"},
        {false, LoadState::failed("Waiting for the internet"), "Captions appear here after you press Start."},
        {false, LoadState::idle(), "Captions appear here after you press Start."},
        {false, LoadState::ready(), "Captions appear here after you press Start."},
    };
    for (const auto& c : cases) {
        // The text depends on its three arguments alone, so no rig is needed.
        EXPECT_EQ(CantavoViewModel::captionWaitingText(c.running, c.state, direction), c.expected);
    }
    // Ties the text written out above to what the controller really builds. With automatic
    // detection it names two directions, as English speech goes to Korean when Korean goes to
    // Portuguese.
    EXPECT_EQ(controller::directionText(SourceLanguage::autoDetect, TargetLanguage::portuguese), direction);
    EXPECT_EQ(controller::directionText(SourceLanguage::englishInterpreted, TargetLanguage::chinese),
              "English + Korean interpreter \u2192 Chinese (Simplified)");
}

// Each half has its own scope, so the first rig is wound down before the second is built.
TEST(ControllerStateTest, TheEnginesStateGivesTheLoadState) {
    {
        ControllerRig rig;
        auto& c = rig.make();
        rig.loadEngines();
        EXPECT_EQ(c.loadState(), LoadState::ready());
        EXPECT_NE(c.pipeline(), nullptr);
    }
    {
        ControllerRig::Options options;
        options.failsBase = true;
        ControllerRig rig(std::move(options));
        auto& c = rig.make();
        // The base load throws, yet this returns normally: the failure is read from the load
        // state, and there is no pipeline.
        rig.loadEngines();
        // Compares the kind alone, since a failed state also carries a text.
        EXPECT_EQ(c.loadState().kind, LoadState::Kind::failed);
        EXPECT_EQ(c.pipeline(), nullptr);
    }
}

// The notice belongs to a running session, so no target may bring it up before one starts. The
// wording is checked through the free function, which takes just the target and needs no session.
TEST(ControllerStateTest, NoCaptionNoticeWhileNoSessionRuns) {
    ControllerRig rig;
    auto& c = rig.make();
    for (auto target : allTargetLanguages()) {
        c.setTargetLanguage(target);
        EXPECT_EQ(c.captionNotice(), std::nullopt);
    }
    EXPECT_EQ(controller::captionNoticeText(TargetLanguage::english),
              "These captions are translated live by AI and may contain mistakes. The translation is learning and "
              "improving with every service.");
    EXPECT_EQ(controller::captionNoticeText(TargetLanguage::portuguese),
              "Estas legendas s\u00E3o traduzidas ao vivo por IA e podem conter erros. A tradu\u00E7\u00E3o aprende e "
              "melhora a cada culto.");
}

TEST(ControllerStateTest, TheStoredWorshipGainIsRestoredWithinItsRange) {
    struct Case {
        std::string stored;  // as the settings file holds it
        float expected;
    };
    // The settings store holds no number that is not finite (it refuses to write or read one).
    const Case cases[] = {{"30", 24}, {"-40", -24}, {"6.5", 6.5f}, {"-24", -24}};
    for (const auto& c : cases) {
        ControllerRig rig;
        // No input device is chosen in these cases, so the gain is read under "default" in place
        // of a device's name.
        rig.settings->setJsonText("worshipGainDb.default", c.stored);
        auto& controller = rig.make();
        EXPECT_EQ(controller.worshipGainDb().get(), c.expected) << c.stored;
    }
    // A value that is not a number is no stored gain: the captions gain stands in.
    ControllerRig rig;
    rig.settings->setString("inputDeviceUID", "mic");
    // No input choice is stored for this device, so the key ends at its name. -3 is neither the
    // default of 0 nor a limit of the range, so it can only have come from here.
    rig.settings->setNumber("inputGainDb.mic", -3);
    rig.settings->setString("worshipGainDb.mic", "loud");
    EXPECT_EQ(rig.make().worshipGainDb().get(), -3.0f);
}

// Goes through the ProjectorContentSource interface, as a reader of the picture would, and not
// through the controller's own properties.
TEST(ControllerStateTest, TheStreamFeedHearsOfWhatItsPictureShows) {
    ControllerRig rig;
    auto& c = rig.make();
    // Loaded before the observer is connected, so changes during the load are not counted and the
    // first target change gives exactly 1.
    rig.loadEngines();
    int changes = 0;
    const ProjectorContentSource& source = c;
    auto watch = source.contentChanged.connect([&] { ++changes; });
    c.setTargetLanguage(TargetLanguage::spanish);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(source.relayLanguage(), TargetLanguage::spanish);
    // English is a source that keeps Spanish as the target, so the notice below is still the
    // Spanish one.
    c.setSourceLanguage(SourceLanguage::english);
    c.start(true);
    // An assertion, because the notice checked next exists only while a session runs.
    ASSERT_TRUE(source.isRunning());
    // A lower bound, so further changes during the start do not fail the test.
    EXPECT_GE(changes, 3);  // the cleared transcript and the running session
    EXPECT_EQ(source.captionNotice(),
              std::optional<std::string>("Estos subt\u00EDtulos son traducidos en vivo por IA y pueden contener "
                                         "errores. La traducci\u00F3n aprende y mejora en cada servicio."));
    // The session runs but no sound was delivered, so there is nothing to show yet.
    EXPECT_TRUE(source.segments().empty());
    EXPECT_FALSE(source.worshipOn());
    EXPECT_FALSE(source.bibleVerse().has_value());
}

// Tests both sides of the limit. The memory is the one given in the options, so the result does
// not depend on the computer running the test.
TEST(ControllerStateTest, HighPerformanceNeedsFortyEightGigabytes) {
    for (auto [memory, supported] : {std::pair{47, false}, std::pair{48, true}}) {
        ControllerRig::Options options;
        options.memoryGB = memory;
        ControllerRig rig(std::move(options));
        EXPECT_EQ(rig.make().highPerformanceSupported(), supported) << memory;
    }
}

}  // namespace
}  // namespace cantavo
