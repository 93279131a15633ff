// The phones relay's engine as its owner meets it: events at given times against the whole,
// ordered list of effects each answers.
#include <gtest/gtest.h>

#include "feed/StreamFeedRelay.h"
#include "feed/StreamFeedRelayEngine.h"
#include "RelayPrinting.h"

namespace cantavo {
namespace {

using E = StreamFeedRelayEffect;
using T = StreamFeedRelayToken;
using Ev = StreamFeedRelayEngine::Event;
using Effects = StreamFeedRelayEngine::Effects;
using Phase = StreamFeedRelayPhase;

// The note expected when a failure brings no text of its own: a fault of status 0, an empty 502, a
// 1001 close without a reason, a stall or a failed send.
const std::string kLost = "Connection lost. Reconnecting.";
const std::string kKey = "0123456789abcdef0123456789abcdef";
const StreamFeedLink kLink{kKey, "https://phones.cantavo.test/" + kKey,
                           "wss://api.cantavo.test/v1/feed/publish?key=" + kKey};
// Differs from kLink in all three fields, so a reset that kept part of the old link would fail the
// comparison with engine.link().
const StreamFeedLink kNewLink{"fedcba9876543210fedcba9876543210", "https://phones.cantavo.test/fedcba9876543210fedcba9876543210",
                              "wss://api.cantavo.test/v1/feed/publish?key=fedcba9876543210fedcba9876543210"};

// Takes the left list by value, so the shared constants below can start a sum without being
// changed. Order is kept, because the expectations compare whole lists and the same effects in
// another order would fail.
Effects operator+(Effects a, const Effects& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What closing the socket always cancels.
const Effects kSocketTimers{E::cancel(T::stall), E::cancel(T::heartbeat), E::cancel(T::stable),
                            E::cancel(T::coalesce), E::cancel(T::disableWait)};
// Every timer, the access timers included.
const Effects kAllTimers{E::cancel(T::coalesce), E::cancel(T::heartbeat), E::cancel(T::stall),
                         E::cancel(T::reconnect), E::cancel(T::stable), E::cancel(T::disableWait),
                         E::cancel(T::auth), E::cancel(T::tokenRetry)};

E disconnected(const std::string& text) { return E::log("Phones: disconnected (" + text + ")"); }
E heartbeat() { return E::send(std::string(StreamFeedRelayEncoder::kHeartbeat)); }

// The kind goes in the first byte and the number in the last, the rest staying zero, so a line id
// (0x11) can't equal a session id (0x5e) of the same number.
Uuid numbered(std::uint8_t kind, std::uint8_t n) {
    Uuid::Bytes bytes{};
    bytes[0] = kind;
    bytes[15] = n;
    return Uuid(bytes);
}
// The id the rig's generator hands out on its nth call, which lets a test name a session by its
// number alone.
Uuid session(std::uint8_t n) { return numbered(0x5e, n); }

// Ids count from 1 and ordinals from 3, so three lines get ids 1, 2, 3 and ordinals 3, 4, 5; a
// mix-up of index, id and ordinal would show. Lines at the same position share an id across
// pictures. The id number is a single byte, so more than 255 lines would repeat ids.
StreamFeedRelayPicture picture(bool running, std::vector<std::string> lines,
                               TargetLanguage language = TargetLanguage::english) {
    StreamFeedRelayPicture p;
    p.state.running = running;
    p.language = language;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        p.lineIDs.push_back(numbered(0x11, static_cast<std::uint8_t>(i + 1)));
        p.lineOrdinals.push_back(i + 3);
    }
    // Moved only after the loop, which still needs the size of the list.
    p.state.lines = std::move(lines);
    return p;
}

// The frame the engine should write for the picture.
std::string frame(const StreamFeedRelayPicture& p, std::optional<std::uint8_t> sessionNumber, std::int64_t sequence) {
    // Built with the real encoder, so these tests check which picture, session and sequence the
    // engine chose and leave the frame's format alone.
    const auto built = StreamFeedRelayEncoder::frame(
        sessionNumber ? std::optional<Uuid>(session(*sessionNumber)) : std::nullopt, sequence,
        StreamFeedRelayEngine::languageCode(p.language), p.lineIDs, p.lineOrdinals, p.state);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't be
    // used in a function that returns a string.
    EXPECT_EQ(built.kind, StreamFeedRelayFrame::Kind::text);
    return built.text;
}
// What one frame answers: the pending coalesce timer goes, the frame is written, and 30 seconds
// are allowed for its acknowledgement.
Effects sent(const StreamFeedRelayPicture& p, std::optional<std::uint8_t> sessionNumber, std::int64_t sequence) {
    return {E::cancel(T::coalesce), E::send(frame(p, sessionNumber, sequence)), E::schedule(T::stall, 30)};
}
// Written by hand as the service would send it; without a session number the id is a bare null,
// not a quoted string.
std::string ackOf(std::optional<std::uint8_t> sessionNumber, std::int64_t sequence) {
    const std::string id = sessionNumber ? "\"" + StreamFeedRelayEncoder::idText(session(*sessionNumber)) + "\"" : "null";
    return R"({"version":1,"type":"ack","sessionID":)" + id + R"(,"sequence":)" + std::to_string(sequence) + "}";
}
Ev ack(std::optional<std::uint8_t> sessionNumber, std::int64_t sequence) {
    return Ev::socket(StreamFeedRelaySocketEvent::text(ackOf(sessionNumber, sequence)));
}
// An acknowledgement with a viewer count but no session or sequence, so it settles no frame.
Ev viewers(int n) {
    return Ev::socket(StreamFeedRelaySocketEvent::text(R"({"version":1,"type":"ack","viewers":)" + std::to_string(n) + "}"));
}
// With no reason the engine must supply the note itself: kLost for 1001, "authorization ended" for
// 4403.
Ev closedBy(int code, std::string reason = "") {
    return Ev::socket(StreamFeedRelaySocketEvent::closed(code, std::move(reason)));
}
Ev lost() { return Ev::connectFailed(StreamFeedRelayFault(0, "")); }

// The effects of a socket opening with nothing to send.
Effects openedEffects(std::optional<int> count = std::nullopt) {
    // The heartbeat goes out at once and the timer covers the next one. A picture that was waiting
    // follows these effects, so tests add sent() after them.
    return {E::phase(Phase::live(count)),     E::log("Phones: connected"),     E::cancel(T::reconnect),
            E::schedule(T::heartbeat, 15),    E::schedule(T::stable, 30),      heartbeat()};
}
// The effects of a failure that starts a reconnection.
Effects reconnectEffects(double delay, const std::string& note, bool logged, bool wasOpen = false) {
    // wasOpen is for failures the engine finds itself, such as a stall, where it must close the
    // socket with 1006. When the socket reports its own closing there is nothing left to close.
    // logged is false when the same note was the last one logged.
    Effects effects = kSocketTimers;
    if (wasOpen) effects.push_back(E::close(1006, note));
    effects.push_back(E::schedule(T::reconnect, delay));
    effects.push_back(E::phase(Phase::notice(note)));
    if (logged) effects.push_back(disconnected(note));
    return effects;
}

// Holds an engine with predictable session ids and a clock moved by hand. The generator captures
// this, so a rig must not be copied or moved: the engine's copy would still count in the old
// object.
struct Rig {
    std::uint8_t made = 0;
    StreamFeedRelayEngine engine{[this] { return session(++made); }};

    // The time is absolute, in seconds on the test's own clock. No timer fires by itself; a test
    // delivers each one as an event.
    Effects on(const Ev& event, double at) { return engine.handle(event, Seconds(at)); }
    // Turned on, linked and open at `at`; what the opening answered.
    Effects open(double at) {
        on(Ev::turnOn(), at);
        on(Ev::link(kLink), at);
        return on(Ev::opened(), at);
    }
    // The delay of the reconnect timer among the effects, if one is armed.
    static std::optional<double> reconnectDelay(const Effects& effects) {
        // Looks only for a schedule of the reconnect token, so a cancel of that token or a
        // schedule of another doesn't count.
        for (const auto& e : effects) {
            if (const auto* s = std::get_if<E::Schedule>(&e.value); s && s->token == T::reconnect)
                return s->after.count();
        }
        return std::nullopt;
    }
};

// A second turnOn answers nothing, so the link isn't asked for twice. The auth timer armed at 10
// falls due at 12 and arms itself again for 2 seconds even with the socket open, while tokenRetry
// has nothing to do here.
TEST(StreamFeedRelayEngineTest, TurningOnAsksForTheLinkAndConnectsToIt) {
    Rig rig;
    EXPECT_EQ(rig.on(Ev::turnOn(), 10), (Effects{E::phase(Phase::connecting()), E::schedule(T::auth, 2), E::postLink()}));
    EXPECT_EQ(rig.on(Ev::turnOn(), 10.5), Effects{});
    EXPECT_EQ(rig.on(Ev::link(kLink), 11), (Effects{E::url(kLink.url), E::connect()}));
    EXPECT_EQ(rig.engine.link(), kLink);
    EXPECT_EQ(rig.on(Ev::opened(), 12), openedEffects());
    EXPECT_EQ(rig.on(Ev::timer(T::auth), 12), (Effects{E::schedule(T::auth, 2)}));
    EXPECT_EQ(rig.on(Ev::timer(T::tokenRetry), 12), Effects{});
}

TEST(StreamFeedRelayEngineTest, ALinkAfterTurningOffIsNeitherUsedNorKept) {
    Rig rig;
    rig.on(Ev::turnOn(), 1);
    EXPECT_EQ(rig.on(Ev::turnOff(), 2), kAllTimers + Effects{E::phase(Phase::off())});
    // An answer to a request made before turning off can still arrive; it must open no socket and
    // leave no stored link.
    EXPECT_EQ(rig.on(Ev::link(kLink), 3), Effects{});
    EXPECT_FALSE(rig.engine.link());
    EXPECT_EQ(rig.on(Ev::opened(), 4), Effects{});
    EXPECT_EQ(rig.on(Ev::timer(T::auth), 4), Effects{});
}

// A picture that comes before the socket is held and goes out right after the opening effects as
// session 1, sequence 1. The next one, at 4, comes a full second after that frame, so it is sent
// without a coalesce timer.
TEST(StreamFeedRelayEngineTest, ThePictureGoesOutWhenTheSocketOpensAndIsAcknowledged) {
    Rig rig;
    const auto first = picture(true, {"Grace", "and peace"});
    rig.on(Ev::turnOn(), 1);
    EXPECT_EQ(rig.on(Ev::snapshot(first), 1), Effects{}) << "no socket yet";
    rig.on(Ev::link(kLink), 2);
    EXPECT_EQ(rig.on(Ev::opened(), 3), openedEffects() + sent(first, 1, 1));
    EXPECT_EQ(rig.on(ack(1, 1), 3.2), (Effects{E::cancel(T::stall)}));
    const auto second = picture(true, {"Grace", "and peace", "to you"});
    EXPECT_EQ(rig.on(Ev::snapshot(second), 4), sent(second, 1, 2));
}

// Each pass fails, waits exactly the delay it was given and lets the timer fire, so the failures
// fall at 0, 1, 3, 7, 15, 30, 60 and 90 seconds. No socket opens in between, so nothing resets the
// steps.
TEST(StreamFeedRelayEngineTest, BackOffOf1_2_4_8_15_30SecondsThen30) {
    Rig rig;
    rig.on(Ev::turnOn(), 0);
    std::vector<double> delays;
    double t = 0;
    for (int i = 0; i < 8; ++i) {
        const auto effects = rig.on(lost(), t);
        if (i == 0) EXPECT_EQ(effects, reconnectEffects(1, kLost, true));
        if (i == 1) EXPECT_EQ(effects, reconnectEffects(2, kLost, false)) << "the same note is logged once";
        // A pass that armed no timer is recorded as -1, which the comparison of the whole list
        // then shows.
        delays.push_back(Rig::reconnectDelay(effects).value_or(-1));
        t += delays.back();
        EXPECT_EQ(rig.on(Ev::timer(T::reconnect), t), (Effects{E::phase(Phase::connecting()), E::postLink()}));
    }
    EXPECT_EQ(delays, (std::vector<double>{1, 2, 4, 8, 15, 30, 30, 30}));
}

// One broken connection can be reported several times. The failure at 0 arms the 1-second timer;
// those at 0.5 and 0.6 neither arm another nor take a step, so the next real failure waits 2
// seconds.
TEST(StreamFeedRelayEngineTest, AFailureWhileATimerIsArmedOnlyClosesAndCancels) {
    Rig rig;
    rig.on(Ev::turnOn(), 0);
    rig.on(lost(), 0);
    EXPECT_EQ(rig.on(lost(), 0.5), kSocketTimers);
    EXPECT_EQ(rig.on(Ev::connectFailed(StreamFeedRelayFault(500, "boom")), 0.6), kSocketTimers);
    rig.on(Ev::timer(T::reconnect), 1);
    EXPECT_EQ(Rig::reconnectDelay(rig.on(lost(), 1)), 2) << "the back-off moved one step, not three";
}

// Two failures use up the steps of 1 and 2 seconds, so the next would be 4. The socket opens at 3
// and its stable timer falls due at 33, after which the drop at 40 waits 1 second again.
TEST(StreamFeedRelayEngineTest, ThirtySecondsOpenResetTheBackOff) {
    Rig rig;
    rig.on(Ev::turnOn(), 0);
    rig.on(lost(), 0);
    rig.on(Ev::timer(T::reconnect), 1);
    rig.on(lost(), 1);
    rig.on(Ev::timer(T::reconnect), 3);
    rig.on(Ev::link(kLink), 3);
    rig.on(Ev::opened(), 3);
    EXPECT_EQ(rig.on(Ev::timer(T::stable), 33), Effects{});
    EXPECT_EQ(rig.on(closedBy(1001, "going away"), 40), reconnectEffects(1, "going away", true));
}

// Open from 1 to 20, the socket doesn't reach the stable timer due at 31, so the step after 1
// second is still 2. Opening alone must not reset the back-off, or a service that accepts and
// drops would be tried every second.
TEST(StreamFeedRelayEngineTest, AConnectionThatDropsSoonerKeepsTheBackOff) {
    Rig rig;
    rig.on(Ev::turnOn(), 0);
    rig.on(lost(), 0);
    rig.on(Ev::timer(T::reconnect), 1);
    rig.on(Ev::link(kLink), 1);
    rig.on(Ev::opened(), 1);
    EXPECT_EQ(Rig::reconnectDelay(rig.on(closedBy(1001), 20)), 2);
}

TEST(StreamFeedRelayEngineTest, AnotherComputerPublishingIsTriedAgainAfter30Seconds) {
    Rig rig;
    rig.on(Ev::turnOn(), 0);
    EXPECT_EQ(rig.on(Ev::connectFailed(StreamFeedRelayFault(409, "feed already publishing")), 0),
              reconnectEffects(30, "feed already publishing", true));
    rig.on(Ev::timer(T::reconnect), 30);
    // The refusal can also come as the answer to the link request, and without text it gets the
    // same note, so it isn't logged a second time.
    EXPECT_EQ(rig.on(Ev::link(StreamFeedRelayFault(409, "")), 30),
              reconnectEffects(30, "feed already publishing", false));
    rig.on(Ev::timer(T::reconnect), 60);
    // The fixed 30-second waits stand outside the back-off: after two of them the first ordinary
    // failure still takes the 1-second step.
    EXPECT_EQ(Rig::reconnectDelay(rig.on(lost(), 60)), 1) << "the back-off is where it was";
}

// Status 409 has two meanings, told apart by its text. These texts report a change, so the link is
// fetched at once with no delay, note or log line, unlike "feed already publishing", which waits
// 30 seconds. Once the relay is off, the same answer starts nothing.
TEST(StreamFeedRelayEngineTest, AChangedFeedIsAskedForAgainAtOnce) {
    Rig rig;
    rig.on(Ev::turnOn(), 0);
    const Effects again{E::cancel(T::reconnect), E::phase(Phase::connecting()), E::postLink()};
    EXPECT_EQ(rig.on(Ev::connectFailed(StreamFeedRelayFault(409, "feed key changed")), 0), again);
    EXPECT_EQ(rig.on(Ev::link(StreamFeedRelayFault(409, "the link changed")), 1), again);
    rig.on(Ev::turnOff(), 2);
    EXPECT_EQ(rig.on(Ev::connectFailed(StreamFeedRelayFault(409, "feed key changed")), 3), Effects{});
}

TEST(StreamFeedRelayEngineTest, ResettingTheLinkClosesTheSocketAndConnectsToTheNewOne) {
    Rig rig;
    rig.open(0);
    // The old socket is closed before the reset is posted, and the request carries the key of the
    // link in use.
    EXPECT_EQ(rig.on(Ev::reset(), 5), (kSocketTimers + Effects{E::close(1000, "link reset"), disconnected("link reset"),
                                                               E::phase(Phase::connecting()), E::postReset(kKey)}));
    EXPECT_EQ(rig.on(Ev::reset(), 5.5), Effects{}) << "one reset at a time";
    // The answer already holds the new link, so the engine connects directly without a postLink.
    EXPECT_EQ(rig.on(Ev::resetResult(kNewLink), 6), (Effects{E::url(kNewLink.url), E::connect()}));
    EXPECT_EQ(rig.engine.link(), kNewLink);
    EXPECT_EQ(rig.on(Ev::opened(), 7), openedEffects());
}

// The 502 arms the first back-off step and also ends the pending reset; if it stayed pending, the
// reset at 8 would be ignored as a second one.
TEST(StreamFeedRelayEngineTest, AResetThatFailsIsJudgedLikeAnyFailure) {
    Rig rig;
    rig.open(0);
    rig.on(Ev::reset(), 5);
    EXPECT_EQ(rig.on(Ev::resetResult(StreamFeedRelayFault(502, "")), 6), reconnectEffects(1, kLost, true));
    rig.on(Ev::timer(T::reconnect), 7);
    rig.on(Ev::link(kLink), 7);
    rig.on(Ev::opened(), 7);
    EXPECT_EQ(rig.on(Ev::reset(), 8).back(), E::postReset(kKey)) << "a failed reset allows the next";
}

// A reset while waiting to reconnect whose answer says the feed changed: the link is fetched at
// once, and a failure of that fetch must still arm a reconnect timer rather than wait for the
// one the reset's answer cancelled.
TEST(StreamFeedRelayEngineTest, AChangedFeedDuringAResetLeavesNoReconnectionWaitingInVain) {
    Rig rig;
    rig.open(0);
    rig.on(closedBy(1001), 1);
    rig.on(Ev::reset(), 1.5);
    EXPECT_EQ(rig.on(Ev::resetResult(StreamFeedRelayFault(409, "feed changed")), 2),
              (Effects{E::cancel(T::reconnect), E::phase(Phase::connecting()), E::postLink()}));
    // The drop at 1 took the 1-second step, so this failure waits 2. If the cancelled timer still
    // counted as armed, there would be no delay here at all.
    EXPECT_EQ(Rig::reconnectDelay(rig.on(lost(), 3)), 2);
}

// Opening a socket clears the memory of the last note but not the back-off. The four failures wait
// 1, 2, 4 and 8 seconds; the socket that opens at 15 drops at 16, so the same text is logged again
// while the delay moves on to 15.
TEST(StreamFeedRelayEngineTest, TheSameNoteIsLoggedOnceUntilASocketOpens) {
    Rig rig;
    rig.on(Ev::turnOn(), 0);
    EXPECT_EQ(rig.on(lost(), 0).back(), disconnected(kLost));
    rig.on(Ev::timer(T::reconnect), 1);
    EXPECT_EQ(rig.on(lost(), 1), reconnectEffects(2, kLost, false));
    rig.on(Ev::timer(T::reconnect), 3);
    EXPECT_EQ(rig.on(Ev::connectFailed(StreamFeedRelayFault(502, "bad gateway")), 3).back(), disconnected("bad gateway"));
    rig.on(Ev::timer(T::reconnect), 7);
    EXPECT_EQ(rig.on(lost(), 7).back(), disconnected(kLost)) << "another note came between";
    rig.on(Ev::timer(T::reconnect), 15);
    rig.on(Ev::link(kLink), 15);
    rig.on(Ev::opened(), 15);
    EXPECT_EQ(rig.on(closedBy(1001), 16), reconnectEffects(15, kLost, true));
}

TEST(StreamFeedRelayEngineTest, RefusalsStopTheRelay) {
    struct Case {
        Ev event;
        std::string refusal;
        // Decides how the rig is prepared. When false, the first socket is dropped and the
        // reconnect timer fires, so the refusal meets a relay that is still connecting; when true,
        // the refusal is itself the closing of the open socket.
        bool socketWasOpen;
    };
    // Status 401, status 403 and close code 4403 each appear with and without text: given text is
    // shown as it is, and an empty one is replaced by a fixed sentence for that code.
    const std::vector<Case> cases{
        {Ev::connectFailed(StreamFeedRelayFault(401, "")), "sign in first", false},
        {Ev::link(StreamFeedRelayFault(401, "token expired")), "token expired", false},
        {Ev::connectFailed(StreamFeedRelayFault(403, "")), "This account may not send captions to phones.", false},
        {Ev::resetResult(StreamFeedRelayFault(403, "no phones plan")), "no phones plan", false},
        {closedBy(4403), "authorization ended", true},
        {closedBy(4403, "account closed"), "account closed", true},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.open(0);
        Effects expected = kSocketTimers;
        if (!c.socketWasOpen) {
            rig.on(closedBy(1001), 1);
            rig.on(Ev::timer(T::reconnect), 2);
        }
        // The socket timers are cancelled first and then the full set, so five tokens appear
        // twice, and the comparison counts both. Neither path contains a close, since no socket is
        // open by then.
        expected = expected + kAllTimers +
                   Effects{E::phase(Phase::off()), E::refuse(c.refusal), disconnected(c.refusal)};
        EXPECT_EQ(rig.on(c.event, 3), expected) << c.refusal;
        EXPECT_FALSE(rig.engine.enabled());
        // A reconnect timer that was already on its way must not bring a refused relay back.
        EXPECT_EQ(rig.on(Ev::timer(T::reconnect), 4), Effects{});
    }
}

// Here the socket is still open when the refusal comes, so a close with code 1000 stands between
// the two groups of cancels, and the single log line comes at the end.
TEST(StreamFeedRelayEngineTest, ARefusalWhileOpenClosesTheSocketWithItsText) {
    Rig rig;
    rig.open(0);
    rig.on(Ev::reset(), 1);
    rig.on(Ev::resetResult(kNewLink), 1);
    rig.on(Ev::opened(), 1);
    // An open socket refused by a late answer: the close carries the refusal, unlogged.
    const Effects effects = rig.on(Ev::connectFailed(StreamFeedRelayFault(401, "")), 2);
    EXPECT_EQ(effects, (kSocketTimers + Effects{E::close(1000, "sign in first")} + kAllTimers +
                        Effects{E::phase(Phase::off()), E::refuse("sign in first"), disconnected("sign in first")}));
}

// Frames leave at least half a second apart. The first goes at 100 and is acknowledged at 100.25,
// which leaves 0.25 to wait. Picture b is replaced by c before anything can be sent, so it never
// goes out and c takes sequence 2. The times are multiples of 1/8, which doubles hold exactly, so
// the delay can be compared for equality.
TEST(StreamFeedRelayEngineTest, PicturesWaitingBehindAFrameAreCoalescedIntoTheNewest) {
    Rig rig;
    const auto a = picture(true, {"one"});
    const auto b = picture(true, {"one", "two"});
    const auto c = picture(true, {"one", "two", "three"});
    rig.on(Ev::turnOn(), 100);
    rig.on(Ev::snapshot(a), 100);
    rig.on(Ev::link(kLink), 100);
    EXPECT_EQ(rig.on(Ev::opened(), 100), openedEffects() + sent(a, 1, 1));
    EXPECT_EQ(rig.on(Ev::snapshot(b), 100.125), Effects{});
    EXPECT_EQ(rig.on(Ev::snapshot(c), 100.25), Effects{});
    EXPECT_EQ(rig.on(ack(1, 1), 100.25), (Effects{E::cancel(T::stall), E::schedule(T::coalesce, 0.25)}));
    EXPECT_EQ(rig.on(Ev::snapshot(c), 100.375), Effects{}) << "one coalesce timer";
    EXPECT_EQ(rig.on(Ev::timer(T::coalesce), 100.5), sent(c, 1, 2));
}

// The acknowledgement at 0.75 comes after the half second is over, so no coalesce timer is needed.
// The old stall timer is cancelled before the new frame arms its own.
TEST(StreamFeedRelayEngineTest, AnAcknowledgementHalfASecondLaterSendsTheWaitingPictureAtOnce) {
    Rig rig;
    const auto a = picture(true, {"one"});
    const auto b = picture(true, {"one", "two"});
    rig.on(Ev::turnOn(), 0);
    rig.on(Ev::snapshot(a), 0);
    rig.on(Ev::link(kLink), 0);
    rig.on(Ev::opened(), 0);
    rig.on(Ev::snapshot(b), 0.25);
    EXPECT_EQ(rig.on(ack(1, 1), 0.75), Effects{E::cancel(T::stall)} + sent(b, 1, 2));
}

// What was already sent is remembered per socket: on the same one the equal picture is dropped, on
// the next it goes out again. The session stays 1 because the run goes on, and the sequence moves
// to 2.
TEST(StreamFeedRelayEngineTest, AnUnchangedPictureIsDroppedButSentAgainOnANewSocket) {
    Rig rig;
    const auto a = picture(true, {"one"});
    rig.on(Ev::turnOn(), 0);
    rig.on(Ev::snapshot(a), 0);
    rig.on(Ev::link(kLink), 0);
    rig.on(Ev::opened(), 0);
    rig.on(ack(1, 1), 0.1);
    EXPECT_EQ(rig.on(Ev::snapshot(a), 1), Effects{});
    rig.on(closedBy(1001), 2);
    rig.on(Ev::snapshot(a), 2.5);
    rig.on(Ev::timer(T::reconnect), 3);
    rig.on(Ev::link(kLink), 3);
    EXPECT_EQ(rig.on(Ev::opened(), 3), openedEffects() + sent(a, 1, 2));
}

// After 1008 or 1009 the picture in flight is held to blame. Sending it again on the next socket
// could end that one the same way, over and over, so it is held back until a different picture
// comes. Sequence 1 was used by the refused frame, so b gets 2.
TEST(StreamFeedRelayEngineTest, APictureTheServiceRefusedIsNotSentAgainButTheNextOneIs) {
    for (int code : {1008, 1009}) {
        Rig rig;
        const auto a = picture(true, {"one"});
        const auto b = picture(true, {"one", "two"});
        rig.on(Ev::turnOn(), 0);
        rig.on(Ev::snapshot(a), 0);
        rig.on(Ev::link(kLink), 0);
        rig.on(Ev::opened(), 0);
        EXPECT_EQ(rig.on(closedBy(code, "message too big"), 1), reconnectEffects(1, "message too big", true)) << code;
        rig.on(Ev::timer(T::reconnect), 2);
        rig.on(Ev::link(kLink), 2);
        EXPECT_EQ(rig.on(Ev::opened(), 2), openedEffects()) << code;
        EXPECT_EQ(rig.on(Ev::snapshot(a), 3), Effects{}) << code;
        EXPECT_EQ(rig.on(Ev::snapshot(b), 4), sent(b, 1, 2)) << code;
    }
}

// Both session and sequence must match before a frame counts as delivered. These three leave it in
// flight, and the stall timer ends the connection at 30 although messages arrived at 1.
TEST(StreamFeedRelayEngineTest, AMismatchedAcknowledgementIsIgnoredAndTheStallReconnects) {
    Rig rig;
    const auto a = picture(true, {"one"});
    rig.on(Ev::turnOn(), 0);
    rig.on(Ev::snapshot(a), 0);
    rig.on(Ev::link(kLink), 0);
    rig.on(Ev::opened(), 0);
    EXPECT_EQ(rig.on(ack(1, 2), 1), Effects{}) << "another sequence";
    EXPECT_EQ(rig.on(ack(std::nullopt, 1), 1), Effects{}) << "no session";
    EXPECT_EQ(rig.on(ack(7, 1), 1), Effects{}) << "another session";
    EXPECT_EQ(rig.on(Ev::timer(T::stall), 30), reconnectEffects(1, kLost, true, true));
}

TEST(StreamFeedRelayEngineTest, AnAcknowledgementInAnotherLetterCaseMatches) {
    Rig rig;
    rig.on(Ev::turnOn(), 0);
    rig.on(Ev::snapshot(picture(true, {"one"})), 0);
    rig.on(Ev::link(kLink), 0);
    rig.on(Ev::opened(), 0);
    // Uses Uuid::text() where ackOf uses the encoder's idText(), so the match can't depend on how
    // the id is spelled.
    const std::string upper = R"({"version":1,"type":"ack","sessionID":")" + session(1).text() + R"(","sequence":1})";
    EXPECT_EQ(rig.on(Ev::socket(StreamFeedRelaySocketEvent::text(upper)), 1), (Effects{E::cancel(T::stall)}));
}

// The heartbeat timer also measures silence. Nothing readable has come since the opening at 0, so
// at 29.75 it still beats and at 30 it gives up. Had the text at 20 counted, only 10 seconds of
// silence would have passed by then.
TEST(StreamFeedRelayEngineTest, HeartbeatsWhileTheServiceSpeaksAndReconnectionAfter30SilentSeconds) {
    Rig rig;
    rig.open(0);
    const Effects beat{heartbeat(), E::schedule(T::heartbeat, 15)};
    EXPECT_EQ(rig.on(Ev::timer(T::heartbeat), 15), beat);
    EXPECT_EQ(rig.on(Ev::socket(StreamFeedRelaySocketEvent::text("not a frame")), 20), Effects{});
    EXPECT_EQ(rig.on(Ev::timer(T::heartbeat), 29.75), beat) << "an unreadable frame is no sign of life";
    EXPECT_EQ(rig.on(Ev::timer(T::heartbeat), 30), reconnectEffects(1, kLost, true, true));
    EXPECT_EQ(rig.on(Ev::timer(T::heartbeat), 45), Effects{}) << "no socket";
}

// The count at 20 restarts the measure of silence: at 45 only 25 seconds have passed, under the
// limit of 30, so the heartbeat goes out.
TEST(StreamFeedRelayEngineTest, AViewerCountKeepsTheConnectionAlive) {
    Rig rig;
    rig.open(0);
    EXPECT_EQ(rig.on(viewers(4), 20), (Effects{E::phase(Phase::live(4))}));
    EXPECT_EQ(rig.on(Ev::timer(T::heartbeat), 45), (Effects{heartbeat(), E::schedule(T::heartbeat, 15)}));
}

// The engine closes the socket itself, hence the 1006. After turning off, a late report of a
// failed send must not start a reconnection.
TEST(StreamFeedRelayEngineTest, AFailedSendReconnects) {
    Rig rig;
    rig.open(0);
    EXPECT_EQ(rig.on(Ev::sendFailed(), 1), reconnectEffects(1, kLost, true, true));
    rig.on(Ev::turnOff(), 2);
    EXPECT_EQ(rig.on(Ev::sendFailed(), 3), Effects{});
}

TEST(StreamFeedRelayEngineTest, TurningOffWithAFrameInFlightWaitsForItsAcknowledgement) {
    const auto a = picture(true, {"one"});
    // Leaves the rig with frame 1 unacknowledged and the relay asked to turn off at 1, so the wait
    // for the acknowledgement ends at 3.
    auto inFlight = [&](Rig& rig) {
        rig.on(Ev::turnOn(), 0);
        rig.on(Ev::snapshot(a), 0);
        rig.on(Ev::link(kLink), 0);
        rig.on(Ev::opened(), 0);
        EXPECT_EQ(rig.on(Ev::turnOff(), 1), kAllTimers + Effects{E::schedule(T::disableWait, 2)})
            << "no phase(off) yet";
    };
    const Effects closed = kSocketTimers + Effects{E::close(1000, "feed disabled"), disconnected("feed disabled")};
    {
        Rig rig;
        inFlight(rig);
        EXPECT_EQ(rig.on(ack(1, 1), 1.5),
                  Effects{E::cancel(T::stall)} + closed + Effects{E::phase(Phase::off())} + kAllTimers);
        // Only the close and its log line depend on a socket being there; the phase and the
        // cancels are answered again.
        EXPECT_EQ(rig.on(Ev::timer(T::disableWait), 3), kSocketTimers + Effects{E::phase(Phase::off())} + kAllTimers)
            << "a late timer finds the socket closed";
    }
    {
        Rig rig;
        inFlight(rig);
        EXPECT_EQ(rig.on(Ev::timer(T::disableWait), 3), closed + Effects{E::phase(Phase::off())} + kAllTimers);
    }
    {
        Rig rig;
        inFlight(rig);
        // Turning on during the wait ends it early: the old socket is closed first, then a fresh
        // start follows with no off phase between.
        EXPECT_EQ(rig.on(Ev::turnOn(), 2),
                  (closed + Effects{E::phase(Phase::connecting()), E::schedule(T::auth, 2), E::postLink()}));
        EXPECT_EQ(rig.on(ack(1, 1), 2.5), Effects{}) << "that socket is gone";
    }
    {
        Rig rig;
        inFlight(rig);
        // A close from the service during the wait starts no reconnection and gives no off phase
        // yet; the disableWait timer finishes the job.
        EXPECT_EQ(rig.on(closedBy(1000), 1.5), Effects{});
        EXPECT_EQ(rig.on(Ev::timer(T::disableWait), 3), kSocketTimers + Effects{E::phase(Phase::off())} + kAllTimers);
    }
}

// The frame at 0 would hold the stopped picture until 0.5, but turning off cancels that timer and
// sends it straight away, so phones learn that the captions ended. The socket then stays open up
// to 2 seconds for acknowledgement 2.
TEST(StreamFeedRelayEngineTest, TurningOffSendsTheStoppedPictureAtOnce) {
    Rig rig;
    const auto running = picture(true, {"one"});
    const auto stopped = picture(false, {});
    rig.on(Ev::turnOn(), 0);
    rig.on(Ev::snapshot(running), 0);
    rig.on(Ev::link(kLink), 0);
    rig.on(Ev::opened(), 0);
    rig.on(ack(1, 1), 0.125);
    EXPECT_EQ(rig.on(Ev::snapshot(stopped), 0.25), (Effects{E::schedule(T::coalesce, 0.25)})) << "held by the rate";
    EXPECT_EQ(rig.on(Ev::turnOff(), 0.25), kAllTimers + sent(stopped, 1, 2) + Effects{E::schedule(T::disableWait, 2)});
    EXPECT_EQ(rig.on(ack(1, 2), 0.5),
              (Effects{E::cancel(T::stall)} + kSocketTimers +
               Effects{E::close(1000, "feed disabled"), disconnected("feed disabled"), E::phase(Phase::off())} +
               kAllTimers));
}

// The two-line picture is waiting on the coalesce timer when the relay turns off. It is dropped
// with the timer, and with frame 1 acknowledged there is nothing to wait for.
TEST(StreamFeedRelayEngineTest, TurningOffWithNothingInFlightClosesAtOnce) {
    Rig rig;
    rig.on(Ev::turnOn(), 0);
    rig.on(Ev::snapshot(picture(true, {"one"})), 0);
    rig.on(Ev::link(kLink), 0);
    rig.on(Ev::opened(), 0);
    rig.on(ack(1, 1), 0.125);
    rig.on(Ev::snapshot(picture(true, {"one", "two"})), 0.25);
    EXPECT_EQ(rig.on(Ev::turnOff(), 0.25),
              (kAllTimers + kSocketTimers +
               Effects{E::close(1000, "feed disabled"), disconnected("feed disabled"), E::phase(Phase::off())}))
        << "a running picture is not sent on the way out";
}

// Neither failure closes the socket or arms a timer; only the phase changes.
TEST(StreamFeedRelayEngineTest, PicturesThatCannotBeSentShowANotice) {
    Rig rig;
    rig.open(0);
    auto tooLarge = picture(true, {std::string(70'000, 'x')});
    EXPECT_EQ(rig.on(Ev::snapshot(tooLarge), 1), (Effects{E::phase(Phase::notice("The captions are too large to send."))}));
    auto invalid = picture(true, {"a", "b"});
    // Two lines with the same ordinal make the frame invalid, which gives another notice than a
    // frame that is too large.
    invalid.lineOrdinals = {5, 5};
    EXPECT_EQ(rig.on(Ev::snapshot(invalid), 2), (Effects{E::phase(Phase::notice("The captions could not be sent."))}));
    const auto fine = picture(true, {"a"});
    EXPECT_EQ(rig.on(Ev::snapshot(fine), 3), sent(fine, 1, 1)) << "no sequence number was used up";
}

// A count of 301 or -1 is ignored. A run's peak starts from the count in force when it begins, so
// the first run gives 5 although 2, 3 and 1 follow. The log line is the first effect of the
// picture that ends the run.
TEST(StreamFeedRelayEngineTest, ViewerCountsAndTheMostPhonesOfARun) {
    Rig rig;
    rig.open(0);
    EXPECT_EQ(rig.on(Ev::socket(StreamFeedRelaySocketEvent::text(R"({"version":1,"type":"ack","viewers":301})")), 1),
              Effects{});
    EXPECT_EQ(rig.on(Ev::socket(StreamFeedRelaySocketEvent::text(R"({"version":1,"type":"ack","viewers":-1})")), 1),
              Effects{});
    EXPECT_EQ(rig.on(viewers(5), 1), (Effects{E::phase(Phase::live(5))})) << "before any run";
    rig.on(Ev::snapshot(picture(true, {})), 2);
    rig.on(viewers(2), 3);
    rig.on(viewers(3), 4);
    rig.on(viewers(1), 5);
    auto effects = rig.on(Ev::snapshot(picture(false, {})), 6);
    // Fatal on purpose: front() on an empty list is undefined, so the test must stop here.
    ASSERT_FALSE(effects.empty());
    EXPECT_EQ(effects.front(), E::log("Phones: 5 phones at most")) << "the run began with five watching";

    // Brings the count to 0 before the next run, so its peak of 3 comes from its own counts.
    rig.on(viewers(0), 7);
    rig.on(Ev::snapshot(picture(true, {"x"})), 8);
    rig.on(viewers(3), 9);
    rig.on(viewers(2), 10);
    effects = rig.on(Ev::snapshot(picture(false, {})), 11);
    ASSERT_FALSE(effects.empty());
    EXPECT_EQ(effects.front(), E::log("Phones: 3 phones at most"));

    rig.on(viewers(0), 12);
    rig.on(Ev::snapshot(picture(true, {"y"})), 12);
    rig.on(viewers(1), 13);
    rig.on(viewers(0), 14);
    effects = rig.on(Ev::snapshot(picture(false, {})), 15);
    ASSERT_FALSE(effects.empty());
    EXPECT_EQ(effects.front(), E::log("Phones: 1 phone at most"));
    effects = rig.on(Ev::snapshot(picture(false, {"z"})), 16);
    // The empty check comes first so that front() is read only when there is an effect.
    EXPECT_TRUE(effects.empty() || effects.front() != E::log("Phones: 1 phone at most")) << "logged once";
}

// Runs are followed even while the relay is off, but with no count received there is no peak to
// report.
TEST(StreamFeedRelayEngineTest, ARunWithoutAnyCountLogsNoPeak) {
    Rig rig;
    rig.on(Ev::snapshot(picture(true, {})), 0);
    EXPECT_EQ(rig.on(Ev::snapshot(picture(false, {})), 1), Effects{});
}

// Only 1 takes the singular; 0 is written in the plural.
TEST(StreamFeedRelayEngineTest, PeakLines) {
    EXPECT_EQ(StreamFeedRelay::peakLine(1), "Phones: 1 phone at most");
    EXPECT_EQ(StreamFeedRelay::peakLine(2), "Phones: 2 phones at most");
    EXPECT_EQ(StreamFeedRelay::peakLine(0), "Phones: 0 phones at most");
}

// Sessions go 1, 2, 3 and 4: Korean starts the second, going back to English makes a third instead
// of reusing the first, and a run after a stop makes the fourth. The sequence runs on from 1 to 5
// across them. Acknowledgements and gaps of a second keep the rate limit out of the way.
TEST(StreamFeedRelayEngineTest, ANewRunOrANewLanguageIsANewSession) {
    Rig rig;
    const auto english = picture(true, {"one"});
    const auto korean = picture(true, {"one"}, TargetLanguage::korean);
    rig.on(Ev::turnOn(), 0);
    rig.on(Ev::snapshot(english), 0);
    rig.on(Ev::link(kLink), 0);
    EXPECT_EQ(rig.on(Ev::opened(), 0), openedEffects() + sent(english, 1, 1));
    rig.on(ack(1, 1), 0.5);
    EXPECT_EQ(rig.on(Ev::snapshot(korean), 1), sent(korean, 2, 2));
    rig.on(ack(2, 2), 1.5);
    EXPECT_EQ(rig.on(Ev::snapshot(english), 2), sent(english, 3, 3)) << "the same lines in a new session are new";
    rig.on(ack(3, 3), 2.5);
    const auto stopped = picture(false, {});
    EXPECT_EQ(rig.on(Ev::snapshot(stopped), 3), sent(stopped, 3, 4)) << "the end of a run keeps its session";
    rig.on(ack(3, 4), 3.5);
    EXPECT_EQ(rig.on(Ev::snapshot(english), 4), sent(english, 4, 5));
}

TEST(StreamFeedRelayEngineTest, LanguageCodes) {
    // Chinese carries a script and Portuguese a region; the other codes are the bare language.
    const std::vector<std::pair<TargetLanguage, std::string>> codes{
        {TargetLanguage::korean, "ko"},   {TargetLanguage::english, "en"}, {TargetLanguage::japanese, "ja"},
        {TargetLanguage::chinese, "zh-Hans"}, {TargetLanguage::spanish, "es"}, {TargetLanguage::portuguese, "pt-BR"}};
    for (const auto& [language, code] : codes) EXPECT_EQ(StreamFeedRelayEngine::languageCode(language), code);
}

TEST(StreamFeedRelayEngineTest, TimersThatFindTheRelayOffDoNothing) {
    Rig rig;
    // The relay has not been turned on yet. disableWait is left out of the list because, with the
    // relay off, it does answer with the off phase and the cancels.
    for (T token : {T::coalesce, T::heartbeat, T::stall, T::reconnect, T::auth, T::tokenRetry, T::stable})
        EXPECT_EQ(rig.on(Ev::timer(token), 1), Effects{}) << tokenName(token);
    rig.on(Ev::turnOn(), 2);
    EXPECT_EQ(rig.on(Ev::timer(T::disableWait), 3), Effects{}) << "on again: nothing to close";
}

}  // namespace
}  // namespace cantavo
