/*
 * Listens for the kernel's routing messages on a thread and turns them into callbacks. One netlink
 * socket receives change notices, which serve only as a wake-up; a second one requests the full
 * lists of links and routes, from which the answer is worked out. The thread sleeps in poll until
 * a notice or the stop event comes, drains the notices, then reports. Either the new answer goes
 * to the handler if it differs from the last, or a plain change callback is called each time.
 */
#include "platform/net/NetworkWatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "platform/net/RouteTable.h"

namespace cantavo::net {
namespace {

// Sole owner of a file descriptor, closed on destruction; -1 stands for none.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        // The old descriptor passes to `other`, whose destructor closes it.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Opens a netlink socket subscribed to the given groups of notices; with 0 it gets none and serves
// for requests. The result is invalid when a step fails.
Descriptor routeSocket(std::uint32_t groups) {
    Descriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd.valid()) return fd;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) return Descriptor();
    return fd;
}

// Receives one datagram; only the kernel's (port 0) count. The size, 0 for a datagram to ignore,
// or -errno.
ssize_t receiveFromKernel(int fd, std::array<std::uint8_t, 65536>& buffer, int flags) {
    sockaddr_nl from{};
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    ssize_t n = ::recvmsg(fd, &message, flags);
    if (n < 0) return -errno;
    // A datagram cut to fit the buffer would end in a partial message, so it is ignored.
    if (message.msg_flags & MSG_TRUNC) return 0;
    if (from.nl_pid != 0) return 0;
    return n;
}

// Dumps one kind of object (links or routes) into `table`; false when the dump failed.
bool dump(int fd, std::uint16_t type, std::uint32_t sequence, RouteTable& table,
          std::array<std::uint8_t, 65536>& buffer) {
    struct {
        nlmsghdr header;
        rtmsg body;  // as long as ifinfomsg's leading family byte needs, and what a route dump reads
    } request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtm_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0)
        return false;
    // A dump may take several datagrams. The loop ends when the table reports that no more are to
    // come, or when receiving fails.
    for (;;) {
        ssize_t n = receiveFromKernel(fd, buffer, 0);
        if (n == -EINTR || n == 0) continue;
        if (n < 0) return false;
        if (!table.absorb(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)))) return true;
    }
}

}  // namespace

struct NetworkWatch::Impl {
    Handler handler;
    Descriptor events;
    // Separate from `events`, so that change notices do not mix with the answers to a dump.
    Descriptor requests;
    Descriptor stop{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::uint32_t sequence = 0;
    // Empty until the first successful read, so the first answer always counts as a change.
    std::optional<bool> last;
    std::function<void()> anyChange;  // instead of `handler`
    std::thread thread;
    std::array<std::uint8_t, 65536> buffer{};

    // Builds the answer from a fresh table. If either dump fails there is no answer, rather than
    // one drawn from half the state.
    std::optional<bool> read() {
        RouteTable table;
        if (!dump(requests.get(), RTM_GETLINK, ++sequence, table, buffer)) return std::nullopt;
        if (!dump(requests.get(), RTM_GETROUTE, ++sequence, table, buffer)) return std::nullopt;
        return table.satisfied();
    }

    void tell() {
        if (anyChange) {
            anyChange();
            return;
        }
        auto now = read();
        // A failed read leaves `last` as it was: satisfied, failed, satisfied calls the handler
        // once.
        if (!now || now == last) return;
        last = now;
        handler(*now);
    }

    void run() {
        // The sockets are already subscribed here, so a change during this first read waits in
        // `events` and wakes the poll below.
        tell();
        for (;;) {
            pollfd fds[2] = {{events.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            // Drain what arrived (an overrun, ENOBUFS, only means some changes were missed: the
            // whole state is read again anyway).
            for (;;) {
                // Reading without blocking until nothing is left turns a burst of notices into a
                // single report.
                ssize_t n = receiveFromKernel(events.get(), buffer, MSG_DONTWAIT);
                if (n == -EAGAIN || n == -EWOULDBLOCK) break;
                if (n < 0 && n != -ENOBUFS && n != -EINTR) return;
            }
            tell();
        }
    }
};

std::unique_ptr<NetworkWatch> NetworkWatch::start(Handler handler) {
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    return begin(std::move(impl));
}

std::unique_ptr<NetworkWatch> NetworkWatch::watchChanges(std::function<void()> changed) {
    auto impl = std::make_unique<Impl>();
    impl->anyChange = std::move(changed);
    return begin(std::move(impl));
}

std::unique_ptr<NetworkWatch> NetworkWatch::begin(std::unique_ptr<Impl> impl) {
    impl->events =
        routeSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
    impl->requests = routeSocket(0);
    // Checked before the thread starts, so on failure there is nothing to join.
    if (!impl->events.valid() || !impl->requests.valid() || !impl->stop.valid()) return nullptr;
    // The pointer stays good when ownership moves into the watch, since the Impl itself does not
    // move.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<NetworkWatch>(new NetworkWatch(std::move(impl)));
}

NetworkWatch::NetworkWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Wakes the thread and waits for it, including a callback still running, so the watch must not be
// destroyed from its own callback. The event stays readable until read, so a stop sent during a
// callback is seen at the next poll.
NetworkWatch::~NetworkWatch() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(impl_->stop.get(), &one, sizeof(one));
    impl_->thread.join();
}

}  // namespace cantavo::net
