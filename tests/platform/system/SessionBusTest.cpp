// Where no session bus can be found, the program names one that no library opens, so that none of
// them starts a bus of its own; a bus that is there, named or at the user's runtime folder, is left
// as it is.
#include "platform/system/SessionBus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "support/TempFolder.h"

using namespace cantavo;
using cantavo::testing::TempFolder;

namespace {

// Sets (or, with none, unsets) an environment variable for the test's time.
class Variable {
public:
    Variable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~Variable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// A listening socket at `path`, as a bus daemon leaves one.
int listenAt(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(SessionBus, OnlyAComputerWithoutABusGetsTheAddressNoLibraryOpens) {
    TempFolder runtime;
    const int socket = listenAt((runtime / "bus").string());
    ASSERT_GE(socket, 0);
    TempFolder empty;
    TempFolder plainFile;
    cantavo::testing::writeFile(plainFile / "bus", "");

    struct Case {
        const char* name;
        std::optional<std::string> address;
        std::optional<std::string> runtimeFolder;
        std::optional<std::string> expected;
    };
    const std::string named = "unix:path=/run/user/1000/bus";
    const Case cases[] = {
        {"a bus named", named, empty.path().string(), named},
        {"the user's bus in the runtime folder", std::nullopt, runtime.path().string(), std::nullopt},
        {"an empty name and the user's bus", std::string(), runtime.path().string(), std::string()},
        {"no bus in the runtime folder", std::nullopt, empty.path().string(), sessionbus::kNoBusAddress},
        {"a file that is no socket", std::nullopt, plainFile.path().string(), sessionbus::kNoBusAddress},
        {"an empty name and no runtime folder", std::string(), std::nullopt, sessionbus::kNoBusAddress},
    };
    for (const Case& c : cases) {
        Variable address("DBUS_SESSION_BUS_ADDRESS", c.address);
        Variable folder("XDG_RUNTIME_DIR", c.runtimeFolder);
        sessionbus::refuseLaunching();
        EXPECT_EQ(variable("DBUS_SESSION_BUS_ADDRESS"), c.expected) << c.name;
    }
    ::close(socket);
}
