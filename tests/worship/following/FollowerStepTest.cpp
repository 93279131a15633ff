// The step decision: when the follower takes a first line, stays, steps to the next line or jumps
// elsewhere, and how it treats lines that open alike, near ties and songs heard outside the
// current one.
//
// Most lines here are English with heads of exactly ten letter triples (four words, twelve
// letters), so that hearing the first n + 2 letters of a head recalls n tenths of it.
#include "worship/following/WorshipFollower.h"

#include <gtest/gtest.h>

#include "FollowerRig.h"

namespace cantavo {
namespace {

using F = WorshipFollower;

const LyricPair come = en("Come and see me now");     // comeandseeme
const LyricPair run = en("Run to the hill");          // runtothehill
const LyricPair bow = en("Bow low you all");          // bowlowyouall
const LyricPair sky = en("Big sky far off");          // bigskyfaroff
const LyricPair dew = en("Dew on fir twig");          // dewonfirtwig
const LyricPair zeal = en("Zeal of my soul");         // zealofmysoul
const LyricPair arms = en("Everlasting arms holds me");  // twenty triples
const LyricPair gates = ko("하늘 문을 여시네");          // seven syllables, six pairs

// How much of a line's head the windows let hear, as a step would see it.
double heardOf(const F& follower, Position p, const std::vector<HeardWindow>& windows) {
    return F::cover(follower.heads()[static_cast<std::size_t>(p.song)][static_cast<std::size_t>(p.line)],
                    follower.heard(windows, 0));
}

// Puts the operator's line on screen at 0 and steps once at 10 on one window of `heard`.
F afterOneWindow(WorshipPlan p, Position from, const HeardWindow& heard, F::Settings settings = {}) {
    F follower(std::move(p), settings);
    follower.set(from, 0);
    follower.append(heard);
    follower.step(heard.known);
    return follower;
}

TEST(FollowerStep, TheFirstLineNeedsItsHeadHeardPastTheBarAndThePenalty) {
    const WorshipPlan p = plan({song("Rig", {{"A", {come, run}}, {"B", {bow}}}, {"A", "B"})});
    struct Case {
        const char* heard;
        std::optional<Position> taken;
    };
    const std::vector<Case> cases = {
        {"comeandsee", Position{0, 0}},  // 0.8 of a section start: 0.8 - 0.2 reaches 0.6
        {"comeandse", std::nullopt},     // 0.7
        {"runtothehill", Position{0, 1}},  // 1.0 inside a section: 1.0 - 0.2 reaches 0.8
        {"runtothehil", std::nullopt},     // 0.9
    };
    for (const Case& c : cases) {
        F follower(p);
        follower.append(englishWindow(3, c.heard));
        follower.step(3);
        EXPECT_EQ(follower.position(), c.taken) << c.heard;
        if (c.taken) {
            EXPECT_EQ(follower.lastReason()->kind, Reason::Kind::jump);
            EXPECT_DOUBLE_EQ(follower.lastReason()->score, heardOf(follower, *c.taken, follower.windows()) - 0.2);
            EXPECT_EQ(follower.listeningSong(), 0);
            EXPECT_EQ(follower.songSince(), 3);
        }
    }
}

TEST(FollowerStep, TheNextLineIsTakenOnlyWhileTheCurrentOneIsNotHeardMuchMore) {
    const WorshipPlan p = plan({song("Rig", {{"A", {come, run, bow}}}, {"A"})});
    struct Case {
        const char* heard;  // the current line's letters, then the next line's
        double l, g;
        Position after;
    };
    const std::vector<Case> cases = {
        {"comeandseem runtothe", 0.9, 0.6, {0, 0}},  // more than `margin` apart: no step
        {"comeandse runtothe", 0.7, 0.6, {0, 1}},
        {"runto", 0.0, 0.3, {0, 0}},  // the next line below `next`
        {"runtot", 0.0, 0.4, {0, 1}},
    };
    for (const Case& c : cases) {
        const F follower = afterOneWindow(p, {0, 0}, englishWindow(10, c.heard));
        ASSERT_DOUBLE_EQ(heardOf(follower, {0, 0}, follower.windows()), c.l) << c.heard;
        ASSERT_DOUBLE_EQ(heardOf(follower, {0, 1}, follower.windows()), c.g) << c.heard;
        EXPECT_EQ(follower.position(), c.after) << c.heard;
        if (c.after.line == 1) {
            EXPECT_EQ(follower.lastReason(), Reason::next(c.g)) << c.heard;
        }
    }
}

TEST(FollowerStep, AJumpMustBeatTheCurrentLineByAFixedFifthAndTheNextLine) {
    const WorshipPlan p = plan({song("Rig", {{"A", {come, run}}, {"B", {arms}}}, {"A", "B"})});
    F::Settings wideMargin;
    wideMargin.margin = 0.5;
    struct Case {
        const char* heard;
        double jumpScore;
        Position after;
        Reason why;
        F::Settings settings{};
    };
    // l = 0.5 and g = 0.4 in every case.
    const std::vector<Case> cases = {
        {"comeand runtot everlastingarms", 0.65, {0, 1}, Reason::next(0.4)},
        {"comeand runtot everlastingarmsho", 0.75, {0, 2}, Reason::jump(0.75)},
        // The jump's distance is its own, not the next line's margin.
        {"comeand runtot everlastingarmsho", 0.75, {0, 2}, Reason::jump(0.75), wideMargin},
    };
    for (const Case& c : cases) {
        const F follower = afterOneWindow(p, {0, 0}, englishWindow(10, c.heard), c.settings);
        ASSERT_DOUBLE_EQ(heardOf(follower, {0, 0}, follower.windows()), 0.5);
        ASSERT_DOUBLE_EQ(heardOf(follower, {0, 1}, follower.windows()), 0.4);
        ASSERT_DOUBLE_EQ(heardOf(follower, {0, 2}, follower.windows()), c.jumpScore);
        EXPECT_EQ(follower.position(), c.after) << c.heard;
        EXPECT_EQ(follower.lastReason(), c.why) << c.heard;
    }
}

TEST(FollowerStep, NearTiesGoToTheCandidateNearestAfterTheCurrentLine) {
    // The current line is line 2; line 0 is heard at 0.85, line 4 at 5/6.
    const WorshipPlan p = plan({song("Rig", {{"A", {arms, come}}, {"B", {run}}, {"C", {bow, gates}}}, {"A", "B", "C"})});
    const HeardWindow heard = window(10, "하늘문을여시", "everlastingarmshold");
    F::Settings noNearest;
    noNearest.nearest = -1;
    struct Case {
        const char* name;
        F::Settings settings;
        Position after;
        double score;
    };
    const std::vector<Case> cases = {
        {"nearest first", {}, {0, 4}, 5.0 / 6.0},
        {"the higher score without near ties", noNearest, {0, 0}, 0.85},
    };
    for (const Case& c : cases) {
        const F follower = afterOneWindow(p, {0, 2}, heard, c.settings);
        ASSERT_DOUBLE_EQ(heardOf(follower, {0, 0}, follower.windows()), 0.85);
        ASSERT_DOUBLE_EQ(heardOf(follower, {0, 4}, follower.windows()), 5.0 / 6.0);
        EXPECT_EQ(follower.position(), c.after) << c.name;
        EXPECT_EQ(follower.lastReason(), Reason::jump(c.score)) << c.name;
    }
}

TEST(FollowerStep, ALineSungAgainWaitsButTheLineAfterItDoesNot) {
    // Line 1 is line 0 again; line 2 opens otherwise.
    const WorshipPlan p = plan({song("Rig", {{"A", {come, come, run}}}, {"A"})});
    struct Case {
        double at;
        const char* heard;
        Position after;
    };
    const std::vector<Case> cases = {
        {3, "comeandseeme", {0, 0}},  // heard again before `repeatHold`: stays
        {6, "comeandseeme", {0, 1}},
        {3, "runtothehill", {0, 2}},  // the next different line may be taken at any time
        {3, "comeandseeme runtothehill", {0, 2}},
        {3, "comeandseeme runtoth", {0, 0}},  // 0.5 of it: the current line is heard more by over `margin`
    };
    for (const Case& c : cases) {
        const F follower = afterOneWindow(p, {0, 0}, englishWindow(c.at, c.heard));
        EXPECT_EQ(follower.position(), c.after) << c.at << " " << c.heard;
        if (c.after.line != 0) {
            EXPECT_EQ(follower.lastReason(), Reason::next(1.0)) << c.heard;
        }
    }
}

TEST(FollowerStep, NoMoveWithinTheLeastHoldOfTheLastOne) {
    const WorshipPlan p = plan({song("Rig", {{"A", {come, run}}, {"B", {bow}}}, {"A", "B"})});
    const std::vector<std::pair<double, Position>> cases = {
        {1.5, {0, 0}}, {1.99, {0, 0}}, {2.0, {0, 1}},
    };
    for (const auto& [at, after] : cases) {
        EXPECT_EQ(afterOneWindow(p, {0, 0}, englishWindow(at, "runtothehill")).position(), after) << at;
        // A jump waits the same.
        EXPECT_EQ(afterOneWindow(p, {0, 0}, englishWindow(at, "bowlowyouall")).position(),
                  (after.line == 0 ? Position{0, 0} : Position{0, 2}))
            << at;
    }
}

TEST(FollowerStep, ALineWhoseOpeningTheCurrentLineSingsIsNoJumpTarget) {
    const LyricPair carrying = en("Come and see me now run to the hill");
    struct Case {
        const char* name;
        LyricPair current;
        Position after;
    };
    const std::vector<Case> cases = {
        {"the current line holds the opening", carrying, {0, 0}},
        {"it does not", come, {0, 3}},
    };
    for (const Case& c : cases) {
        const WorshipPlan p = plan({song("Rig", {{"A", {c.current, bow, sky}}, {"B", {run}}}, {"A", "B"})});
        const F follower = afterOneWindow(p, {0, 0}, englishWindow(10, "runtothehill"));
        EXPECT_EQ(follower.position(), c.after) << c.name;
    }
}

TEST(FollowerStep, TheNextLinesTextElsewhereDoesNotCompeteWithIt) {
    // The next line comes back later as a section start. Were it a candidate, it would be the
    // near tie nearest after the current line and hold off the jump to the line after it.
    const WorshipPlan p =
        plan({song("Rig", {{"A", {come, run}}, {"B", {bow}}, {"C", {run}}, {"D", {arms}}}, {"A", "B", "C", "D"})});
    const F follower = afterOneWindow(p, {0, 0}, englishWindow(10, "runtothehil everlastingarmsholdsm"));
    ASSERT_DOUBLE_EQ(heardOf(follower, {0, 1}, follower.windows()), 0.9);
    ASSERT_DOUBLE_EQ(heardOf(follower, {0, 4}, follower.windows()), 0.95);
    EXPECT_EQ(follower.position(), (Position{0, 4}));
    EXPECT_EQ(follower.lastReason(), Reason::jump(0.95));
}

TEST(FollowerStep, ThePairTheOperatorLeftIsNoTargetForAWhileWhenAsked) {
    const WorshipPlan p = plan({song("Rig", {{"A", {come, run}}, {"B", {bow}}}, {"A", "B"})});
    F::Settings leftAlone;
    leftAlone.operatorLeft = 10;
    struct Case {
        F::Settings settings;
        double at;
        Position after;
    };
    const std::vector<Case> cases = {{{}, 10, {0, 0}}, {leftAlone, 10, {0, 2}}, {leftAlone, 16, {0, 0}}};
    for (const Case& c : cases) {
        F follower(p, c.settings);
        follower.set({0, 0}, 0);
        follower.set({0, 2}, 5);  // the operator leaves line 0
        follower.append(englishWindow(c.at, "come and see me now"));
        follower.step(c.at);
        EXPECT_EQ(follower.position(), c.after) << c.at;
    }
}

TEST(FollowerStep, ASharedOpeningCanBeMadeToWaitForWhatFollowsIt) {
    const LyricPair holyGod = en("Holy holy holy Lord God almighty early in the morning");
    const LyricPair holyMercy = en("Holy holy holy Lord merciful and mighty in three persons");
    // In songs of their own, so that they are no look-alikes told apart by their own words.
    const WorshipPlan p = plan({song("Rig", {{"A", {come, run}}}, {"A"}), song("God", {{"V", {holyGod}}}, {"V"}),
                                song("Mercy", {{"V", {holyMercy}}}, {"V"})});
    F::Settings waiting;
    waiting.afterShared = 0.5;
    struct Case {
        F::Settings settings;
        const char* heard;
        Position after;
    };
    const std::vector<Case> cases = {
        {{}, "holy holy holy lord merciful and mighty in", {1, 0}},  // a near tie: the nearer song
        {waiting, "holy holy holy lord merciful and mighty in", {2, 0}},
        {waiting, "holy holy holy lord", {0, 0}},
    };
    for (const Case& c : cases) {
        const F follower = afterOneWindow(p, {0, 0}, englishWindow(10, c.heard), c.settings);
        EXPECT_EQ(follower.position(), c.after) << c.heard;
    }
}

TEST(FollowerStep, AnotherSongOnShortWindowsIsHeldUntilANewerWindowConfirmsIt) {
    // Six syllables are no long window; the other song's line passes the bar on them alone.
    const WorshipPlan p = plan({song("One", {{"A", {come, run}}}, {"A"}), song("Two", {{"A", {gates, bow}}}, {"A"})});
    const double r = 5.0 / 6.0 - 0.2;
    F follower(p);
    follower.set({0, 0}, 0);
    follower.append(window(10, "하늘문을여시"));
    follower.step(10);
    EXPECT_EQ(follower.position(), (Position{0, 0}));
    ASSERT_EQ(follower.firstLooks().count({1, 0}), 1u);
    EXPECT_EQ(follower.firstLooks().at({1, 0}), (F::FirstLook{10, 10, r, 0.6}));
    EXPECT_EQ(follower.takeHoldEvents(), (std::vector<HoldEvent>{Held{{1, 0}, r}}));
    follower.step(10.5);
    EXPECT_EQ(follower.position(), (Position{0, 0}));
    follower.append(window(11, "하늘문을여시"));
    follower.step(11);
    EXPECT_EQ(follower.position(), (Position{1, 0}));
    EXPECT_EQ(follower.lastReason(), Reason::jump(r));
    EXPECT_EQ(follower.takeHoldEvents(), (std::vector<HoldEvent>{Taken{{1, 0}, 1.0}}));
    EXPECT_TRUE(follower.holdLog().empty());
    EXPECT_EQ(follower.songSince(), 11);
    // In its song the sighting is spent.
    follower.step(11.5);
    EXPECT_TRUE(follower.firstLooks().empty());
}

TEST(FollowerStep, ALongWindowTakesAnotherSongAtOnce) {
    const WorshipPlan p = plan({song("One", {{"A", {come, run}}}, {"A"}), song("Two", {{"A", {gates, bow}}}, {"A"})});
    F follower(p);
    follower.set({0, 0}, 0);
    follower.append(window(10, "하늘 문을 여시네"));
    follower.step(10);
    EXPECT_EQ(follower.position(), (Position{1, 0}));
    EXPECT_EQ(follower.takeHoldEvents(), std::vector<HoldEvent>{});
}

TEST(FollowerStep, AnUnconfirmedSongIsDroppedOnceItsSightingsRunOut) {
    const WorshipPlan p = plan({song("One", {{"A", {come, run}}}, {"A"}), song("Two", {{"A", {gates, bow}}}, {"A"})});
    F follower(p);
    follower.set({0, 0}, 0);
    follower.append(window(10, "하늘문을여시"));
    std::vector<HoldEvent> events;
    for (double t = 10; t <= 20; t += 0.5) {
        follower.step(t);
        for (const HoldEvent& e : follower.takeHoldEvents()) events.push_back(e);
    }
    // The window stays recent until 15 and is noted again at 13.5, when the first sighting
    // expires; the hold lasts while a sighting of the same window stands.
    EXPECT_EQ(events, (std::vector<HoldEvent>{Held{{1, 0}, 5.0 / 6.0 - 0.2}, Dropped{1, 7.0, false}}));
    EXPECT_EQ(follower.position(), (Position{0, 0}));
}

TEST(FollowerStep, ASightingOfANewerWindowAfterTheOldOneExpiredStartsANewHold) {
    const WorshipPlan p = plan({song("One", {{"A", {come, run}}}, {"A"}), song("Two", {{"A", {gates, bow}}}, {"A"})});
    const double r = 5.0 / 6.0 - 0.2;
    F follower(p);
    follower.set({0, 0}, 0);
    follower.append(window(10, "하늘문을여시"));
    for (double t = 10; t <= 13; t += 0.5) follower.step(t);
    EXPECT_EQ(follower.takeHoldEvents(), (std::vector<HoldEvent>{Held{{1, 0}, r}}));
    // A window with no text of the song, newer than the first: the sighting noted now carries its time.
    follower.append(window(13.5, "", "oh oh"));
    follower.step(13.5);
    EXPECT_EQ(follower.takeHoldEvents(), (std::vector<HoldEvent>{Dropped{1, 3.5, false}, Held{{1, 0}, r}}));
    EXPECT_EQ(follower.holdLog().at(1), (F::HoldStart{13.5, 13.5}));
}

TEST(FollowerStep, ListeningFollowsTheSongAfterTheLanguageHold) {
    const WorshipPlan p = plan({song("One", {{"A", {come, run}}}, {"A"}), song("Two", {{"A", {bow, sky}}}, {"A"})});
    F::Settings settings;
    settings.languageHold = 3;
    F follower(p, settings);
    follower.set({0, 0}, 0);
    follower.append(englishWindow(10, "bow low you all"));
    follower.step(10);
    EXPECT_EQ(follower.position(), (Position{1, 0}));
    EXPECT_EQ(follower.listeningSong(), 0);
    follower.step(12.5);
    EXPECT_EQ(follower.listeningSong(), 0);
    follower.step(13);
    EXPECT_EQ(follower.listeningSong(), 1);
}

TEST(FollowerStep, PoorOrLoopingDecodesAreNotHeard) {
    const WorshipPlan p = plan({song("Rig", {{"A", {come, run}}}, {"A"})});
    struct Case {
        const char* name;
        HeardWindow heard;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"sure enough", englishWindow(3, "come and see me", -1.2f), true},
        {"below the least log probability", englishWindow(3, "come and see me", -1.21f), false},
        {"not a number", englishWindow(3, "come and see me", std::numeric_limits<float>::quiet_NaN()), false},
        {"a loop", englishWindow(3, "come and see me me me me me me me me me"), false},
        {"too old", englishWindow(-2.5, "come and see me"), false},
        {"not yet known", englishWindow(3.5, "come and see me"), false},
    };
    for (const Case& c : cases) {
        F follower(p);
        follower.append(c.heard);
        follower.step(3);
        EXPECT_EQ(follower.position().has_value(), c.taken) << c.name;
    }
}

}  // namespace
}  // namespace cantavo
