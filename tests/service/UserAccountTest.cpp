// The e-mail sign-in on a manual executor against the HTTPS double of the service.
#include "service/UserAccount.h"

#include <gtest/gtest.h>

#include "ServiceRig.h"
#include "core/Settings.h"
#include "log/SessionLog.h"
#include "service/ConnectivityMonitor.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using nlohmann::json;
using testing::bodyOf;
using testing::ServiceDouble;
using testing::ServiceRig;
using Phase = UserAccount::Phase;
using Prompt = AccountSignIn::Prompt;

// The application's watch of the network as the sign-in sees it: online unless the test says,
// and offline while requests fail for the network's sake.
class WatchedNetwork final : public ConnectivityMonitor {
public:
    bool networkConnected() const override { return connected; }
    bool requestsFailing() const override { return failing; }
    void addOnlineAction(std::function<void()> action) override { actions.push_back(std::move(action)); }
    // Counts every failure it is told of but returns true, and goes offline, only for a NetError
    // that is a network failure. Rethrowing is the way to learn the type behind the pointer, so
    // the error must not be null.
    bool reportFailure(const std::exception_ptr& error) override {
        ++failuresTold;
        try {
            std::rethrow_exception(error);
        } catch (const net::NetError& e) {
            if (!e.isNetworkFailure()) return false;
        } catch (...) {
            return false;
        }
        setFailing(true);
        return true;
    }
    // Each success is counted, but observers hear of it only when it ends a run of failing
    // requests.
    void reportSuccess() override {
        ++successesTold;
        if (failing) setFailing(false);
    }
    Connection observe(std::function<void()> changed) override { return changedSignal.connect(std::move(changed)); }

    // online() is read before and after the change, because the actions run only on the step from
    // offline to online; setting true twice runs none. Observers are told first, and even when the
    // value stays the same.
    void setConnected(bool value) {
        const bool was = online();
        connected = value;
        changedSignal.emit();
        if (!was && online())
            for (auto& a : actions) a();
    }
    // The same rule as setConnected, for the other cause of being offline.
    void setFailing(bool value) {
        const bool was = online();
        failing = value;
        changedSignal.emit();
        if (!was && online())
            for (auto& a : actions) a();
    }

    // Public so that a test can also set it directly, which changes what online() sees without a
    // signal or an action.
    bool connected = true;
    bool failing = false;
    int failuresTold = 0;
    int successesTold = 0;
    // Nothing is removed from this list, so an action added for an earlier account of the same
    // test stays when make builds another.
    std::vector<std::function<void()>> actions;
    Signal<> changedSignal;
};

// The service's answer to a finished sign-in: the token ends up in the token store, the account in
// the identity.
const std::string kBoth = R"({"token":"device-7","account":{"id":"acc-1","email":"pastor@example.org"}})";

// The account gets plain pointers to the executor, settings, log and network of this fixture, so
// these must outlive it. That is why account is the last member, and why TearDown drops it before
// anything else goes.
class UserAccountTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // working double.
    void SetUp() override { ASSERT_EQ(rig.service.failure(), ""); }
    void TearDown() override {
        account.reset();
        // Lets tasks still under way end while the log, network and service they may use exist.
        rig.executor.runUntilIdle();
    }

    // Replaces the fixture's account, while settings, network and counters carry over. The default
    // client has no token, as before a first sign-in. The fixture's pointer is shared with the
    // return value, so a test that wants the account gone must not keep the latter.
    std::shared_ptr<UserAccount> make(std::optional<ApiClient> api = std::nullopt) {
        UserAccount::Environment environment;
        environment.executor = &rig.executor;
        environment.defaults = defaults.get();
        environment.connectivity = &network;
        environment.log = &log;
        environment.tellChoices = [this] { ++told; };
        environment.sendHeldLaunchEvent = [this] { ++launchEvents; };
        environment.bringToFront = [this] { ++raised; };
        account = UserAccount::make(api ? *api : rig.client(), std::move(environment));
        return account;
    }

    // The handle is dropped, so an error leaving the task would not show here; tests read the
    // result from the account's phase and error. The clock does not move, so no poll comes due.
    void run(Task<void> task) {
        spawn(rig.executor, std::move(task));
        rig.executor.runUntilIdle();
    }
    // Sends the address and has the service answer the start with this sign-in.
    void startSignIn(int expiresIn = 600) {
        // The answer must be in place before sendEmail makes its request.
        rig.service.answer("POST v1/auth/start",
                           {200, {}, R"({"signInID":"s-42","expiresIn":)" + std::to_string(expiresIn) + "}"});
        run(account->sendEmail("pastor@example.org"));
        ASSERT_EQ(account->phase(), Phase::waiting("s-42", "pastor@example.org"));
    }
    std::vector<ServiceDouble::Request> requestsTo(const std::string& path) {
        std::vector<ServiceDouble::Request> out;
        for (const auto& r : rig.service.requests())
            if (r.path() == path) out.push_back(r);
        return out;
    }
    std::vector<std::string> signedInLines() {
        std::vector<std::string> lines;
        // A held line starts with a part in brackets, so the text begins two characters after the
        // first "] ". The rfind from position 0 is a test for the beginning of the text.
        for (const auto& line : log.heldLines()) {
            const auto text = line.substr(line.find("] ") + 2);
            if (text.rfind("Signed in as", 0) == 0) lines.push_back(text);
        }
        return lines;
    }

    ServiceRig rig;
    testing::TempFolder folder;
    // Held by pointer so that a test can let go of the settings and open the file again. It
    // follows folder because its path is built from it.
    std::unique_ptr<Settings> defaults = Settings::openFile(folder / "settings.json");
    SessionLog log{folder / "Logs"};
    WatchedNetwork network;
    int told = 0;
    int launchEvents = 0;
    int raised = 0;
    std::shared_ptr<UserAccount> account;
};

TEST_F(UserAccountTest, WhichPromptIsDue) {
    struct Case {
        bool configured;
        bool identity;
        bool running;
        bool switching;
        bool online;
        bool continuedOffline;
        Prompt prompt;
    };
    // The rows give an order of precedence. A running session rules out any prompt; then switching
    // asks for the sheet, even offline or without a service. After that a stored identity or a
    // missing service means none. What is left gets the sheet when online, and offline the notice,
    // until the user has chosen to continue.
    const std::vector<Case> cases{
        {true, false, false, false, true, false, Prompt::sheet},
        {true, false, false, false, false, false, Prompt::offlineNotice},
        {true, false, false, false, false, true, Prompt::none},
        {true, false, true, false, true, false, Prompt::none},   // never during a session
        {true, true, false, false, true, false, Prompt::none},   // signed in
        {true, true, false, true, true, false, Prompt::sheet},   // switching
        {true, true, true, true, true, false, Prompt::none},     // switching, but a session runs
        {true, false, false, true, false, false, Prompt::sheet}, // switching while offline
        {false, false, false, false, true, false, Prompt::none}, // no service in this build
        {false, false, false, true, true, false, Prompt::sheet},
    };
    for (const auto& c : cases) {
        // The stored identity has to be in place before make builds the account that is to find
        // it. The else branch clears what an earlier row left in the shared settings.
        if (c.identity) AccountSignIn::save({"acc-1", "e@x", Date{}}, *defaults);
        else defaults->remove(AccountSignIn::kSettingsKey);
        make(c.configured ? rig.client() : rig.unconfigured());
        network.connected = c.online;
        account->setSwitching(c.switching);
        account->setContinuedOffline(c.continuedOffline);
        EXPECT_EQ(account->prompt(c.running), c.prompt)
            << c.configured << c.identity << c.running << c.switching << c.online << c.continuedOffline;
    }
}

TEST_F(UserAccountTest, AFailingRequestCountsAsOfflineAndComingBackOnlineAsksAgain) {
    make();
    EXPECT_EQ(account->prompt(false), Prompt::sheet);
    network.setFailing(true);  // the path is up, but requests fail for the network's sake
    EXPECT_EQ(account->prompt(false), Prompt::offlineNotice);
    account->setContinuedOffline(true);
    EXPECT_EQ(account->prompt(false), Prompt::none);
    // Coming back online runs the action the account registered with the network, which takes back
    // the choice to continue offline; the sheet is then due again.
    network.setFailing(false);
    EXPECT_FALSE(account->continuedOffline());
    EXPECT_EQ(account->prompt(false), Prompt::sheet);
}

TEST_F(UserAccountTest, TheAddressIsSentWithoutTheBlanksAroundIt) {
    make();
    rig.service.answer("POST v1/auth/start", {200, {}, R"({"signInID":"s-42","expiresIn":600})"});
    // Besides the space and the tab, the ideographic space U+3000 and the no-break space U+00A0
    // are trimmed from the ends.
    run(account->sendEmail(" \t\u3000pastor@example.org\u00a0 "));
    EXPECT_EQ(account->phase(), Phase::waiting("s-42", "pastor@example.org"));
    EXPECT_EQ(account->error(), std::nullopt);
    // Needed before the second send, which would be refused while a sign-in is waiting.
    account->cancel();
    // Line breaks are not blanks.
    run(account->sendEmail("pastor@example.org\n"));
    const auto starts = requestsTo("v1/auth/start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(bodyOf(starts[0])["email"], "pastor@example.org");
    // The line break stays in the address and goes to the service as typed.
    EXPECT_EQ(bodyOf(starts[1])["email"], "pastor@example.org\n");
}

TEST_F(UserAccountTest, AnAddressWithoutAnAtOrASecondSendChangesOnlyTheMessage) {
    make();
    // Without an "@" the address is turned down before any request, so the phase stays idle.
    run(account->sendEmail("pastor.example.org"));
    EXPECT_EQ(account->error(), "Enter your email address.");
    EXPECT_EQ(account->phase(), Phase::idle());
    startSignIn();
    // A good address, but a sign-in is already waiting: the same message appears, and the waiting
    // sign-in keeps its ID and address. The single start request at the end is the one from
    // startSignIn.
    run(account->sendEmail("other@example.org"));
    EXPECT_EQ(account->error(), "Enter your email address.");
    EXPECT_EQ(account->phase(), Phase::waiting("s-42", "pastor@example.org"));
    EXPECT_EQ(requestsTo("v1/auth/start").size(), 1u);
}

TEST_F(UserAccountTest, AFailedStartShowsItsTextAndTellsTheNetworkWatch) {
    make();
    rig.service.answer("POST v1/auth/start", {500, {}, R"({"error":"mail is down"})"});
    run(account->sendEmail("pastor@example.org"));
    EXPECT_EQ(account->phase(), Phase::idle());
    EXPECT_EQ(account->error(), "The Cantavo server answered 500: mail is down");
    // The watch is told of the 500 as well, and decides by the type of the error that it does not
    // mean offline.
    EXPECT_EQ(network.failuresTold, 1);
    EXPECT_FALSE(network.requestsFailing());  // an answer of the service is no network failure

    ApiClient unreachable = rig.client();
    unreachable.baseURL = "https://127.0.0.1:1/";
    make(unreachable);
    run(account->sendEmail("pastor@example.org"));
    EXPECT_EQ(account->phase(), Phase::idle());
    EXPECT_NE(account->error().value_or("").find("The request failed"), std::string::npos);
    EXPECT_TRUE(network.requestsFailing());
    // The network still counts as connected; the failed request alone makes the account offline,
    // so the notice takes the place of the sheet.
    EXPECT_EQ(account->prompt(false), Prompt::offlineNotice);
}

TEST_F(UserAccountTest, TheLinkIsPolledForEveryThreeSecondsUntilTheSignInExpires) {
    make();
    // With an expiry of 10 s, polls come at 3, 6 and 9 s, and the one due at 12 s is never made.
    startSignIn(10);
    using S = Seconds;
    rig.executor.advance(S(2.9));
    EXPECT_EQ(requestsTo("v1/auth/finish").size(), 0u);
    rig.executor.advance(S(0.1));
    EXPECT_EQ(requestsTo("v1/auth/finish").size(), 1u);
    rig.service.answer("POST v1/auth/finish", {500, {}, "down"});  // a failed poll is not shown
    rig.executor.advance(S(3));
    rig.executor.advance(S(3));
    rig.executor.advance(S(30));
    const auto polls = requestsTo("v1/auth/finish");
    ASSERT_EQ(polls.size(), 3u);  // at 3, 6 and 9 s; the sign-in expired at 10 s
    // A poll sends only the sign-in's ID; a request with a typed code adds "code" to it.
    for (const auto& p : polls) EXPECT_EQ(bodyOf(p), (json{{"signInID", "s-42"}}));
    // The expiry ends the polling, not the sign-in: the phase stays waiting, so a code can still
    // be entered.
    EXPECT_EQ(account->phase(), Phase::waiting("s-42", "pastor@example.org"));
    EXPECT_EQ(account->error(), std::nullopt);
    // Failed polls are kept from the network watch as well as from the user.
    EXPECT_EQ(network.failuresTold, 0);
    // The code can still be typed; the service's answer decides.
    rig.service.answer("POST v1/auth/finish", {200, {}, kBoth});
    run(account->submitCode("123456"));
    EXPECT_TRUE(account->identity());
}

TEST_F(UserAccountTest, TheOpenedLinkCompletesTheSignIn) {
    make();
    account->setSwitching(true);
    startSignIn();
    // The answers are used in order: 202 at 3 s means the link is not opened yet, so polling goes
    // on, and 200 at 6 s completes the sign-in.
    rig.service.answer("POST v1/auth/finish", {202, {}, "{}"});
    rig.service.answer("POST v1/auth/finish", {200, {}, kBoth});
    rig.executor.advance(Seconds(6));
    ASSERT_TRUE(account->identity());
    EXPECT_EQ(account->identity()->accountID, "acc-1");
    EXPECT_EQ(account->identity()->email, "pastor@example.org");
    // The clock has not moved since the poll at 6 s, so the date read here is that of the
    // completion.
    const Date completed = rig.executor.date();
    EXPECT_EQ(account->identity()->signedIn, completed);
    EXPECT_EQ(account->phase(), Phase::idle());
    EXPECT_EQ(account->error(), std::nullopt);
    EXPECT_FALSE(account->switching());
    // The client was given a copy of the rig's token store, and a token saved through that copy
    // shows up in the rig's.
    EXPECT_EQ(rig.tokens.load(), "device-7");
    EXPECT_EQ(signedInLines(), (std::vector<std::string>{"Signed in as pastor@example.org (acc-1)"}));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(launchEvents, 1);
    EXPECT_EQ(raised, 1);
    // Of the three answered requests, the start and two polls, just one is told to the watch as a
    // success.
    EXPECT_EQ(network.successesTold, 1);
    rig.executor.advance(Seconds(30));
    EXPECT_EQ(requestsTo("v1/auth/finish").size(), 2u);  // no poll after completion

    // A later launch reads the identity the settings file holds, to the second.
    defaults.reset();
    auto reopened = Settings::openFile(folder / "settings.json");
    const auto stored = AccountSignIn::load(*reopened);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accountID, "acc-1");
    // The account in memory keeps the full date, but the stored text has whole seconds, hence the
    // floor.
    EXPECT_EQ(stored->signedIn, std::chrono::floor<std::chrono::seconds>(completed));
}

TEST_F(UserAccountTest, ACodeIsItsSixNumberCharacters) {
    struct Case {
        std::string typed;
        std::optional<std::string> sent;
    };
    // All characters that are not numbers are dropped, and exactly six must remain. Digits of
    // other scripts count and are sent as ASCII ones. Five or seven digits are refused, not padded
    // or cut.
    const std::vector<Case> cases{
        {"123456", "123456"},
        {"12 34 56", "123456"},
        {"123-456", "123456"},
        {" 1 2 3 4 5 6 ", "123456"},
        {"\uff11\uff12\uff13\uff14\uff15\uff16", "123456"},  // full-width digits
        {"\u0661\u0662\u0663\u0664\u0665\u0666", "123456"},  // Arabic-Indic digits
        {"12345", std::nullopt},
        {"1234567", std::nullopt},
        {"abcdef", std::nullopt},
        {"", std::nullopt},
    };
    make();
    startSignIn();
    // A standing 202 keeps the sign-in waiting, so all the cases can run against the same one.
    rig.service.answerWith("POST v1/auth/finish", [](const ServiceDouble::Request&) {
        return ServiceDouble::Reply{202, {}, "{}"};
    });
    for (const auto& c : cases) {
        // Requests pile up over the cases, so each case compares with the count before it. The
        // clock stands still here, so no poll can add to it.
        const std::size_t before = requestsTo("v1/auth/finish").size();
        run(account->submitCode(c.typed));
        const auto finishes = requestsTo("v1/auth/finish");
        if (c.sent) {
            ASSERT_EQ(finishes.size(), before + 1) << c.typed;
            EXPECT_EQ(bodyOf(finishes.back()), (json{{"signInID", "s-42"}, {"code", *c.sent}})) << c.typed;
            EXPECT_EQ(account->error(), std::nullopt) << c.typed;
        } else {
            EXPECT_EQ(finishes.size(), before) << c.typed;
            // A refused code costs no request and leaves the sign-in waiting for another try.
            EXPECT_EQ(account->error(), "The code has 6 digits.") << c.typed;
        }
        EXPECT_EQ(account->phase(), Phase::waiting("s-42", "pastor@example.org")) << c.typed;
    }
}

TEST_F(UserAccountTest, AWrongCodeSaysSoAndOtherFailuresTheirText) {
    make();
    startSignIn();
    rig.service.answer("POST v1/auth/finish", {401, {}, R"({"error":"wrong code"})"});
    run(account->submitCode("000000"));
    EXPECT_EQ(account->error(), "That code is not right. Check the latest email.");
    // A 401 to a code is the user's typing error, with a message of its own, and is not told to
    // the network watch; the 503 below is shown as it came and is told.
    EXPECT_EQ(network.failuresTold, 0);
    rig.service.answer("POST v1/auth/finish", {503, {}, ""});
    run(account->submitCode("000000"));
    EXPECT_EQ(account->error(), "The Cantavo server answered 503: ");
    EXPECT_EQ(network.failuresTold, 1);
    EXPECT_EQ(account->phase(), Phase::waiting("s-42", "pastor@example.org"));
    // A message stays until the next operation clears or replaces it.
    rig.service.answer("POST v1/auth/finish", {202, {}, "{}"});
    run(account->submitCode("111111"));
    // A 202 to a code is neither an error nor a completion: it clears the old message and changes
    // nothing else.
    EXPECT_EQ(account->error(), std::nullopt);
}

TEST_F(UserAccountTest, ACodeOutsideAWaitingSignInDoesNothing) {
    make();
    // The phase is idle, so even a well-formed code is ignored, without a message.
    run(account->submitCode("123456"));
    EXPECT_EQ(account->error(), std::nullopt);
    // While the mail is being asked for.
    rig.service.answer("POST v1/auth/start", {200, {}, R"({"signInID":"s-42","expiresIn":600})",
                                              std::chrono::milliseconds(300)});
    auto sending = spawn(rig.executor, account->sendEmail("pastor@example.org"));
    // Runs only what is ready and leaves the delayed answer outstanding, so the phase can be seen
    // between request and answer. runUntilIdle would carry the sign-in on to waiting.
    rig.executor.runReady();
    EXPECT_EQ(account->phase(), Phase::sending());
    run(account->submitCode("123456"));
    EXPECT_EQ(account->error(), std::nullopt);
    rig.executor.runUntilIdle();
    EXPECT_EQ(requestsTo("v1/auth/finish").size(), 0u);
}

TEST_F(UserAccountTest, ACodeAndThePollSucceedingTogetherCompleteOnce) {
    make();
    startSignIn();
    // Both answers succeed, late enough that both requests are out at once, and the poll's first.
    rig.service.answerWith("POST v1/auth/finish", [](const ServiceDouble::Request& request) {
        // Only the request from submitCode has a "code" field. It is answered after 700 ms and the
        // poll after 100 ms, so the poll completes the sign-in while the code is still being
        // checked.
        const bool code = bodyOf(request).contains("code");
        return ServiceDouble::Reply{200, {}, kBoth, std::chrono::milliseconds(code ? 700 : 100)};
    });
    // One second short of the first poll at 3 s, so the step of 1 s below brings it due.
    rig.executor.advance(Seconds(2));
    spawn(rig.executor, account->submitCode("123456"));
    rig.executor.runReady();
    rig.executor.advanceWhileHeld(Seconds(1));  // the poll's time comes while the code is checked
    // The start, the code and the poll make three. Waiting for them makes sure that both finishes
    // are out before either answer is handled.
    ASSERT_TRUE(rig.service.waitForRequests(3));
    rig.executor.runUntilIdle();
    // Both requests were answered with success, yet there is one log line and one call of each
    // callback: the later answer finds the sign-in already over and must not complete it again.
    EXPECT_EQ(requestsTo("v1/auth/finish").size(), 2u);
    EXPECT_EQ(signedInLines().size(), 1u);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(launchEvents, 1);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(account->phase(), Phase::idle());
}

TEST_F(UserAccountTest, CancelEndsTheSignInAndItsPoll) {
    make();
    account->setSwitching(true);
    startSignIn();
    account->cancel();
    EXPECT_EQ(account->phase(), Phase::idle());
    // Cancelling a sign-in also gives up the switch of accounts it was meant for.
    EXPECT_FALSE(account->switching());
    rig.executor.advance(Seconds(30));
    EXPECT_EQ(requestsTo("v1/auth/finish").size(), 0u);

    // A start answered after a cancel is let go: no waiting, no poll.
    rig.service.answer("POST v1/auth/start", {200, {}, R"({"signInID":"s-43","expiresIn":600})",
                                              std::chrono::milliseconds(300)});
    spawn(rig.executor, account->sendEmail("pastor@example.org"));
    rig.executor.runReady();
    // The first request was the start from startSignIn, the second is this one. Once it has
    // arrived, the cancel falls between the request and its answer.
    ASSERT_TRUE(rig.service.waitForRequests(2));
    account->cancel();
    rig.executor.runUntilIdle();
    // The late answer carries a valid sign-in ID, but the account must see that this start was
    // cancelled and not go on to waiting.
    EXPECT_EQ(account->phase(), Phase::idle());
    rig.executor.advance(Seconds(30));
    EXPECT_EQ(requestsTo("v1/auth/finish").size(), 0u);
}

TEST_F(UserAccountTest, APollOfAnAccountThatIsGoneMakesNoCall) {
    make();
    startSignIn();
    // The fixture holds the last reference, so the account is destroyed here. The pending poll
    // must not keep it alive, nor use it when its time comes.
    account.reset();
    rig.executor.advance(Seconds(30));
    EXPECT_EQ(requestsTo("v1/auth/finish").size(), 0u);
}

TEST_F(UserAccountTest, FieldsTellOnlyTheirChanges) {
    make();
    int changes = 0;
    Connection watch = account->changed.connect([&changes] { ++changes; });
    account->setSwitching(true);
    // Setting the same value again is no change, and continuedOffline is already false, so the
    // three calls make one signal.
    account->setSwitching(true);
    account->setContinuedOffline(false);
    EXPECT_EQ(changes, 1);
    network.setConnected(false);
    // The account passes the network's signal on as a change of its own, since its prompt depends
    // on being online.
    EXPECT_EQ(changes, 2);
}

TEST(AccountSignIn, TheIdentityIsStoredAsJsonBytes) {
    // The extra 650 ms show that storing cuts the date to whole seconds: the text says 09:00:00Z
    // and decoding gives the date without them.
    const AccountSignIn::Identity identity{"acc-1", "pastor@example.org",
                                           Date(std::chrono::seconds(1772355600)) + std::chrono::milliseconds(650)};
    const auto bytes = AccountSignIn::encode(identity);
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    // Parsed values are compared, so the order of the keys and the spacing do not matter.
    EXPECT_EQ(json::parse(text), json::parse(R"({"accountID":"acc-1","email":"pastor@example.org",
                                                 "signedIn":"2026-03-01T09:00:00Z"})"));
    const auto back = AccountSignIn::decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->signedIn, Date(std::chrono::seconds(1772355600)));
    // Decoding is all or nothing: a missing field, a date that cannot be read, a number where text
    // belongs or an array instead of an object gives no identity rather than a partial one.
    for (const char* unreadable : {"", "{}", R"({"accountID":"a","email":"e"})",
                                   R"({"accountID":"a","email":"e","signedIn":"yesterday"})",
                                   R"({"accountID":1,"email":"e","signedIn":"2026-03-01T09:00:00Z"})", "[1]"})
        EXPECT_EQ(AccountSignIn::decode(unreadable), std::nullopt) << unreadable;

    auto defaults = Settings::inMemory();
    AccountSignIn::save(identity, *defaults);
    EXPECT_TRUE(AccountSignIn::load(*defaults));
    // An ill-formed byte is stored as U+FFFD, so the stored identity still reads.
    AccountSignIn::save({"acc-1", "bad \xff", identity.signedIn}, *defaults);
    const auto stored = AccountSignIn::load(*defaults);
    ASSERT_TRUE(stored);
    // The byte 0xFF cannot occur in UTF-8. Its place is taken by the three bytes EF BF BD of
    // U+FFFD, and the rest of the address is kept.
    EXPECT_EQ(stored->email, "bad \xEF\xBF\xBD");
}

}  // namespace
}  // namespace cantavo
