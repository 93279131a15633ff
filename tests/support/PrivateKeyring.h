#pragma once
// A keyring of a test's own: GNOME Keyring's Secret Service, unlocked with a password of the
// test's, on a private session bus, with its files in a temporary home. While the object lives,
// this process's session bus is that bus (so libsecret reaches that keyring); the bus it had
// before comes back when the object goes, and every process is ended.
//
// When something cannot start, failure() says why: a test asserts on it.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/Process.h"
#include "support/Child.h"
#include "support/PrivateBuses.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

class PrivateKeyring {
public:
    PrivateKeyring() {
        const std::string bus = buses_.address(PrivateBuses::Kind::session);
        if (!buses_.failure().empty()) {
            failure_ = buses_.failure();
            return;
        }
        writeFile(folder_.path() / "password", "keyring password of the test");
        const auto home = folder_.path() / "home";
        std::filesystem::create_directories(home);
        auto env = buses_.environment();
        for (const std::string& entry : {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                         "XDG_CONFIG_HOME=" + (home / "config").string(),
                                         "XDG_CACHE_HOME=" + (home / "cache").string(),
                                         "XDG_RUNTIME_DIR=" + home.string()})
            env.push_back(entry);
        env_ = env;
        ChildStart start{folder_.path() / "keyring.out"};
        start.in = folder_.path() / "password";
        daemon_ = Child(spawnChild({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
                                   start));
        if (daemon_.pid() <= 0) {
            failure_ = "could not start gnome-keyring-daemon (is the gnome-keyring package installed?)";
            return;
        }
        const bool up = waitFor(
            [&] {
                if (!daemon_.alive()) return true;
                auto reply = buses_.send(PrivateBuses::Kind::session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.NameHasOwner", {"string:org.freedesktop.secrets"});
                return reply.output.find("boolean true") != std::string::npos;
            },
            60);
        if (!up || !daemon_.alive()) {
            failure_ = "gnome-keyring-daemon did not start: " + readFile(folder_ / "keyring.out");
            return;
        }
        if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previousBus_ = before;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    }
    ~PrivateKeyring() {
        if (previousBus_) setenv("DBUS_SESSION_BUS_ADDRESS", previousBus_->c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    const std::string& failure() const { return failure_; }

    // secret-tool on this keyring: stores a password item, and looks one up (none when absent).
    bool store(const std::string& service, const std::string& account, const std::string& secret) {
        return secretTool({"store", "--label=Cantavo", "service", service, "account", account}, secret).exitCode == 0;
    }
    std::optional<std::string> lookup(const std::string& service, const std::string& account) {
        auto result = secretTool({"lookup", "service", service, "account", account}, "");
        if (result.exitCode != 0) return std::nullopt;
        return result.output;
    }

    // How many items of that service and account the keyring holds: secret-tool lists each under
    // a line "[/org/freedesktop/secrets/collection/...]".
    int count(const std::string& service, const std::string& account) {
        const auto result = secretTool({"search", "--all", "service", service, "account", account}, "");
        int items = 0;
        for (const std::string& text : {result.output, result.errorText}) {
            std::size_t line = 0;
            while (line < text.size()) {
                if (text.compare(line, 2, "[/") == 0) ++items;
                const std::size_t end = text.find('\n', line);
                if (end == std::string::npos) break;
                line = end + 1;
            }
        }
        return items;
    }

private:
    // secret-tool with the keyring's environment: run through env(1), which sets it and
    // starts the tool without a shell.
    ProcessResult secretTool(const std::vector<std::string>& arguments, const std::string& input) {
        std::vector<std::string> argv{"env", "-i"};
        argv.insert(argv.end(), env_.begin(), env_.end());
        argv.push_back("secret-tool");
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProcess(argv, input);
    }

    TempFolder folder_;
    PrivateBuses buses_;
    std::vector<std::string> env_;
    Child daemon_;
    std::string failure_;
    std::optional<std::string> previousBus_;
};

}  // namespace cantavo::testing
