#pragma once
// The local feed server: a small HTTP/1.1 server for browsers on this network (typically a
// streaming computer's browser source) that serves, under a secret path key, the page, a stream of
// server-sent events carrying every new picture, and the picture as JSON. It takes private
// network peers only, bounds its connections and streams, coalesces rapid changes, pings every
// stream, drops browsers that stop reading and throttles its log lines.
//
// All its work runs on a queue of its own (one network thread): start() and update() only hand
// over to it; stop() waits for it and joins the thread. Status reports arrive on the main executor.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "display/StreamFeedStatus.h"
#include "feed/ProjectorFeedState.h"
#include "log/DiagnosticLog.h"

namespace cantavo {

class MainExecutor;

// The intervals of the local feed server, in seconds; tests shorten them.
struct StreamFeedTiming {
    double requestDeadline = 5;  // from accept to a whole request head
    double coalesce = 0.05;      // updates within this make one event
    double stall = 10;           // one write not done by then drops the browser
    double logInterval = 60;     // throttled log lines
    double viewersInterval = 5;  // the browser count line
};

class StreamFeed {
public:
    using Timing = StreamFeedTiming;

    static constexpr std::size_t kMaxConnections = 32;
    static constexpr std::size_t kMaxEventStreams = 8;
    // Connections of one peer address still to send their request.
    static constexpr std::size_t kMaxAwaitingPerPeer = 8;
    static constexpr std::size_t kMaxPending = 262'144;
    static constexpr const char* kPing = ": ping\n\n";

    using Status = StreamFeedStatus;
    using OnStatus = std::function<void(const Status&)>;

    StreamFeed(MainExecutor& main, std::uint16_t port, std::string key, std::string page, double pingInterval,
               DiagnosticLog log, Timing timing = {});
    ~StreamFeed();
    StreamFeed(const StreamFeed&) = delete;
    StreamFeed& operator=(const StreamFeed&) = delete;

    void start();
    // Shuts the server down and waits; reports `off` to a status callback still set.
    void stop();
    // From any thread.
    void update(const ProjectorFeedState& state);
    void setOnStatus(OnStatus onStatus);

    // The port listened on once the listener is ready; 0 before. From any thread.
    std::uint16_t boundPort() const;

    struct Core;

private:
    MainExecutor& main_;
    std::shared_ptr<Core> core_;
    bool stopped_ = false;
};

}  // namespace cantavo
