// The phones relay's controller with the live transport, socket and timers against the HTTPS and
// WebSocket double of the maker's service on 127.0.0.1 (real TLS), the device token in the store
// of a temporary home and the switch in a settings file read back as the next launch reads it.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "RelayPrinting.h"
#include "RelayRig.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "feed/StreamFeedRelay.h"
#include "log/SessionLog.h"

namespace cantavo {
namespace {

using namespace cantavo::testing;
using Event = StreamFeedRelayEngine::Event;

// Neither case signs in, so in the second both the sign-in and the service are lacking, and the
// missing service is the reason shown.
TEST(StreamFeedRelayTest, TurningOnWithoutAccessSpringsBackWithTheReasonInRed) {
    struct Case {
        const char* name;
        bool configured;
        std::string note;
    };
    for (const Case& c : {Case{"signed out", true, kSignedOut}, Case{"no service", false, kNoServer}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // The double has to be up, or the count of zero requests at the end would prove nothing.
        ASSERT_EQ(rig.service.failure(), "");
        rig.configured = c.configured;
        auto& relay = rig.make();
        relay.setPhonesOn(true);
        // Runs whatever the switch has posted, so that a late turn-on or request would show in the
        // checks below.
        rig.executor.runUntilIdle();
        EXPECT_FALSE(relay.phonesOn());
        // The refusal is saved as well, so the next launch does not start with the switch on.
        EXPECT_EQ(rig.savedSwitch(), false);
        EXPECT_EQ(relay.refusal(), c.note);
        EXPECT_EQ(relay.panelNote(), c.note);
        EXPECT_TRUE(relay.noteIsError());
        EXPECT_FALSE(relay.engine().enabled());
        EXPECT_EQ(relay.statusText(), "");
        EXPECT_EQ(rig.service.requestCount(), 0u);
    }
}

TEST(StreamFeedRelayTest, WhileOffTheNoteSaysWhatTheAccessIsInTheSecondaryColour) {
    Rig rig;
    auto& relay = rig.make();
    EXPECT_EQ(relay.panelNote(), kSignedOut);
    EXPECT_FALSE(relay.noteIsError());
    // The same relay is asked again after the sign-in, so the note has to follow the access as it
    // is now, not as it was when the relay was made.
    rig.signIn();
    EXPECT_EQ(relay.panelNote(), std::nullopt) << "nothing once signed in";
    // The sign-in still stands, so the missing service alone decides this note.
    rig.configured = false;
    auto& unconfigured = rig.make();
    EXPECT_EQ(unconfigured.panelNote(), kNoServer);
    EXPECT_FALSE(unconfigured.noteIsError());
}

// An unreadable token is neither a yes nor a no. The switch stays on and saved, a note in the
// ordinary colour explains the wait, and the engine is left off until an ask gives a clear answer.
// The two cases then settle it each way.
TEST(StreamFeedRelayTest, AnUnreadableTokenHoldsTheSwitchAndAsksAgainEveryTwoSeconds) {
    struct Case {
        const char* name;
        bool signInMeanwhile;  // else the token store forgets its failure: signed out
        bool on;
        std::optional<std::string> refusal;
    };
    for (const Case& c :
         {Case{"the token reads", true, true, std::nullopt}, Case{"signed out after all", false, false, kSignedOut}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.scripted = Access::tokenUnreadable();
        auto& relay = rig.make();
        relay.setPhonesOn(true);
        rig.executor.runUntilIdle();
        EXPECT_TRUE(relay.phonesOn());
        EXPECT_TRUE(relay.waitingForToken());
        EXPECT_EQ(rig.savedSwitch(), true);
        EXPECT_EQ(relay.panelNote(), kUnreadable);
        EXPECT_FALSE(relay.noteIsError());
        EXPECT_FALSE(relay.engine().enabled()) << "no turnOn while held";

        // Taken as a base because the number of asks so far is not what is tested. At 1.9 s there
        // is none more, and at 2.0 s exactly one.
        int asked = rig.asked;
        rig.executor.advance(Seconds(1.9));
        EXPECT_EQ(rig.asked, asked);
        rig.executor.advance(Seconds(0.1));
        EXPECT_EQ(rig.asked, asked + 1) << "asked again after 2 s";
        EXPECT_TRUE(relay.waitingForToken());
        EXPECT_FALSE(relay.engine().enabled());

        // The sign-in and the end of the scripted answer both come before the clock moves, so the
        // ask at 4 s sees the settled access.
        if (c.signInMeanwhile) rig.signIn();
        rig.scripted.reset();
        rig.executor.advance(Seconds(2));
        EXPECT_FALSE(relay.waitingForToken());
        EXPECT_EQ(relay.phonesOn(), c.on);
        EXPECT_EQ(rig.savedSwitch(), c.on);
        EXPECT_EQ(relay.refusal(), c.refusal);
        EXPECT_EQ(relay.engine().enabled(), c.on);
        // Being enabled is not enough in this case: the relay must also go live against the
        // double.
        if (c.on) {
            EXPECT_TRUE(rig.live());
        } else {
            EXPECT_TRUE(relay.noteIsError());
            EXPECT_EQ(relay.panelNote(), kSignedOut);
        }
    }
}

TEST(StreamFeedRelayTest, ALaunchWithTheSwitchSavedOnFollowsTheAccess) {
    struct Case {
        const char* name;
        bool signedIn;
        bool on;
        std::optional<std::string> refusal;
    };
    for (const Case& c : {Case{"signed in", true, true, std::nullopt}, Case{"signed out", false, false, kSignedOut}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Written before the relay is made, since making it is what reads the saved switch;
        // setPhonesOn is not called in this test.
        Settings::openFile(rig.home / "Settings" / "settings.json")->setBool(StreamFeedRelay::kOnKey, true);
        if (c.signedIn) rig.signIn();
        auto& relay = rig.make();
        EXPECT_EQ(relay.phonesOn(), c.on);
        // When signed out, the saved value is turned off as well, just as after a refusal by hand.
        EXPECT_EQ(rig.savedSwitch(), c.on);
        EXPECT_EQ(relay.refusal(), c.refusal);
        EXPECT_EQ(relay.noteIsError(), !c.on);
        if (c.on) {
            EXPECT_TRUE(rig.live());
        }
    }
}

// Tells quitting apart from switching off: both stop the engine, but quitting leaves the switch
// and its saved value on.
TEST(StreamFeedRelayTest, QuittingTurnsTheRelayOffButKeepsTheSwitchForTheNextLaunch) {
    Rig rig;
    rig.signIn();
    auto& relay = rig.make();
    relay.setPhonesOn(true);
    ASSERT_TRUE(rig.live());
    rig.quit();
    // The engine's turn-off need not be finished when quit returns, so it is waited for.
    EXPECT_TRUE(rig.until([&] { return !relay.engine().enabled(); }));
    EXPECT_TRUE(relay.phonesOn());
    EXPECT_EQ(rig.savedSwitch(), true);

    // Starts from the settings file alone; the switch is not set again.
    auto& next = rig.make();
    EXPECT_TRUE(next.phonesOn());
    EXPECT_TRUE(rig.live()) << "on again at the next launch";
}

// The tap keeps the event callback of each socket, so the test can call an old one just as a late
// frame would. The count of 7 serves as a marker: were it let through, the phase would read
// live(7).
TEST(StreamFeedRelayTest, FramesOfAReplacedOrClosedSocketNeverReachTheEngine) {
    Rig rig;
    rig.signIn();
    auto& relay = rig.make();
    relay.setPhonesOn(true);
    ASSERT_TRUE(rig.live());
    ASSERT_EQ(rig.tap->callbacks.size(), 1u);
    const auto viewers = StreamFeedRelaySocketEvent::text(R"({"version":1,"type":"ack","viewers":7})");
    auto first = rig.tap->callbacks[0];

    // A newer attempt: the link reset closes the socket and connects again.
    relay.resetLink();
    // Both conditions are needed: the phase may still be live from the first socket before the
    // second callback exists, and the second callback exists before its socket is live.
    ASSERT_TRUE(rig.until(
        [&] { return rig.tap->callbacks.size() == 2 && relay.phase().kind == StreamFeedRelayPhase::Kind::live; }));
    first(viewers);
    rig.executor.runUntilIdle();
    // Live without a count, so the 7 has left no trace.
    EXPECT_EQ(relay.phase(), StreamFeedRelayPhase::live(std::nullopt)) << "the replaced socket's count was dropped";

    rig.tap->callbacks[1](StreamFeedRelaySocketEvent::text(R"({"version":1,"type":"ack","viewers":2})"));
    EXPECT_TRUE(rig.until([&] { return relay.phase() == StreamFeedRelayPhase::live(2); })) << "the current socket's";

    // A closed one: switched off, its frames go nowhere.
    auto second = rig.tap->callbacks[1];
    relay.setPhonesOn(false);
    // Moves the clock past the longest wait of the turn-off. The loop below then runs until the
    // phase is off and the draining is over, as one may come before the other.
    rig.executor.advance(Seconds(StreamFeedRelayEngine::kDisableWait));
    ASSERT_TRUE(rig.until([&] { return relay.phase() == StreamFeedRelayPhase::off() && !relay.isDraining(); }));
    second(viewers);
    rig.executor.runUntilIdle();
    // An empty queue shows that the frame was dropped before it became an event, not taken in and
    // then ignored.
    EXPECT_TRUE(relay.events().empty());
    EXPECT_EQ(relay.phase(), StreamFeedRelayPhase::off());
}

TEST(StreamFeedRelayTest, ASocketThatOpensAfterTheSwitchOffIsClosedWithFeedDisabled) {
    Rig rig;
    rig.signIn();
    // The script runs on the double's threads and may outlive the test's locals.
    auto closed = std::make_shared<std::promise<std::optional<std::pair<int, std::string>>>>();
    auto once = std::make_shared<std::once_flag>();
    // Reads until the other side closes, and only then asks for the code and reason it gave.
    rig.service.publishWith([closed, once](ServiceDouble::PublishSocket& s) {
        while (s.receive()) {}
        // A promise takes a value once and throws at a second, so a further connection running
        // this script must not set it again.
        std::call_once(*once, [&] { closed->set_value(s.closedBy()); });
    });
    auto& relay = rig.make();
    // Set before the switch goes on, because it has to run while the socket is being opened.
    rig.tap->whileOpening = [&] { relay.setPhonesOn(false); };
    relay.setPhonesOn(true);
    auto end = closed->get_future();
    // Polls without waiting, so that `until` can keep the executor turning. Blocking on the future
    // here could hold up the very work that closes the socket.
    ASSERT_TRUE(rig.until([&] { return end.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // 1000 is WebSocket's code for a normal closure.
    EXPECT_EQ(end.get(), std::make_optional(std::make_pair(1000, std::string("feed disabled"))));
    rig.executor.runUntilIdle();
    EXPECT_TRUE(rig.service.published().empty()) << "the engine never heard of the open";
    EXPECT_FALSE(relay.engine().enabled());
}

TEST(StreamFeedRelayTest, ALinkReplyAfterTheSwitchOffIsDropped) {
    Rig rig;
    rig.signIn();
    auto& relay = rig.make();
    // Switches off in the middle of the link request, so the reply arrives when it is no longer
    // wanted.
    rig.tap->whilePosting = [&] { relay.setPhonesOn(false); };
    relay.setPhonesOn(true);
    rig.executor.runUntilIdle();
    EXPECT_EQ(relay.publicURL(), std::nullopt);
    EXPECT_EQ(rig.service.socketsOpened(), 0);
    // The one request shows that the post did go out. The missing address and socket are therefore
    // due to the dropped reply, not to a turn-on that never began.
    EXPECT_EQ(rig.service.requestCount(), 1u);
    EXPECT_FALSE(relay.engine().enabled());
}

TEST(StreamFeedRelayTest, TenChangesDuringALinkPostWaitAsOneSnapshotTheNewestInThePlaceOfTheFirst) {
    Rig rig;
    rig.signIn();
    rig.content.running = true;
    auto& relay = rig.make();
    std::vector<Event> waiting;
    // Runs while the engine is busy with the post, so what is raised here has to wait. The reset
    // is raised before the ten pictures, yet the snapshot stands ahead of it: each new picture
    // replaces the one already waiting and keeps its place. Ten refreshes and a reset thus leave
    // two events.
    rig.tap->whilePosting = [&] {
        relay.resetLink();
        for (int n = 1; n <= 10; ++n) {
            rig.content.add("line " + std::to_string(n));
            relay.mirror()->refresh();
        }
        // Copied inside the hook, because the queue is worked off once the post is done.
        waiting.assign(relay.events().begin(), relay.events().end());
    };
    relay.setPhonesOn(true);
    ASSERT_TRUE(rig.until([&] { return !waiting.empty(); }));
    ASSERT_EQ(waiting.size(), 2u);
    const auto* snapshot = std::get_if<Event::Snapshot>(&waiting[0].value);
    ASSERT_TRUE(snapshot) << "in the place of the first";
    EXPECT_EQ(snapshot->picture.state.lines.size(), 10u) << "the newest";
    EXPECT_EQ(waiting[1], Event::reset());
    ASSERT_TRUE(rig.live());
    ASSERT_TRUE(rig.until([&] { return !stateFrames(rig.service).empty(); }));
    // The first state frame already has all ten lines, so none of the smaller pictures was sent
    // before it.
    EXPECT_EQ(stateFrames(rig.service).front()["state"]["lines"].size(), 10u);
}

TEST(StreamFeedRelayTest, APictureMirroredBeforeTheOpenIsSentAtTheOpen) {
    Rig rig;
    rig.signIn();
    rig.content.running = true;
    // The content does not change after this, so the frame received later must come from a picture
    // held until the socket opened.
    rig.content.add("In the beginning");
    auto& relay = rig.make();
    relay.setPhonesOn(true);
    ASSERT_TRUE(rig.live());
    ASSERT_TRUE(rig.until([&] { return !stateFrames(rig.service).empty(); }));
    const auto frames = stateFrames(rig.service);
    EXPECT_EQ(frames.front()["state"]["lines"], nlohmann::json::array({"In the beginning"}));
    EXPECT_EQ(relay.statusText(), "Live");
}

TEST(StreamFeedRelayTest, StatusTextsAndTheNoteWhileOn) {
    struct Case {
        StreamFeedRelayPhase phase;
        std::string text;
    };
    // The text is worked out from a phase alone, without a relay. No count and a count of 0
    // differ: "Live" against "Live, 0 phones"; 1 takes the singular.
    for (const Case& c :
         {Case{StreamFeedRelayPhase::off(), ""}, Case{StreamFeedRelayPhase::connecting(), "Connecting"},
          Case{StreamFeedRelayPhase::live(std::nullopt), "Live"}, Case{StreamFeedRelayPhase::live(0), "Live, 0 phones"},
          Case{StreamFeedRelayPhase::live(1), "Live, 1 phone"}, Case{StreamFeedRelayPhase::live(12), "Live, 12 phones"},
          Case{StreamFeedRelayPhase::notice("Connection lost. Reconnecting."), "Connection lost. Reconnecting."}})
        EXPECT_EQ(StreamFeedRelay::statusText(c.phase), c.text);

    Rig rig;
    rig.signIn();
    // The link reply is held back for 500 ms, so that the time between switching on and connecting
    // can be observed.
    rig.service.answer("POST v1/feed/link",
                       {200, {}, rig.service.linkReply(ServiceDouble::kFeedKey), std::chrono::milliseconds(500)});
    auto& relay = rig.make();
    relay.setPhonesOn(true);
    // Has to be read before `until` runs the executor, while the switch is already on and the
    // phase has not yet moved.
    EXPECT_EQ(relay.phase(), StreamFeedRelayPhase::off());
    EXPECT_EQ(relay.panelNote(), std::nullopt) << "on with the phase off: no note";
    ASSERT_TRUE(rig.until([&] { return relay.phase() == StreamFeedRelayPhase::connecting(); }));
    EXPECT_EQ(relay.panelNote(), "Connecting");
    EXPECT_FALSE(relay.noteIsError());
}

TEST(StreamFeedRelayTest, AResetPostsTheKeyAndShowsTheNewLink) {
    Rig rig;
    rig.signIn();
    auto& relay = rig.make();
    relay.setPhonesOn(true);
    ASSERT_TRUE(rig.live());
    // The public address is the phones page with the feed key put straight after it.
    EXPECT_EQ(relay.publicURL(), std::string(ServiceDouble::kPhonesPage) + ServiceDouble::kFeedKey);
    relay.resetLink();
    ASSERT_TRUE(rig.until(
        [&] { return relay.publicURL() == std::string(ServiceDouble::kPhonesPage) + ServiceDouble::kResetKey; }));
    std::vector<ServiceDouble::Request> resets;
    // The double also recorded the ordinary link requests, so only those to the reset path are
    // counted.
    for (const auto& request : rig.service.requests())
        if (request.path() == "v1/feed/reset") resets.push_back(request);
    ASSERT_EQ(resets.size(), 1u);
    // The body carries the key in force before the reset; the new one comes back from the service.
    EXPECT_EQ(resets[0].body, std::string(R"({"key":")") + ServiceDouble::kFeedKey + R"("})");
}

}  // namespace
}  // namespace cantavo

namespace cantavo {
namespace {

using namespace cantavo::testing;

// Real time on a run loop, as the double runs: the mirror's pictures reach the double as state
// frames, which it acknowledges, telling three phones at every frame (heartbeats included, so the
// connection is never silent); deleting the token turns the switch off at the next access check.
TEST(StreamFeedRelayLiveTest, CarriesTheLinesToTheServiceAndStopsWhenTheTokenGoes) {
    ServiceDouble service;
    ASSERT_EQ(service.failure(), "");
    service.publishWith([](ServiceDouble::PublishSocket& s) {
        // Receive gives no value once the socket has ended, which ends the script.
        while (auto text = s.receive()) {
            // The last argument makes a bad text give a discarded value instead of throwing on the
            // double's thread; not being an object, it is skipped.
            const auto frame = nlohmann::json::parse(*text, nullptr, false);
            if (!frame.is_object()) continue;
            // A state frame is acknowledged with its own session and sequence echoed. The count of
            // three follows in a separate message, for other kinds of frame too.
            if (frame.value("type", "") == "state") {
                s.sendText(nlohmann::json{{"version", 1},
                                          {"type", "ack"},
                                          {"sessionID", frame.value("sessionID", nlohmann::json())},
                                          {"sequence", frame.value("sequence", 0)}}
                               .dump());
            }
            s.sendText(R"({"version":1,"type":"ack","viewers":3})");
        }
    });
    RunLoopExecutor executor;
    TempFolder home;
    SessionLog log{home / "Logs"};
    auto keychain =
        std::make_shared<ApiKeychain>(home / "Cantavo" / "device-token", std::make_unique<NoKeyring>(), log);
    keychain->load(executor.date());
    keychain->save(kToken);
    ApiClient api;
    api.baseURL = service.base();
    api.session = std::make_shared<net::HttpClient>(net::HttpClient::Options{16 * 1024 * 1024, service.authorities()});
    api.tokens = ApiKeychain::tokenStore(keychain);
    api.machineID = "machine-1";
    api.appVersion = "1.0.54";
    auto defaults = Settings::inMemory();
    FakeContent content;
    content.running = true;
    FakeWorshipLook worship;

    // Declared after the client, content, look and executor it works with, so that it is destroyed
    // before them even if the test leaves early.
    std::unique_ptr<StreamFeedRelay> relay;
    std::optional<Instant> tokenGone;
    std::optional<Instant> switchedOff;
    bool sawLive3 = false;
    std::string liveText;
    int added = 0;
    StreamFeedRelayPhase lastPhase;
    std::optional<std::string> offNote;
    // Steers the test in two stages, looking every 50 ms. Once three phones are shown and all
    // three lines are added, it deletes the token and notes the time; once the switch has then
    // gone off, it notes that time and the note shown, and stops the loop.
    std::function<void()> poll = [&] {
        lastPhase = relay->phase();
        if (!sawLive3 && relay->phase() == StreamFeedRelayPhase::live(3) && added >= 3) {
            sawLive3 = true;
            liveText = relay->statusText();
            keychain->remove();
            tokenGone = executor.now();
        }
        // The token must have gone first, for the switch is also off at the first look, before it
        // has been turned on.
        if (tokenGone && !relay->phonesOn()) {
            switchedOff = executor.now();
            offNote = relay->panelNote();
            executor.stop();
            return;
        }
        executor.postAfter(Seconds(0.05), poll);
    };
    // Adds lines at about 0, 1 and 2 s. Adding alone announces nothing, so touch is what lets the
    // mirror notice each one.
    std::function<void()> addLine = [&] {
        content.add("line " + std::to_string(++added));
        content.touch();
        if (added < 3) executor.postAfter(Seconds(1), addLine);
    };
    // Runs as the loop's first work. The relay has to exist before `poll` is called, since `poll`
    // reads its phase straight away.
    executor.post([&] {
        StreamFeedRelay::Environment environment;
        environment.executor = &executor;
        environment.defaults = defaults.get();
        // The two functions ask the keychain anew at each check, which is how the deletion is
        // noticed while the relay runs.
        environment.access = StreamFeedRelay::liveAccess(
            api, true, [keychain] { return keychain->holdsToken(); }, [keychain] { return keychain->failure(); });
        environment.transport = std::make_shared<LiveStreamFeedTransport>(api, executor);
        environment.addresses = StreamFeedRelayAddresses{ServiceDouble::kPhonesPage, "127.0.0.1"};
        relay = std::make_unique<StreamFeedRelay>(std::move(environment));
        relay->attach(content, worship, *defaults);
        poll();
        relay->setPhonesOn(true);
        addLine();
    });
    // Ends a run in which an awaited state never comes; the checks on sawLive3 and switchedOff
    // then fail instead of the test hanging.
    executor.postAfter(Seconds(90), [&] { executor.stop(); });
    executor.run();
    // Ends the relay while the executor and the double still exist, and before the double's frames
    // are read.
    relay.reset();

    ASSERT_TRUE(sawLive3) << ::testing::PrintToString(lastPhase);
    EXPECT_EQ(liveText, "Live, 3 phones");
    ASSERT_TRUE(switchedOff);
    // The access is checked every 2 s while the relay runs; the bound allows for a loaded machine.
    EXPECT_LT(Seconds(*switchedOff - *tokenGone).count(), 5.0);
    EXPECT_EQ(offNote, kSignedOut);
    std::vector<std::string> lines;
    // Each frame carries the whole list, so lines repeat across frames; it is enough that the last
    // one added is found in one of them.
    for (const auto& frame : stateFrames(service))
        for (const auto& line : frame["state"]["lines"]) lines.push_back(line.get<std::string>());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "line 3"), lines.end());
}

}  // namespace
}  // namespace cantavo
