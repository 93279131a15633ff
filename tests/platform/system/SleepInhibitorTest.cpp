// Holding off sleep on private buses: logind's inhibitor (python3-dbusmock's logind template) is
// listed while held and gone once released; the desktop's screen saver is asked to inhibit and to
// stop; with no bus, nothing is claimed and the reasons are told.
#include "platform/system/SleepInhibitor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/Process.h"
#include "support/PrivateBuses.h"

using namespace cantavo;
using namespace cantavo::testing;
using Kind = PrivateBuses::Kind;

namespace {

// Gives logind's list as printed text, in which the tests look for quoted values such as the
// reason.
std::string inhibitors(PrivateBuses& buses) {
    return buses
        .send(Kind::system, "org.freedesktop.login1", "/org/freedesktop/login1",
              "org.freedesktop.login1.Manager.ListInhibitors")
        .output;
}

// Starts an empty mock object, then gives it its two methods through the mock's own AddMethod.
// False as soon as one step fails, with the later ones not tried.
bool mockScreenSaver(PrivateBuses& buses) {
    if (!buses.mock(Kind::session, "org.freedesktop.ScreenSaver",
                    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"}))
        return false;
    // Adds one method to the mock: in and out are D-Bus signatures, and code is the Python the
    // mock runs when the method is called.
    auto add = [&](const std::string& name, const std::string& in, const std::string& out, const std::string& code) {
        return buses
                   .send(Kind::session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                         "org.freedesktop.DBus.Mock.AddMethod",
                         {"string:", "string:" + name, "string:" + in, "string:" + out, "string:" + code})
                   .exitCode == 0;
    };
    // Inhibit takes two strings, the application and the reason, and returns the cookie 7.
    // UnInhibit takes that number back, so "UnInhibit 7" in the call log proves that the cookie
    // was kept and returned.
    return add("Inhibit", "ss", "u", "ret = 7") && add("UnInhibit", "u", "", "");
}

}  // namespace

// Follows one hold from take to reset on both buses. While it lasts, logind must list it and the
// screen saver must have been asked; after it, the first must be gone from the list and the second
// told to stop.
TEST(SleepInhibitor, HoldsLogindsInhibitorAndTheScreenSaverUntilItGoes) {
    PrivateBuses buses;
    ASSERT_TRUE(buses.mock(Kind::system, "org.freedesktop.login1", {"--template", "logind"})) << buses.failure();
    ASSERT_TRUE(mockScreenSaver(buses)) << buses.failure();
    SleepInhibitor::Buses addresses{buses.address(Kind::system), buses.address(Kind::session)};

    auto hold = SleepInhibitor::take("Cantavo", "Cantavo is captioning", addresses);
    EXPECT_TRUE(hold->holdsSleep());
    EXPECT_TRUE(hold->holdsDisplays());
    EXPECT_TRUE(hold->problems().empty());
    const std::string listed = inhibitors(buses);
    // One inhibitor covers both sleep and idle. Its mode must be "block", as logind's other mode,
    // "delay", only puts sleep off for a short time.
    EXPECT_NE(listed.find("\"sleep:idle\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"Cantavo is captioning\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"block\""), std::string::npos) << listed;
    EXPECT_NE(buses.calls("org.freedesktop.ScreenSaver").find("Inhibit \"Cantavo\" \"Cantavo is captioning\""),
              std::string::npos)
        << buses.calls("org.freedesktop.ScreenSaver");

    // Destroying the object is what releases both holds; no separate call is needed.
    hold.reset();
    // logind ends an inhibitor when its file descriptor is closed, which it notices a little
    // later, so this is polled. The UnInhibit call below is expected in the log as soon as reset
    // has returned.
    EXPECT_TRUE(waitFor([&] { return inhibitors(buses).find("sleep:idle") == std::string::npos; }, 30))
        << inhibitors(buses);
    EXPECT_NE(buses.calls("org.freedesktop.ScreenSaver").find("UnInhibit 7"), std::string::npos)
        << buses.calls("org.freedesktop.ScreenSaver");
}

// The portal has no cookie: Inhibit returns the path of a request object, and calling Close on
// that object ends the hold. The mock therefore needs both the method and an object at the path it
// returns, set up before take is called.
TEST(SleepInhibitor, ADesktopPortalIsAskedToInhibitIdleAndSuspendAndItsRequestIsClosed) {
    PrivateBuses buses;
    const std::string portal = "org.freedesktop.portal.Desktop";
    const std::string request = "/org/freedesktop/portal/desktop/request/1_1/cantavo";
    ASSERT_TRUE(buses.mock(Kind::session, portal,
                           {portal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit"}))
        << buses.failure();
    // gdbus reads its arguments as GVariant text, which can write the dictionary and the list of
    // tuples that AddObject needs.
    auto gdbus = [&](const std::string& path, const std::string& method, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"gdbus",    "call", "--address",     buses.address(Kind::session),
                                      "--dest",   portal, "--object-path", path,
                                      "--method", method};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProcess(argv);
    };
    // The signature stands for a string, the flags as an unsigned number and a dictionary of
    // options; the answer is an object path, here the request made in the next step.
    auto added = gdbus("/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Mock.AddMethod",
                       {"", "Inhibit", "sua{sv}", "o", "ret = '" + request + "'"});
    ASSERT_EQ(added.exitCode, 0) << added.errorText;
    // Without an object at this path Close would reach nothing and would not appear in the call
    // log.
    added = gdbus("/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Mock.AddObject",
                  {request, "org.freedesktop.portal.Request", "{}", "[('Close', '', '', '')]"});
    ASSERT_EQ(added.exitCode, 0) << added.errorText;

    // The session bus has no screen saver, so holding the displays can only come from the portal.
    // The system bus has no logind, which is why holdsSleep is not checked here.
    auto hold = SleepInhibitor::take("Cantavo", "Cantavo is captioning",
                                     {buses.address(Kind::system), buses.address(Kind::session)});
    EXPECT_TRUE(hold->holdsDisplays());
    // The flags: 4 (suspending) + 8 (idle), and the reason.
    const std::string asked = buses.calls(portal);
    EXPECT_NE(asked.find("Inhibit \"\" 12 {\"reason\": \"Cantavo is captioning\"}"), std::string::npos) << asked;
    hold.reset();
    EXPECT_NE(buses.calls(portal).find(" Close\n"), std::string::npos) << buses.calls(portal);
}

// The two holds do not depend on each other. With logind present and a session bus that offers
// neither portal nor screen saver, sleep is still held, and the missing half leaves one entry in
// problems.
TEST(SleepInhibitor, WithoutADesktopServiceOnlyTheComputerIsKeptAwake) {
    PrivateBuses buses;
    ASSERT_TRUE(buses.mock(Kind::system, "org.freedesktop.login1", {"--template", "logind"})) << buses.failure();
    auto hold = SleepInhibitor::take("Cantavo", "Cantavo is captioning",
                                     {buses.address(Kind::system), buses.address(Kind::session)});
    EXPECT_TRUE(hold->holdsSleep());
    EXPECT_FALSE(hold->holdsDisplays());
    // Has to stop the test on a wrong count, since the next line reads the first entry.
    ASSERT_EQ(hold->problems().size(), 1u);
    EXPECT_EQ(hold->problems()[0], "the desktop: no idle inhibitor on the session bus");
}

// The child's side of the next test; skipped when this program runs as the tests.
TEST(SleepInhibitorChild, HoldsThenEndsWithoutLettingGo) {
    // The parent test sets this variable to the path of the file to write, so in an ordinary run,
    // where it is not set, the test is skipped and never reaches the endless pause.
    const char* ready = std::getenv("CANTAVO_HOLD_READY");
    if (!ready) GTEST_SKIP() << "runs only as the child of a sleep-inhibitor test";
    // No addresses are passed, so the buses are found through the environment that the parent gave
    // this process.
    auto hold = SleepInhibitor::take("Cantavo", "Cantavo is captioning");
    ASSERT_TRUE(hold->holdsSleep());
    // Written only once the hold is confirmed, because the parent looks for the inhibitor as soon
    // as the file appears.
    writeFile(ready, "");
    // Ends as a crash would: nothing is released by the program.
    ::pause();
}

// Needs a second process, since the point is a holder that dies without running its destructor.
// The child takes the hold and reports it through a file, the parent sees it listed and kills the
// child, and the inhibitor must then disappear by itself.
TEST(SleepInhibitor, AProcessThatEndsLeavesNoInhibitorBehind) {
    PrivateBuses buses;
    ASSERT_TRUE(buses.mock(Kind::system, "org.freedesktop.login1", {"--template", "logind"})) << buses.failure();
    TempFolder folder;
    std::error_code error;
    auto environment = buses.environment();
    environment.push_back("CANTAVO_HOLD_READY=" + (folder / "ready").string());
    // Runs this same test program again, with a filter that picks only the child's side.
    Child child(spawnChild(
        {std::filesystem::read_symlink("/proc/self/exe", error).string(), "--gtest_filter=SleepInhibitorChild.*"},
        environment, folder / "child.log"));
    ASSERT_GT(child.pid(), 0);
    // Also ends when the child dies, so a child that failed early does not cost the full 60
    // seconds. The wait succeeds in both cases; the check for the listed inhibitor after it tells
    // them apart.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(folder / "ready") || !child.alive(); }, 60))
        << readFile(folder / "child.log");
    ASSERT_NE(inhibitors(buses).find("sleep:idle"), std::string::npos) << readFile(folder / "child.log");
    // SIGKILL cannot be caught, so no code of the child can let go. The kernel closes its
    // descriptors, and that is what ends the inhibitor.
    child.end(SIGKILL);
    EXPECT_TRUE(waitFor([&] { return inhibitors(buses).find("sleep:idle") == std::string::npos; }, 30))
        << inhibitors(buses);
}

// take still returns an object when both buses are out of reach, so callers can ask it what it
// holds and why not.
TEST(SleepInhibitor, WithoutBusesNothingIsClaimed) {
    TempFolder folder;
    // The folder is new and nothing creates a socket in it, so no connection can succeed.
    const std::string nowhere = "unix:path=" + (folder / "no-bus").string();
    auto hold = SleepInhibitor::take("Cantavo", "Cantavo is captioning", {nowhere, nowhere});
    EXPECT_FALSE(hold->holdsSleep());
    EXPECT_FALSE(hold->holdsDisplays());
    ASSERT_EQ(hold->problems().size(), 2u);
    // rfind with position 0 tests for a prefix. What follows the bracket is the reason for the
    // failed connection and is left open; the order is fixed, logind first and the desktop second.
    EXPECT_EQ(hold->problems()[0].rfind("logind: no system bus (", 0), 0u) << hold->problems()[0];
    EXPECT_EQ(hold->problems()[1].rfind("the desktop: no session bus (", 0), 0u) << hold->problems()[1];
}
