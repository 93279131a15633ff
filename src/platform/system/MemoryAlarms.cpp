/*
 * Tells a handler about memory shortage from one of two sources, served by one background thread.
 * start first tries a warning signal on the system bus; failing that, it arms kernel pressure
 * triggers, whose alarms are checked against earlier stall totals. The handler runs on the
 * background thread in both cases. The destructor wakes that thread through an eventfd and joins
 * it, so it waits for a running handler and must not itself be run from one.
 */
#include "platform/system/MemoryAlarms.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/system/DBusCalls.h"
#include "platform/system/MemoryFiles.h"

namespace cantavo {
namespace {

constexpr const char* kMonitorName = "org.freedesktop.LowMemoryMonitor";
constexpr const char* kMonitorPath = "/org/freedesktop/LowMemoryMonitor";

// A trigger's alarm: this much stall within a window of this length.
constexpr std::chrono::microseconds kStallThreshold{200'000};
// 200 ms in 2 s is a tenth of the time. The kernel lets an unprivileged user arm a trigger only
// with a window that is a multiple of two seconds, so another length can make armTrigger fail.
constexpr std::chrono::microseconds kStallWindow{2'000'000};
// How often the stall totals are read while no alarm comes, so an alarm has a reading a window old.
constexpr int kReadingIntervalMs = 1000;

struct SlotDeleter {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

// Asks the bus daemon, not the service, so the question does not start the service. A failed call
// counts as not owned, and the reply is read only after a successful one.
bool nameOwned(sd_bus* bus, const char* name) {
    dbus::CallError error;
    dbus::Reply reply;
    int owned = 0;
    return sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", &error.error, &reply.message, "s", name) >= 0 &&
           sd_bus_message_read(reply.message, "b", &owned) >= 0 && owned;
}

// Arms one trigger; -1 when this user may not (before Linux 6.4 only a privileged one may) or the
// kernel has no pressure accounting.
int armTrigger(const std::filesystem::path& file, const char* kind) {
    int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    std::string trigger = std::string(kind) + " " + std::to_string(kStallThreshold.count()) + " " +
                          std::to_string(kStallWindow.count());
    // Writes for example "some 200000 2000000", in microseconds, with its closing zero byte.
    if (::write(fd, trigger.c_str(), trigger.size() + 1) < 0) {
        ::close(fd);
        return -1;
    }
    // The trigger lives as long as this descriptor, so the caller must keep it open.
    return fd;
}

}  // namespace

// The thread works on this object through a raw pointer, so it must be joined before the object
// goes. The match is declared after the bus and is therefore released before it.
struct MemoryAlarms::Impl {
    Handler handler;
    Source source = Source::lowMemoryMonitor;
    dbus::Bus bus;
    std::unique_ptr<sd_bus_slot, SlotDeleter> match;
    std::filesystem::path pressureFile;
    int someTrigger = -1;
    int fullTrigger = -1;
    // Neither loop reads this counter back, so one write leaves it readable and a stop is not
    // lost, even if it comes before the poll.
    int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread thread;

    ~Impl() {
        for (int fd : {someTrigger, fullTrigger, stop})
            if (fd >= 0) ::close(fd);
    }

    static int onWarning(sd_bus_message* message, void* user, sd_bus_error*) {
        std::uint8_t value = 0;
        // An unreadable message is passed over with 0; a negative result would count as a failed
        // callback.
        if (sd_bus_message_read(message, "y", &value) < 0) return 0;
        if (auto level = levelOfWarning(value)) static_cast<Impl*>(user)->handler(*level);
        return 0;
    }

    bool listen(const std::optional<std::string>& address) {
        std::string problem;
        bus = dbus::connect(address, true, problem);
        // On failure a bus may stay open here; start closes it when it turns to the triggers.
        if (!bus || !nameOwned(bus.get(), kMonitorName)) return false;
        sd_bus_slot* slot = nullptr;
        // Matching the well-known name lets the bus drop the signal from any other sender.
        if (sd_bus_match_signal(bus.get(), &slot, kMonitorName, kMonitorPath, kMonitorName, "LowMemoryWarning",
                                &Impl::onWarning, this) < 0)
            return false;
        match.reset(slot);
        return true;
    }

    void runBus() {
        for (;;) {
            int r = sd_bus_process(bus.get(), nullptr);
            if (r < 0) return;
            // Works off what sd-bus has already queued before polling, since the socket would not
            // wake the poll for messages read from it earlier.
            if (r > 0) continue;
            int events = sd_bus_get_events(bus.get());
            if (events < 0) return;
            pollfd fds[2] = {{sd_bus_get_fd(bus.get()), static_cast<short>(events), 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
        }
    }

    std::optional<procfs::StallTotals> readTotals() const {
        char text[512];
        const long n = procfs::readInto(pressureFile.c_str(), text);
        if (n < 0) return std::nullopt;
        return procfs::stallTotals(std::string_view(text, static_cast<std::size_t>(n)));
    }

    // An alarm is passed on only when the stall totals bear it out (see StallHistory); where they
    // cannot be read, the trigger is taken at its word.
    void runTriggers() {
        using Kind = procfs::StallHistory::Kind;
        procfs::StallHistory history(kStallThreshold, kStallWindow);
        // A reading before the first wait gives an early alarm something to be compared with.
        if (auto totals = readTotals()) history.add(procfs::StallHistory::Clock::now(), *totals);
        for (;;) {
            std::vector<pollfd> fds{{stop, POLLIN, 0}, {someTrigger, POLLPRI, 0}};
            // The full trigger is optional and comes last, so index 2 exists only when it was
            // armed.
            if (fullTrigger >= 0) fds.push_back({fullTrigger, POLLPRI, 0});
            // A timeout is not an error: it falls through with no events set and just adds a
            // reading to the history.
            if (::poll(fds.data(), fds.size(), kReadingIntervalMs) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            // POLLERR: the pressure file went away; nothing more will come.
            for (std::size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents & POLLERR) return;
            const bool full = fds.size() > 2 && (fds[2].revents & POLLPRI);
            const bool some = (fds[1].revents & POLLPRI) != 0;
            const auto now = procfs::StallHistory::Clock::now();
            const auto totals = readTotals();
            auto bears = [&](Kind kind) { return !totals || history.stalled(kind, now, *totals); };
            // At most one call a round, the graver first. A full alarm that the full totals do not
            // bear out can still pass as a warning, because time in which all tasks stall also
            // counts as time in which some do.
            if (full && bears(Kind::full)) handler(Level::critical);
            else if ((some || full) && bears(Kind::some)) handler(Level::warning);
            // Added after the check, so that the alarm is judged against earlier readings and not
            // against this one.
            if (totals) history.add(now, *totals);
        }
    }
};

std::optional<MemoryAlarms::Level> MemoryAlarms::levelOfWarning(std::uint8_t value) {
    // 255 is critical, 50 to 254 a warning, and 49 or less gives no alarm.
    if (value >= 255) return Level::critical;
    if (value >= 50) return Level::warning;
    return std::nullopt;
}

std::unique_ptr<MemoryAlarms> MemoryAlarms::start(Handler handler, const Sources& sources) {
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    if (impl->stop < 0) return nullptr;
    // The Impl stays at the same heap address when its owning pointer is moved into the result, so
    // the thread may keep this pointer.
    Impl* raw = impl.get();
    if (impl->listen(sources.systemBus)) {
        impl->source = Source::lowMemoryMonitor;
        impl->thread = std::thread([raw] { raw->runBus(); });
    } else if (sources.pressure && (impl->someTrigger = armTrigger(*sources.pressure, "some")) >= 0) {
        impl->pressureFile = *sources.pressure;
        impl->fullTrigger = armTrigger(*sources.pressure, "full");
        impl->bus.reset();
        impl->source = Source::pressureTrigger;
        impl->thread = std::thread([raw] { raw->runTriggers(); });
    } else {
        return nullptr;
    }
    return std::unique_ptr<MemoryAlarms>(new MemoryAlarms(std::move(impl)));
}

MemoryAlarms::MemoryAlarms(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MemoryAlarms::~MemoryAlarms() {
    // An eventfd takes writes of eight bytes, hence the 64-bit type.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(impl_->stop, &one, sizeof(one));
    // Must come before impl_ is destroyed, which closes the descriptors the loop polls. If the
    // loop has already ended on an error, this returns at once.
    impl_->thread.join();
}

MemoryAlarms::Source MemoryAlarms::source() const { return impl_->source; }

}  // namespace cantavo
