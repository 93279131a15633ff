/*
 * Checks the main window's wording and the small decisions behind it, from the mode menu and input
 * panel to the questions, update texts, status bar and title. Most functions tested here turn
 * plain facts into a text, a list or an enum value, so most tests are tables that compare whole
 * results. A change of wording therefore has to be made here as well. State matters in a few
 * places: UpdateOffer remembers earlier calls, the appearance test reuses one settings object, and
 * tests that print times run in a fixed time zone.
 */
#include "app/MainWindowTexts.h"

#include <cstdlib>
#include <ctime>
#include <functional>

#include <gtest/gtest.h>

#include "app/AppAppearance.h"
#include "app/MainWindowQuestions.h"
#include "app/MainWindowTitle.h"
#include "core/Dates.h"
#include "core/Settings.h"
#include "support/InZone.h"

using namespace cantavo;
using namespace cantavo::mainwindow;

namespace {

// The order matters: the menu entries are compared with this list index by index.
const std::vector<TranslationEngine> kAll{TranslationEngine::standard, TranslationEngine::advanced,
                                          TranslationEngine::highPerformance};

// An engine the computer has too little memory for stays in the menu, greyed out and with its need
// in the title. The help adds a sentence about such engines: two of them at 8 GB ("they are"), one
// at 16 GB ("it is"), and no sentence at 64 GB.
TEST(ModeTest, EntriesAndHelpFollowThisComputersMemory) {
    const std::string plain =
        "Standard: fastest. Advanced: more accurate, needs a fast computer. High performance: the most accurate; "
        "downloads about 15 GB the first time.";
    struct Case {
        int memoryGB;
        std::vector<std::string> titles;
        std::vector<bool> enabled;
        std::string help;
    };
    const std::vector<Case> cases{
        {8,
         {"Standard", "Advanced \u2014 needs 16 GB", "High performance \u2014 needs 48 GB"},
         {true, false, false},
         plain + " This computer has 8 GB of memory; Advanced needs 16 GB and High performance needs 48 GB, so they "
                 "are greyed out."},
        {16,
         {"Standard", "Advanced", "High performance \u2014 needs 48 GB"},
         {true, true, false},
         plain + " This computer has 16 GB of memory; High performance needs 48 GB, so it is greyed out."},
        {64, {"Standard", "Advanced", "High performance"}, {true, true, true}, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memoryGB);
        // The same list feeds the entries and the help, so the two cannot disagree about what is
        // available.
        const auto available = availableEngines(c.memoryGB);
        const auto entries = modeEntries(available);
        // Stops the test on a wrong count, since the loop below indexes three entries.
        ASSERT_EQ(entries.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(entries[i].engine, kAll[i]);
            EXPECT_EQ(entries[i].title, c.titles[i]);
            EXPECT_EQ(entries[i].enabled, c.enabled[i]);
        }
        EXPECT_EQ(modeHelp(available, c.memoryGB), c.help);
    }
}

// Auto-detect with English as the target covers both directions, so it has a second label and a
// column that names both languages. With Korean as the target the column is Korean alone. A fixed
// source needs just "To" and the target's name.
TEST(TopBarTest, DirectionLabelsAndBadges) {
    EXPECT_EQ(directionLabels(SourceLanguage::autoDetect, TargetLanguage::english),
              (DirectionLabels{"Korean speech to", "\u00b7 English speech to Korean", "English / Korean"}));
    EXPECT_EQ(directionLabels(SourceLanguage::autoDetect, TargetLanguage::korean).column, "Korean");
    EXPECT_EQ(directionLabels(SourceLanguage::korean, TargetLanguage::english),
              (DirectionLabels{"To", std::nullopt, "English"}));
    EXPECT_EQ(directionLabels(SourceLanguage::english, TargetLanguage::chinese).column, "Chinese (Simplified)");
    EXPECT_EQ(badgeText(InputMode::microphone), "LIVE");
    EXPECT_EQ(badgeText(InputMode::youtube), "PLAYING");
    EXPECT_EQ(badgeText(InputMode::mediaFile), "PLAYING");
}

// The arguments are the devices present, the system's default and the saved device's identifier.
// The first entry has no identifier and stands for Automatic. A saved device that is absent gets a
// last entry under its own identifier, so the saved choice can still be shown as selected.
TEST(InputPanelTest, DeviceEntries) {
    const AudioInputDevice builtIn{1, "builtin", "Built-in Microphone", false};
    // This device carries true in its last field. In the case with both devices present Automatic
    // names it, although the built-in microphone is passed as the system default.
    const AudioInputDevice zoom{2, "zoom-uac", "Zoom UAC-232", true};
    using Entries = std::vector<DeviceEntry>;
    // No devices: Automatic alone, and "Not connected" for a saved device.
    EXPECT_EQ(deviceEntries({}, std::nullopt, std::nullopt), (Entries{{std::nullopt, "Automatic"}}));
    EXPECT_EQ(deviceEntries({}, std::nullopt, "zoom-uac"),
              (Entries{{std::nullopt, "Automatic"}, {"zoom-uac", "Not connected"}}));
    // Automatic names the interface over the system default, else the system default.
    EXPECT_EQ(deviceEntries({builtIn, zoom}, builtIn, "zoom-uac"),
              (Entries{{std::nullopt, "Automatic (Zoom UAC-232)"},
                       {"builtin", "Built-in Microphone"},
                       {"zoom-uac", "Zoom UAC-232"}}));
    EXPECT_EQ(deviceEntries({builtIn}, builtIn, "gone"),
              (Entries{{std::nullopt, "Automatic (Built-in Microphone)"},
                       {"builtin", "Built-in Microphone"},
                       {"gone", "Not connected"}}));
}

// The state holds whether the automatic level is on, the level heard if there is one, and the
// gain. Switched off it gives no text, even with values present. Figures are rounded to whole
// decibels first, so 0.4 reads as "no change" and 0.6 as +1. Negative levels are written with the
// real minus sign U+2212, not a hyphen.
TEST(InputPanelTest, AutoLevelText) {
    struct Case {
        InputGain::AutoState state;
        bool running;
        std::string text;
    };
    const std::vector<Case> cases{
        {{false, -20.0f, 6.0f}, true, ""},
        {{true, std::nullopt, 0.0f}, false, "while captions run"},
        {{true, std::nullopt, 0.4f}, true, "no change"},
        {{true, std::nullopt, 0.6f}, true, "adds +1 dB"},
        {{true, std::nullopt, 3.0f}, true, "adds +3 dB"},
        {{true, -31.2f, 6.0f}, true, "adds +6 dB (hears \u221231 dB)"},
        {{true, -18.0f, 0.0f}, true, "no change (hears \u221218 dB)"},
    };
    for (const auto& c : cases) EXPECT_EQ(autoLevelText(c.state, c.running), c.text) << c.text;
}

// While the first argument is false, the answer picks the line, and a declined answer shows none.
// Once it is true, the second argument decides: the line appears with true even though the answer
// is notSignedIn, and is absent with false even though the answer is sends.
TEST(InputPanelTest, SendingLineTestsSignInBeforeSubtitles) {
    const std::string sends = "Each session is uploaded for your church's volunteers to correct, with its recording";
    EXPECT_EQ(autoSendLine(false, false, AutoSendAnswer::sends), sends);
    EXPECT_EQ(autoSendLine(false, false, AutoSendAnswer::notSignedIn),
              "Not sent: this computer isn't signed in (Settings \u203a Account)");
    EXPECT_EQ(autoSendLine(false, false, AutoSendAnswer::subtitlesOff), "Not sent: Save subtitles is off");
    EXPECT_EQ(autoSendLine(false, true, AutoSendAnswer::declined), std::nullopt);
    EXPECT_EQ(autoSendLine(true, true, AutoSendAnswer::notSignedIn), sends);
    EXPECT_EQ(autoSendLine(true, false, AutoSendAnswer::sends), std::nullopt);
}

// One plan is changed step by step, so each check builds on the lines before it.
TEST(InputPanelTest, RecordingPreview) {
    AudioInputPlan plan;
    plan.input = AudioInputDevice{2, "zoom", "Zoom UAC-232", true};
    // The device's format and the recording's format differ on purpose: "sends" must report the
    // two channels at 48000 Hz from here, while "Will record" describes the mono recording.
    plan.physical = StreamFormat{true, 32, 48000, 2};
    plan.channels = 2;
    plan.recording = RecordingFormat::studio(48000);
    auto preview = recordingPreview(false, plan);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->willRecord, "Will record: 32-bit float \u00b7 mono \u00b7 48 kHz");
    EXPECT_EQ(preview->diskNote, std::nullopt);
    EXPECT_EQ(preview->sends, "Zoom UAC-232 sends 32-bit float, 2 ch, 48000 Hz");
    plan.recording = RecordingFormat::speech();
    // The note is passed through beside the format line and does not replace it, so the preview
    // holds both texts.
    plan.previewNote = "Will not record: only 850 MB free on the disk";
    preview = recordingPreview(false, plan);
    EXPECT_EQ(preview->willRecord, "Will record: 32-bit float \u00b7 mono \u00b7 16 kHz");
    EXPECT_EQ(preview->diskNote, plan.previewNote);
    // With true as the first argument there is no preview, although the plan is complete; the next
    // check shows that a plan without an input has none either.
    EXPECT_EQ(recordingPreview(true, plan), std::nullopt);
    plan.input.reset();
    EXPECT_EQ(recordingPreview(false, plan), std::nullopt);
}

// Sizes use decimal units: 850,400,000 bytes read as 850 MB without decimals, and 12,340,000,000
// as 12.3 GB with one. When the use is unknown, the sentence gives the reserve alone instead of
// claiming zero.
TEST(RecordingRowTest, DiskUseLine) {
    EXPECT_EQ(diskUseLine(std::nullopt), "The last 10.0 GB of the disk is never used for recordings");
    EXPECT_EQ(diskUseLine(850'400'000ULL), "Recordings use 850 MB; the last 10.0 GB of the disk is never used");
    EXPECT_EQ(diskUseLine(12'340'000'000ULL), "Recordings use 12.3 GB; the last 10.0 GB of the disk is never used");
}

// Blank fields, spaces and tabs included, mean no limit, and two blank fields show the hint rather
// than an error. A bare number is seconds, so "90" reads as 1:30. A blank start counts as 0:00 and
// a blank end as the end of the media.
TEST(ControlPanelTest, RangeReadout) {
    const PlaybackRange none;
    struct Case {
        std::string start, end;
        bool running;
        PlaybackRange active;
        RangeReadout readout;
    };
    // The true marks the readout as an error. The other expected readouts leave that flag at its
    // default, so a hint reported as an error would fail too.
    const RangeReadout bad{"Enter times like 10:00 or 1:05:30; the end must be after the start.", true};
    // The pending remark needs a running session and a typed range that differs from the active
    // one. "90" with no end differs from {90, 120} through the end alone; the last row differs as
    // well, but no session runs, so nothing is pending.
    const std::vector<Case> cases{
        {"", "", false, none, {"e.g. 10:00 or 1:05:30. Subtitle files keep the video's own times."}},
        {"  \t", " ", false, none, {"e.g. 10:00 or 1:05:30. Subtitle files keep the video's own times."}},
        {"90", "", false, none, {"Plays 1:30 to the end"}},
        {"", "1:00", false, none, {"Plays 0:00 to 1:00"}},
        {"1:05:30", "1:10:00", false, none, {"Plays 1:05:30 to 1:10:00"}},
        {"10:00", "5:00", false, none, bad},
        {"soon", "", false, none, bad},
        // During a session a range that differs from the one in force is pending.
        {"90", "", true, none, {"Plays 1:30 to the end (applies on the next Start or file)"}},
        {"90", "", true, PlaybackRange{90, std::nullopt}, {"Plays 1:30 to the end"}},
        {"90", "", true, PlaybackRange{90, 120.0}, {"Plays 1:30 to the end (applies on the next Start or file)"}},
        {"90", "", false, PlaybackRange{10, 20.0}, {"Plays 1:30 to the end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + "|" + c.end);
        EXPECT_EQ(rangeReadout(c.start, c.end, c.running, c.active), c.readout);
    }
    // 3725 seconds are 3600 + 120 + 5, hence 01:02:05. A negative time is shown as zero.
    EXPECT_EQ(elapsedText(3725), "Elapsed 01:02:05");
    EXPECT_EQ(elapsedText(-4), "Elapsed 00:00:00");
}

// The load state is looked at before the session: start and stop appear only once loading is
// ready, and a running session does not change the loading face. A failed load keeps that face but
// without its text, since loadFailedText words the failure separately.
TEST(ControlPanelTest, StartStopFaces) {
    using K = LoadFacts::Kind;
    using F = StartStopFace::Kind;
    struct Case {
        LoadFacts load;
        bool running;
        StartStopFace face;
    };
    const std::vector<Case> cases{
        {{K::loading, "Loading the speech engine…"}, false, {F::loading, "Loading the speech engine…"}},
        {{K::loading, "Loading the speech engine…"}, true, {F::loading, "Loading the speech engine…"}},
        {{K::failed, "Waiting for the internet"}, false, {F::loading, std::nullopt}},
        {{K::idle, ""}, true, {F::loading, std::nullopt}},
        {{K::ready, ""}, false, {F::start, std::nullopt}},
        {{K::ready, ""}, true, {F::stop, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(startStopFace(c.load, c.running), c.face);
    EXPECT_EQ(loadFailedText({K::failed, "Waiting for the internet"}), "Load failed: Waiting for the internet");
    EXPECT_EQ(loadFailedText({K::ready, ""}), std::nullopt);
}

// The current source moves to the front and the others keep their declared order, so for Korean
// the rest still runs auto-detect, English and then the two interpreted sources.
TEST(SourceConfirmationTest, CurrentFirstThenDeclarationOrder) {
    using S = SourceLanguage;
    EXPECT_EQ(orderedSources(S::korean),
              (std::vector<S>{S::korean, S::autoDetect, S::english, S::koreanInterpreted, S::englishInterpreted}));
    EXPECT_EQ(orderedSources(S::autoDetect),
              (std::vector<S>{S::autoDetect, S::english, S::korean, S::koreanInterpreted, S::englishInterpreted}));
    EXPECT_EQ(confirmationTitle(S::korean), "Is this sermon \"Korean\"?");
    // The flag says whether the button is for the source already chosen. That one confirms with
    // "Yes", while another source has to say that pressing it changes the setting.
    EXPECT_EQ(confirmationButton(S::english, true), "Yes, start as English");
    EXPECT_EQ(confirmationButton(S::autoDetect, false), "Change to Auto-detect and start");
    EXPECT_EQ(confirmationButton(S::koreanInterpreted, false), "Change to Korean + English interpreter and start");
}

// Growth by one character passes as typing, whatever the text. A bigger jump has to be a link or a
// bare video ID. "hello world" is refused although it has eleven characters, just like the
// accepted ID, so length alone does not decide. A change made by putting the field back is
// reported as such and not judged as a paste.
TEST(LinkFieldTest, PasteGuard) {
    struct Case {
        std::string before, after;
        bool reverting;
        PasteCheck check;
    };
    const std::vector<Case> cases{
        {"", "h", false, PasteCheck::allowed},                        // typing
        {"hello worl", "hello world", false, PasteCheck::allowed},     // typing, not a link yet
        {"", "hello world", false, PasteCheck::refused},               // a pasted word
        {"", "dQw4w9WgXcQ", false, PasteCheck::allowed},               // a bare video ID
        {"", "https://youtu.be/dQw4w9WgXcQ", false, PasteCheck::allowed},
        {"", "https://www.youtube.com/playlist?list=PLabcdefghijk", false, PasteCheck::allowed},
        {"hello world", "", true, PasteCheck::reverted},               // the field put back once
    };
    for (const auto& c : cases) EXPECT_EQ(checkPaste(c.before, c.after, c.reverting), c.check) << c.after;
    EXPECT_EQ(playlistCheckbox(12), "Play the playlist (12 videos)");
    EXPECT_EQ(playlistProgress(2, 5), "Video 2 of 5");
    EXPECT_EQ(mediaFileName(std::nullopt), "No file chosen");
    // The label shows the file's name without its folder.
    EXPECT_EQ(mediaFileName(std::filesystem::path("/m/Sunday sermon.mp3")), "Sunday sermon.mp3");
}

// Files that cannot be played are skipped and the first playable one in the dropped order is
// taken. The extension's case does not matter, so "one.MP3" wins over "two.mp3". No playable file,
// like an empty drop, gives no result.
TEST(DropTest, FirstPlayableFileWins) {
    using P = std::filesystem::path;
    EXPECT_EQ(droppedMediaFile({P("/a/notes.txt"), P("/a/sermon.mp3")}), P("/a/sermon.mp3"));
    EXPECT_EQ(droppedMediaFile({P("/a/one.MP3"), P("/a/two.mp3")}), P("/a/one.MP3"));
    EXPECT_EQ(droppedMediaFile({P("/a/slides.pdf"), P("/a/photo.png")}), std::nullopt);
    EXPECT_EQ(droppedMediaFile({}), std::nullopt);
}

TEST(QuestionsTest, ReminderWaitsBehindEveryOtherQuestion) {
    // Default facts must leave the reminder free to open, which includes an accepted privacy
    // version that is current; the first check proves this before the blockers are tried.
    QuestionFacts idle;
    idle.reminderShows = true;
    EXPECT_EQ(openAlerts(idle), std::vector<Alert>{Alert::sendLogsReminder});
    // Each entry changes a single fact, so a failure names the fact that no longer holds the
    // reminder back. A new question that should come before the reminder needs an entry here.
    const std::vector<std::pair<const char*, std::function<void(QuestionFacts&)>>> blockers{
        {"running", [](QuestionFacts& f) { f.running = true; }},
        {"worship", [](QuestionFacts& f) { f.worshipOn = true; }},
        {"playlist", [](QuestionFacts& f) { f.playlistEmpty = false; }},
        {"subtitle error", [](QuestionFacts& f) { f.subtitleError = true; }},
        {"group change", [](QuestionFacts& f) { f.prepAfterGroupChange = true; }},
        {"update", [](QuestionFacts& f) { f.updatePromptVersion = "1.0.55"; }},
        {"sessions question", [](QuestionFacts& f) { f.asksOperator = true; }},
        {"privacy", [](QuestionFacts& f) { f.acceptedPrivacyVersion = "2025-01-01"; }},
        {"no privacy", [](QuestionFacts& f) { f.acceptedPrivacyVersion.reset(); }},
        {"sign in", [](QuestionFacts& f) { f.wantsSignInIdle = true; }},
    };
    for (const auto& [name, block] : blockers) {
        // Working on a copy keeps one blocker from hiding the failure of the next.
        QuestionFacts facts = idle;
        block(facts);
        EXPECT_FALSE(reminderOpen(facts)) << name;
    }
}

// An unsaved subtitle error is shown alone. Once it clears, the other two questions open together,
// the one about sessions before the update. A running session then closes both, although their
// facts are still set.
TEST(QuestionsTest, SubtitleErrorHoldsTheOthersBack) {
    QuestionFacts facts;
    facts.asksOperator = true;
    facts.updatePromptVersion = "1.0.55";
    facts.subtitleError = true;
    EXPECT_EQ(openAlerts(facts), std::vector<Alert>{Alert::subtitleNotSaved});
    facts.subtitleError = false;
    EXPECT_EQ(openAlerts(facts), (std::vector<Alert>{Alert::sessionsForCorrection, Alert::updateReady}));
    facts.running = true;
    EXPECT_TRUE(openAlerts(facts).empty());
}

// The privacy agreement depends on the accepted version and not on the session: an older date
// opens it, the current version closes it.
TEST(QuestionsTest, SheetShowsPrivacyEvenDuringASession) {
    QuestionFacts facts;
    facts.running = true;
    facts.acceptedPrivacyVersion = "2026-01-01";
    EXPECT_EQ(sheet(facts), Sheet::privacyAgreement);
    facts.acceptedPrivacyVersion = PrivacyPolicy::version;
    EXPECT_EQ(sheet(facts), Sheet::none);
    // The session is still running here, so this request opens the sign-in sheet without waiting
    // for the session to end.
    facts.wantsSignInNow = true;
    EXPECT_EQ(sheet(facts), Sheet::signIn);
}

// The arguments are the ready version, whether a session runs and whether the installation has
// started. The calls share one object and depend on their order.
TEST(QuestionsTest, UpdateOfferedOncePerVersionAndNeverDuringASession) {
    UpdateOffer offer;
    EXPECT_FALSE(offer.offer(std::nullopt, false, false));
    // A refusal for this reason must not mark the version as offered, or the next call, after the
    // session, would be refused as well.
    EXPECT_FALSE(offer.offer("1.0.54", true, false));  // waits for the session to stop
    EXPECT_TRUE(offer.offer("1.0.54", false, false));
    EXPECT_EQ(offer.promptVersion(), "1.0.54");
    // Closing clears the version being asked about but not the memory of having offered it, so the
    // same version is not offered a second time.
    offer.closed();  // "Later"
    EXPECT_FALSE(offer.offer("1.0.54", false, false));
    EXPECT_EQ(offer.promptVersion(), std::nullopt);
    EXPECT_FALSE(offer.offer("1.0.55", false, true));  // its installation started
    // The refusal during installation did not use up this version, so it can still be offered. A
    // new version is also unaffected by the earlier one having been closed.
    EXPECT_TRUE(offer.offer("1.0.55", false, false));
    EXPECT_EQ(offer.promptVersion(), "1.0.55");
}

// Holds the time zone at UTC while a test of this fixture runs, so the times do not depend on the
// computer. The clock style comes from the "en_US" locale, passed in each call that prints a time.
class TwelveHourClock : public ::testing::Test {
protected:
    cantavo::testing::InZone utc_{"UTC"};
};

TEST_F(TwelveHourClock, UpdateTexts) {
    const Date nineOhFive = dates::localDate(2026, 12, 20, 21, 5);
    EXPECT_EQ(shortTime(nineOhFive, "en_US"), "9:05 PM");
    // With no set time the message speaks of 30 minutes after captions stop; with one, as in the
    // next call, it names the hour.
    EXPECT_EQ(updatePromptMessage(std::nullopt, "en_US"),
              "Restart now to install it: Cantavo closes and opens again by itself in about a minute. If you choose "
              "Later, it installs by itself 30 minutes after captions stop, or when you quit.");
    const std::string prompt = updatePromptMessage(nineOhFive, "en_US");
    EXPECT_TRUE(prompt.ends_with("it installs by itself at 9:05 PM if no captions run, or when you quit.")) << prompt;
    // The first flag selects the installing text, and the time passed along is then not mentioned.
    EXPECT_EQ(updateStatusText("1.0.55", true, false, nineOhFive, "en_US"),
              "Cantavo 1.0.55 is installing. If Cantavo doesn't restart in a minute, quit it to finish.");
    // With the second flag also true the text goes back to "ready" and gives the 30-minute rule,
    // even though a time is passed. The hour appears in the last of these cases, where both flags
    // are false and a time is known.
    EXPECT_EQ(updateStatusText("1.0.55", true, true, nineOhFive, "en_US"),
              "Cantavo 1.0.55 is ready. It installs when you quit, or by itself 30 minutes after captions stop.");
    EXPECT_EQ(updateStatusText("1.0.55", false, false, std::nullopt, "en_US"),
              "Cantavo 1.0.55 is ready. It installs when you quit, or by itself 30 minutes after captions stop.");
    EXPECT_EQ(updateStatusText("1.0.55", false, false, nineOhFive, "en_US"),
              "Cantavo 1.0.55 is ready. It installs by itself at 9:05 PM if no captions run, or when you quit.");
    EXPECT_EQ(updateAlertTitle(std::string("1.0.55")), "Cantavo 1.0.55 is ready");
    EXPECT_EQ(updateAlertTitle(std::nullopt), "Update ready");
}

// An empty group name is worded as "no church group". With a title and a paste date the message
// quotes the title and adds the local date and time, so 17:32 reads as 5:32 PM.
TEST_F(TwelveHourClock, KeepSermonPrepMessage) {
    EXPECT_EQ(
        keepSermonPrepMessage("", std::nullopt, std::nullopt),
        "This computer now uses no church group. the sermon prep may be the previous church's. Clear it, so the next "
        "service doesn't use its notes and verses?");
    EXPECT_EQ(keepSermonPrepMessage("Youth", std::string("Grace"), dates::localDate(2026, 12, 14, 17, 32), "en_US"),
              "This computer now uses Youth. \u201cGrace\u201d, pasted Dec 14, 2026, 5:32 PM may be the "
              "previous church's. Clear it, so the next service doesn't use its notes and verses?");
}

// The bar is shown when there is something to put in a row, so default facts leave it hidden.
TEST(StatusBarTest, RowsInOrderAndAbsentWhenSilent) {
    using K = StatusRow::Kind;
    StatusFacts silent;
    EXPECT_FALSE(statusBarShown(silent));
    // An upload failure is held back during a session and shows after it.
    StatusFacts failure;
    failure.uploadMessage = "Upload failed: the service did not answer";
    failure.uploadMessageIsFailure = true;
    // Only the failure is held back by a session: further down, an ordinary upload message has its
    // row while running is true.
    failure.running = true;
    EXPECT_FALSE(statusBarShown(failure));
    failure.running = false;
    EXPECT_EQ(statusRows(failure), (std::vector<StatusRow>{{K::uploadMessage, *failure.uploadMessage}}));

    // Sets a fact for each of the nine rows at once, so the comparison fixes their order from the
    // crash notice down to the diagnostics.
    StatusFacts all;
    all.crashNotice = "Cantavo quit unexpectedly";
    all.statusMessage = "Listening";
    all.restartNotice = "Restart to free memory";
    all.waitingUploads = "2 items waiting to be sent";
    all.uploadMessage = "Sent";
    all.updateRequired = true;
    all.remoteMessage = WindowServices::RemoteMessage{"m1", "Service notice", "not a url"};
    all.updateVersion = "1.0.55";
    all.running = true;
    all.diagnostics = "rtf 0.4";
    // These rows are a copy of the state at this point; after the address is changed below,
    // statusRows has to be called again.
    const auto rows = statusRows(all);
    std::vector<K> kinds;
    for (const auto& row : rows) kinds.push_back(row.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::crashNotice, K::status, K::restart, K::waitingUploads, K::uploadMessage,
                                     K::unsupported, K::remoteMessage, K::update, K::diagnostics}));
    // Index 6 is the remote message, the seventh of the nine kinds compared above. Its text still
    // shows when the address is unusable, and just the link is left out.
    EXPECT_EQ(rows[6].link, std::nullopt);  // no "More…" for a url that does not parse
    all.remoteMessage->url = "https://example.org/notice";
    EXPECT_EQ(statusRows(all)[6].link, "https://example.org/notice");
}

// A typical line takes 451 divided by the bandwidth in seconds, and a long line four times that:
// 451 / 150 gives 3.0 and 12. Below 1 the bandwidth counts as 1, so 0.5 gives 451.0 and 1804. The
// division uses the unrounded figure: 451 / 219.6 is 2.054, shown as 2.1, though the bandwidth is
// printed as 220.
TEST(SystemCheckTest, Estimates) {
    struct Case {
        double bandwidth;
        std::string figure;
        std::string estimate;
    };
    const std::vector<Case> cases{
        {451, "- Memory bandwidth: 451 GB/s measured",
         "- Estimated translation time: ~1.0 s per typical line, ~4 s for long lines"},
        {150, "- Memory bandwidth: 150 GB/s measured",
         "- Estimated translation time: ~3.0 s per typical line, ~12 s for long lines"},
        {0.5, "- Memory bandwidth: 1 GB/s measured",
         "- Estimated translation time: ~451.0 s per typical line, ~1804 s for long lines"},
        {219.6, "- Memory bandwidth: 220 GB/s measured",
         "- Estimated translation time: ~2.1 s per typical line, ~8 s for long lines"},
    };
    for (const auto& c : cases) {
        const auto report = systemCheckFigures(c.bandwidth);
        EXPECT_EQ(report.bandwidth, c.figure);
        EXPECT_EQ(report.estimate, c.estimate);
    }
}

// The flags stand for the projector, its full screen and the overlay. Parts are joined with "and",
// and when nothing was reopened there is no line at all instead of a sentence with nothing in it.
TEST(CrashResumeLineTest, PartsFollowTheFlags) {
    EXPECT_EQ(reopenedLine(true, true, false), "Crash resume: reopened the projector (full screen)");
    EXPECT_EQ(reopenedLine(true, false, true), "Crash resume: reopened the projector and the subtitle overlay");
    EXPECT_EQ(reopenedLine(false, false, true), "Crash resume: reopened the subtitle overlay");
    EXPECT_EQ(reopenedLine(false, false, false), std::nullopt);
}

// The stored text must match exactly, so "Dark" with a capital falls back to the system's
// appearance just as an unknown word or a missing value does.
TEST(AppearanceTest, StoredTextReadsAsItsCaseElseTheSystems) {
    auto defaults = Settings::inMemory();
    EXPECT_EQ(Appearances::saved(*defaults), AppAppearance::system);
    const std::vector<std::pair<std::string, AppAppearance>> cases{{"dark", AppAppearance::dark},
                                                                   {"light", AppAppearance::light},
                                                                   {"system", AppAppearance::system},
                                                                   {"Dark", AppAppearance::system},
                                                                   {"night", AppAppearance::system}};
    for (const auto& [text, appearance] : cases) {
        defaults->setString("appearance", text);
        EXPECT_EQ(Appearances::saved(*defaults), appearance) << text;
    }
    // A value of another type under the same key also falls back to the system's appearance, and
    // is not taken as a position in the list of cases.
    defaults->setInteger("appearance", 2);
    EXPECT_EQ(Appearances::saved(*defaults), AppAppearance::system);
    // Saving replaces the number with the lower-case word that saved() recognises.
    Appearances::save(AppAppearance::dark, *defaults);
    EXPECT_EQ(defaults->string("appearance"), "dark");
    EXPECT_EQ(Appearances::label(AppAppearance::system), "Same as the system");
}

// A microphone input is named by its device and a media file by its name without the folder. With
// no device the title says so, rather than leaving the part out.
TEST(WindowTitleTest, InputAndStreamFeed) {
    EXPECT_EQ(inputDescription(InputMode::microphone, std::nullopt, std::nullopt), "No audio input");
    EXPECT_EQ(inputDescription(InputMode::microphone, std::string("Zoom UAC-232"), std::nullopt), "Zoom UAC-232");
    EXPECT_EQ(inputDescription(InputMode::youtube, std::nullopt, std::nullopt), "YouTube");
    EXPECT_EQ(inputDescription(InputMode::mediaFile, std::nullopt, std::filesystem::path("/m/Easter.mp4")),
              "Media File \u00b7 Easter.mp4");
    EXPECT_EQ(mainWindowTitle("Cantavo 1.0 \u00b7 YouTube", std::nullopt), "Cantavo 1.0 \u00b7 YouTube");
    // Zero differs from no value: no value adds nothing to the title, while zero says that the
    // stream feed has no one connected.
    EXPECT_EQ(mainWindowTitle("Cantavo", 0), "Cantavo \u00b7 Stream feed: No one connected");
    EXPECT_EQ(mainWindowTitle("Cantavo", 3), "Cantavo \u00b7 Stream feed: 3 connected");
}

}  // namespace
