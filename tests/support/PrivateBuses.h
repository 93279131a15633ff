#pragma once
// A private D-Bus system bus and session bus for a test, each a dbus-daemon of its own on a socket
// in a temporary folder, with services mocked by python3-dbusmock (its templates, or an object
// whose methods the test adds). Every process is ended when the object goes.
//
// When something cannot start, failure() says why: a test asserts on it, so a missing package
// fails loudly instead of skipping.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Process.h"
#include "support/Child.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

class PrivateBuses {
public:
    enum class Kind { system, session };

    // The address of a bus, "unix:path=..."; the bus starts on first use.
    std::string address(Kind kind) {
        auto& bus = kind == Kind::system ? system_ : session_;
        if (bus.pid() <= 0 && failure_.empty()) start(kind, bus);
        return "unix:path=" + socket(kind).string();
    }

    // Runs `python3 -m dbusmock` on the bus with these arguments, its calls logged to `log`
    // (lines "<time> <method> <arguments>"), and waits until it owns `name`.
    bool mock(Kind kind, const std::string& name, const std::vector<std::string>& arguments) {
        const std::string bus = address(kind);
        if (!failure_.empty()) return false;
        std::vector<std::string> argv{
            "/usr/bin/python3",    "-m", "dbusmock", kind == Kind::system ? "--system" : "--session", "-l",
            callLog(name).string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        mocks_.emplace_back(spawnChild(argv, environment(), folder_ / (name + ".out")));
        if (mocks_.back().pid() <= 0) return fail("could not start python3 -m dbusmock");
        bool up = waitFor([&] { return !mocks_.back().alive() || owned(kind, name); }, 60);
        if (!up || !mocks_.back().alive())
            return fail("the mock of " + name + " did not start: " + readFile(folder_ / (name + ".out")));
        return true;
    }

    // Calls a method with dbus-send ("string:x", "uint32:1" ...); the printed reply.
    ProcessResult send(Kind kind, const std::string& destination, const std::string& path,
                       const std::string& interfaceAndMethod, const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> argv{"dbus-send", "--bus=" + address(kind), "--print-reply", "--dest=" + destination,
                                      path,        interfaceAndMethod};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProcess(argv);
    }

    // What the mock of `name` logged of the calls it was sent.
    std::string calls(const std::string& name) const { return readFile(callLog(name)); }

    // The environment of a child on these buses.
    std::vector<std::string> environment() {
        return environmentWith({"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + socket(Kind::system).string(),
                                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket(Kind::session).string()});
    }

    const std::string& failure() const { return failure_; }

private:
    std::filesystem::path socket(Kind kind) const { return folder_ / (kind == Kind::system ? "system" : "session"); }
    std::filesystem::path callLog(const std::string& name) const { return folder_ / (name + ".calls"); }

    bool fail(std::string why) {
        if (failure_.empty()) failure_ = std::move(why);
        return false;
    }

    bool owned(Kind kind, const std::string& name) {
        try {
            auto reply = send(kind, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner", {"string:" + name});
            return reply.output.find("boolean true") != std::string::npos;
        } catch (const ProcessError&) {
            return false;
        }
    }

    void start(Kind kind, Child& bus) {
        const auto config = folder_ / (kind == Kind::system ? "system.conf" : "session.conf");
        // Anyone may own any name and send anything: the buses serve this test alone. No service
        // folders, so nothing of this machine is ever started on them.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n  <type>"
                              << (kind == Kind::system ? "system" : "session")
                              << "</type>\n  <listen>unix:path=" << socket(kind).string()
                              << "</listen>\n  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n  </policy>\n</busconfig>\n";
        bus = Child(spawnChild({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile"},
                               environmentWith({}), folder_ / (config.stem().string() + ".log")));
        if (bus.pid() <= 0) {
            fail("could not start dbus-daemon (is the dbus-daemon package installed?)");
            return;
        }
        if (!waitFor([&] { return std::filesystem::exists(socket(kind)) || !bus.alive(); }, 30) || !bus.alive())
            fail("dbus-daemon did not start: " + readFile(folder_ / (config.stem().string() + ".log")));
    }

    TempFolder folderHolder_;
    std::filesystem::path folder_ = folderHolder_.path();
    std::string failure_;
    Child system_;
    Child session_;
    std::vector<Child> mocks_;
};

}  // namespace cantavo::testing
