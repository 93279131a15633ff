// Starting the captions again on the running audio, and the offer of the heard From language:
// when it is offered, what a restart keeps and what it begins anew, the old log's last line, the
// lines still on their way, and the To language that follows a new From.
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "audio/AudioRecording.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using testing::ControllerRig;
using testing::CountingCrashWatch;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::says;
using testing::spoken;
using ::testing::SizeIs;

// The figures are chosen so the log text can be checked by hand: a share of 0.85 reads as 85%, a
// span of 90 s as 1.5 min, and 40 s of speech as it stands. The finding counts only for a
// controller whose From is Korean, so the tests set that first.
FromLanguageCheck::Finding englishHeardDuringKorean() {
    FromLanguageCheck::Finding finding;
    finding.heard = SourceLanguage::english;
    finding.from = SourceLanguage::korean;
    finding.share = 0.85;
    finding.speech = 40;
    finding.span = 90;
    return finding;
}

// Drops the stamp in front of a log line so that tests can compare the bare text. A stamp is
// recognised by '[' at position 0 and ']' at position 13; the text starts at 15, after one
// separating character. The length check keeps line[13] in range and leaves text to return. Other
// lines are kept whole, and a file that does not open gives an empty list.
std::vector<std::string> fileLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line.size() > 15 && line[0] == '[' && line[13] == ']' ? line.substr(15) : line);
    }
    return lines;
}

// Keeps what each session start told the uploader.
class StartsSeen : public controller::LogUploader {
public:
    struct Start {
        std::optional<fs::path> log;
        fs::path folder;
    };
    // Only records the call; it is not passed on to inner.
    void sessionStarted(const std::optional<fs::path>& log, Date, const fs::path& folder) override {
        starts.push_back({log, folder});
    }
    // Sessions get the uploader of the wrapped object, so inner must be set before a session asks
    // for it.
    Session::Environment::Uploader uploader() override { return inner->uploader(); }
    std::set<fs::path> queuedRecordings() const override { return {}; }
    std::shared_ptr<controller::LogUploader> inner;
    std::vector<Start> starts;
};

TEST(CaptionRestartTest, AMismatchIsOfferedOnlyWhileRunningForTheCurrentFromAndAPairNotDismissed) {
    struct Case {
        std::string name;
        bool running;
        SourceLanguage from;  // the From language the finding was made for
        bool dismissedBefore;
        bool offered;
    };
    // Each row after the first differs from it in one condition, so a failure points at the rule
    // that broke.
    const std::vector<Case> cases = {
        {"running, same From", true, SourceLanguage::korean, false, true},
        {"no session", false, SourceLanguage::korean, false, false},
        {"From changed since", true, SourceLanguage::koreanInterpreted, false, false},
        {"pair dismissed", true, SourceLanguage::korean, true, false},
    };
    for (const auto& c : cases) {
        ControllerRig rig;
        auto& controller = rig.make();
        controller.setSourceLanguage(SourceLanguage::korean);
        auto finding = englishHeardDuringKorean();
        if (c.dismissedBefore) {
            // Presented as running and for the current From, so there really is an offer to
            // dismiss; only then is the pair remembered.
            ControllerProbe::presentFromMismatch(controller, finding, true);
            controller.dismissFromMismatch();
        }
        // Set after the dismissal, which needs a finding for the controller's own From. In the
        // koreanInterpreted row the controller stays on Korean, so the finding no longer fits it.
        finding.from = c.from;
        ControllerProbe::presentFromMismatch(controller, finding, c.running);
        EXPECT_EQ(controller.fromMismatch().get().has_value(), c.offered) << c.name;
    }
}

TEST(CaptionRestartTest, DismissingLogsTheFindingAndNothingHappensWithoutOne) {
    ControllerRig rig;
    auto& c = rig.make();
    c.setSourceLanguage(SourceLanguage::korean);
    // With no finding on offer, both answers must leave the log and From untouched.
    c.dismissFromMismatch();
    c.changeFromToHeard();
    EXPECT_THAT(rig.logStarting("From mismatch"), IsEmpty());
    EXPECT_EQ(c.sourceLanguage().get(), SourceLanguage::korean);
    ControllerProbe::presentFromMismatch(c, englishHeardDuringKorean(), true);
    c.dismissFromMismatch();
    EXPECT_FALSE(c.fromMismatch().get());
    EXPECT_TRUE(rig.logHas("From mismatch: heard English 85% of 1.5 min (40 s speech), From Korean: dismissed"));
}

// Changing From while no session runs changes only From; the To language it no longer offers
// moves, and the move is logged.
TEST(CaptionRestartTest, ChangingFromWhileIdleMovesAnUnofferedToAndSaysSo) {
    ControllerRig rig;
    auto& c = rig.make();
    c.setSourceLanguage(SourceLanguage::korean);
    c.setTargetLanguage(TargetLanguage::english);
    // Passed as running although no session is: a finding presented as not running would not be
    // offered, and there would be nothing to accept.
    ControllerProbe::presentFromMismatch(c, englishHeardDuringKorean(), true);
    c.changeFromToHeard();
    EXPECT_EQ(c.sourceLanguage().get(), SourceLanguage::english);
    EXPECT_EQ(c.targetLanguage(), TargetLanguage::korean);
    EXPECT_TRUE(rig.logHas("From mismatch: heard English 85% of 1.5 min (40 s speech), From Korean: changed"));
    EXPECT_TRUE(rig.logHas("To changed from English to Korean with From English"));
    // Accepting the offer while idle must not start a record or end one, so there is no session,
    // no ending under way and no log file.
    EXPECT_FALSE(ControllerProbe::hasSession(c));
    EXPECT_EQ(ControllerProbe::endings(c), 0u);
    EXPECT_THAT(SessionLog::logFiles(rig.log.folder()), IsEmpty());
}

TEST(CaptionRestartTest, ARestartKeepsTheAudioAndBeginsANewRecordWithItsOwnLogAndFolder) {
    ControllerRig::Options options;
    options.voice = spoken(1);
    options.utterances = {says("The Lord is my shepherd.")};
    ControllerRig rig(std::move(options));
    auto watch = std::make_shared<CountingCrashWatch>();
    auto starts = std::make_shared<StartsSeen>();
    starts->inner = rig.services.uploader;
    rig.services.crashWatch = watch;
    rig.services.uploader = starts;
    // Without recording switched on there would be no recording object to follow across the
    // restart.
    rig.settings->setBool("recordAudio", true);
    auto& c = rig.make();
    rig.loadEngines();
    c.setSourceLanguage(SourceLanguage::korean);
    c.start(true);
    ASSERT_TRUE(c.isRunning());
    rig.speak(1.6);
    rig.idle();
    ASSERT_THAT(c.segments(), SizeIs(1));
    // Kept to compare identity later: the restart must go on with these same objects, not with
    // equal new ones.
    const auto source = ControllerProbe::source(c);
    const auto recording = ControllerProbe::recording(c);
    ASSERT_TRUE(recording);

    // Moves the clock on, so that the later comparison of sessionStart with the current date fails
    // if the restart keeps the first start time.
    rig.executor.advance(Seconds(61));
    ControllerProbe::presentFromMismatch(c, englishHeardDuringKorean(), true);
    ASSERT_TRUE(c.fromMismatch().get());
    c.changeFromToHeard();

    EXPECT_TRUE(c.isRunning());
    EXPECT_EQ(ControllerProbe::source(c), source);
    EXPECT_EQ(ControllerProbe::recording(c), recording);
    // Still armed once and never disarmed: the crash watch runs on through the restart, as the
    // audio does.
    EXPECT_THAT(watch->armed, SizeIs(1));
    EXPECT_EQ(watch->disarms, 0);
    EXPECT_THAT(c.segments(), IsEmpty());
    EXPECT_EQ(c.sessionStart().get(), rig.executor.date());
    EXPECT_EQ(c.sourceLanguage().get(), SourceLanguage::english);

    // The old record ends beside the new one.
    auto waited = spawn(rig.executor, c.waitForEndingSessions());
    // The old record finishes its work on the executor. Its log is read only after that, when the
    // wait reports done.
    rig.idle();
    ASSERT_TRUE(waited.isDone());
    ASSERT_THAT(starts->starts, SizeIs(2));
    EXPECT_NE(starts->starts[0].folder, starts->starts[1].folder);
    ASSERT_TRUE(starts->starts[0].log && starts->starts[1].log);
    EXPECT_NE(*starts->starts[0].log, *starts->starts[1].log);
    const auto oldLog = fileLines(*starts->starts[0].log);
    const auto newLog = fileLines(*starts->starts[1].log);
    // The restart does not choose the input again, so this line stands in the old log alone. The
    // new log opens with To ko, because From English no longer offers the English that the old log
    // shows.
    EXPECT_THAT(oldLog, Contains("Switched to Audio Input"));
    EXPECT_THAT(newLog, Not(Contains("Switched to Audio Input")));
    EXPECT_THAT(newLog, Contains("From: en-US  To: ko"));
    EXPECT_THAT(oldLog, Contains("From: ko  To: en"));

    // A dismissed pair is offered again after a restart.
    ControllerProbe::presentFromMismatch(c, {SourceLanguage::korean, SourceLanguage::english, 0.9, 30, 60}, true);
    // From is English since the restart, so the pair is now Korean heard under English. Presenting
    // it again right after this dismissal must offer nothing.
    c.dismissFromMismatch();
    ControllerProbe::presentFromMismatch(c, {SourceLanguage::korean, SourceLanguage::english, 0.9, 30, 60}, true);
    EXPECT_FALSE(c.fromMismatch().get());
    // The change passed in is empty, which shows that the restart itself forgets dismissed pairs,
    // not a change of From.
    ControllerProbe::restartCaptions(c, [] {});
    ControllerProbe::presentFromMismatch(c, {SourceLanguage::korean, SourceLanguage::english, 0.9, 30, 60}, true);
    EXPECT_TRUE(c.fromMismatch().get());
}

// A line recognised from audio heard before the restart arrives after it: it belongs to the new
// record, not to the ended one.
TEST(CaptionRestartTest, LinesStillOnTheirWayArriveInTheNewRecord) {
    ControllerRig::Options options;
    options.voice = spoken(1);
    options.utterances = {says("Grace and peace to you.")};
    ControllerRig rig(std::move(options));
    auto& c = rig.make();
    rig.loadEngines();
    c.setSourceLanguage(SourceLanguage::english);
    c.start(true);
    rig.speak(1.6);
    // No idle() stands between the speech and the restart, so the line is still being recognised
    // when the old record ends. The empty list below shows it had not arrived yet.
    ControllerProbe::restartCaptions(c, [] {});
    EXPECT_THAT(c.segments(), IsEmpty());
    rig.idle();
    ASSERT_THAT(c.segments(), SizeIs(1));
    EXPECT_EQ(c.segments()[0].source, "Grace and peace to you.");
}

TEST(CaptionRestartTest, NothingHappensWithoutAPipeline) {
    ControllerRig rig;
    auto& c = rig.make();
    // Shows whether restartCaptions ran the change it was given. No session was started here, so
    // it must return without calling it.
    bool changed = false;
    ControllerProbe::restartCaptions(c, [&] { changed = true; });
    EXPECT_FALSE(changed);
    EXPECT_THAT(rig.logStarting("Switched to"), IsEmpty());
}

}  // namespace
}  // namespace cantavo
