/*
 * Holds off sleep through logind on the system bus and idle displays through a desktop service on
 * the session bus. SleepInhibitor::take tries both on one Impl, and a failure of either adds a
 * text to problems without stopping the other, so an object comes back even when nothing is held.
 * For the displays the portal is tried first and the screen saver after it. The session connection
 * stays open only while a display inhibitor is held on it, which holdsDisplays reads as the
 * answer. Destroying the object gives everything back.
 */
#include "platform/system/SleepInhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/system/DBusCalls.h"

namespace cantavo {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// Used in the calls below both as the bus name and as the interface name.
constexpr const char* kScreenSaverName = "org.freedesktop.ScreenSaver";
// The portal's flags: 4 = suspending, 8 = the session going idle (and with it the displays).
constexpr std::uint32_t kPortalFlags = 4 | 8;

using dbus::Bus;
using dbus::CallError;
using dbus::connect;
using dbus::Reply;

// A name is owned now, or can be started on demand.
bool nameAvailable(sd_bus* bus, const char* name) {
    CallError error;
    Reply reply;
    int owned = 0;
    // A failed call or an unreadable reply is treated like a name without an owner: the list of
    // startable names then decides.
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           &error.error, &reply.message, "s", name) >= 0 &&
        sd_bus_message_read(reply.message, "b", &owned) >= 0 && owned)
        return true;
    CallError listError;
    Reply list;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListActivatableNames", &listError.error, &list.message, "") < 0)
        return false;
    char** names = nullptr;
    if (sd_bus_message_read_strv(list.message, &names) < 0 || !names) return false;
    bool found = false;
    // The array and each string in it belong to the caller, so the loop goes on after a match to
    // free the rest.
    for (char** n = names; *n; ++n) {
        if (std::strcmp(*n, name) == 0) found = true;
        std::free(*n);
    }
    std::free(names);
    return found;
}

}  // namespace

struct SleepInhibitor::Impl {
    int logindFd = -1;                    // logind holds the inhibitor until this is closed
    Bus session;                          // the desktop's inhibitor belongs to this connection
    std::string portalRequest;            // the portal's request handle
    std::optional<std::uint32_t> cookie;  // the screen saver's cookie
    // The path that accepted Inhibit. Desktops differ in it, so UnInhibit has to go to the same
    // one.
    std::string screenSaverPath;
    // Holds at most one text from takeSleep and one from takeDisplays.
    std::vector<std::string> problems;

    void takeSleep(std::string_view who, std::string_view reason, const std::optional<std::string>& address) {
        std::string problem;
        // This connection may be local, since the inhibitor hangs on the descriptor logind returns
        // and not on the connection.
        Bus bus = connect(address, true, problem);
        if (!bus) {
            problems.push_back("logind: " + problem);
            return;
        }
        CallError error;
        Reply reply;
        // The views may lack a terminating zero, so they are copied into strings. These
        // temporaries live until the end of the full expression, which covers the call.
        int r = sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager", "Inhibit", &error.error, &reply.message, "ssss",
                                   "sleep:idle", std::string(who).c_str(), std::string(reason).c_str(), "block");
        int fd = -1;
        if (r >= 0) r = sd_bus_message_read(reply.message, "h", &fd);
        if (r < 0) {
            problems.push_back("logind: " + error.text(r));
            return;
        }
        // The message owns its descriptor; the inhibitor lives as long as our copy.
        logindFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (logindFd < 0) problems.push_back(std::string("logind: ") + std::strerror(errno));
    }

    bool takePortal(std::string_view reason, std::string& problem) {
        CallError error;
        Reply reply;
        sd_bus_message* call = nullptr;
        // Each step runs only while r is not negative, so the first failure is carried down to the
        // single check after the reply is read.
        int r = sd_bus_message_new_method_call(session.get(), &call, kPortalName, kPortalPath,
                                               "org.freedesktop.portal.Inhibit", "Inhibit");
        if (r >= 0) r = sd_bus_message_append(call, "su", "", kPortalFlags);
        if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
        // A dictionary entry with a variant takes three values here: the key, the type inside the
        // variant and the text itself.
        if (r >= 0) r = sd_bus_message_append(call, "{sv}", "reason", "s", std::string(reason).c_str());
        if (r >= 0) r = sd_bus_message_close_container(call);
        // A timeout of 0 selects the library's default and does not mean returning at once.
        if (r >= 0) r = sd_bus_call(session.get(), call, 0, &error.error, &reply.message);
        // Released on success and failure alike, ahead of the check that may return. A null
        // message, left when creating it failed, is accepted.
        sd_bus_message_unref(call);
        const char* handle = nullptr;
        if (r >= 0) r = sd_bus_message_read(reply.message, "o", &handle);
        if (r < 0) {
            problem = "the portal: " + error.text(r);
            return false;
        }
        // The handle points into the reply message, so it is copied while the reply is still in
        // scope.
        portalRequest = handle;
        return true;
    }

    bool takeScreenSaver(std::string_view who, std::string_view reason, std::string& problem) {
        // Desktops differ in the object they serve it on.
        for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
            CallError error;
            Reply reply;
            int r = sd_bus_call_method(session.get(), kScreenSaverName, path, kScreenSaverName, "Inhibit", &error.error,
                                       &reply.message, "ss", std::string(who).c_str(), std::string(reason).c_str());
            std::uint32_t value = 0;
            if (r >= 0) r = sd_bus_message_read(reply.message, "u", &value);
            if (r >= 0) {
                cookie = value;
                screenSaverPath = path;
                return true;
            }
            // Overwritten on each failed pass, so after both paths fail the text is that of the
            // second.
            problem = "the screen saver: " + error.text(r);
        }
        return false;
    }

    void takeDisplays(std::string_view who, std::string_view reason, const std::optional<std::string>& address) {
        std::string problem;
        session = connect(address, false, problem);
        if (!session) {
            problems.push_back("the desktop: " + problem);
            return;
        }
        std::string portalProblem;
        // The name is looked up before the call, and success returns with the session still open
        // and portalRequest set. The screen saver is then not tried, so at most one of the two is
        // held.
        if (nameAvailable(session.get(), kPortalName) && takePortal(reason, portalProblem)) return;
        if (nameAvailable(session.get(), kScreenSaverName) && takeScreenSaver(who, reason, problem)) return;
        if (problem.empty()) problem = "no idle inhibitor on the session bus";
        // If the portal fails with X and no screen saver is available, the entry reads "the
        // desktop: the portal: X; no idle inhibitor on the session bus".
        problems.push_back("the desktop: " + (portalProblem.empty() ? problem : portalProblem + "; " + problem));
        // Nothing is held on the connection at this point. Dropping it makes holdsDisplays false
        // and lets the destructor skip the release calls.
        session.reset();
    }

    // The body runs before the members are destroyed, so the session is still open for the release
    // call. The descriptor is closed ahead of the early return, as the sleep inhibitor may be held
    // without a session. Results of the release calls are ignored, since nobody is left to tell.
    ~Impl() {
        if (logindFd >= 0) ::close(logindFd);
        if (!session) return;
        if (!portalRequest.empty()) {
            CallError error;
            sd_bus_call_method(session.get(), kPortalName, portalRequest.c_str(), "org.freedesktop.portal.Request",
                               "Close", &error.error, nullptr, "");
        } else if (cookie) {
            CallError error;
            sd_bus_call_method(session.get(), kScreenSaverName, screenSaverPath.c_str(), kScreenSaverName, "UnInhibit",
                               &error.error, nullptr, "u", *cookie);
        }
    }
};

SleepInhibitor::SleepInhibitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete: the unique_ptr needs the whole type to delete it.
SleepInhibitor::~SleepInhibitor() = default;

std::unique_ptr<SleepInhibitor> SleepInhibitor::take(std::string_view who, std::string_view reason,
                                                     const Buses& buses) {
    auto impl = std::make_unique<Impl>();
    impl->takeSleep(who, reason, buses.system);
    impl->takeDisplays(who, reason, buses.session);
    return std::unique_ptr<SleepInhibitor>(new SleepInhibitor(std::move(impl)));
}

bool SleepInhibitor::holdsSleep() const { return impl_->logindFd >= 0; }
bool SleepInhibitor::holdsDisplays() const { return static_cast<bool>(impl_->session); }
const std::vector<std::string>& SleepInhibitor::problems() const { return impl_->problems; }

}  // namespace cantavo
