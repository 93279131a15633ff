#pragma once
// The protocol brain of the phones relay, a plain value that does no input or output: it is handed
// one event at a time with the time on the relay's clock and answers the ordered effects its
// owner performs (requests, the socket, timers, the phase, the phones link, log lines); every
// result of that work comes back as a further event. It decides when to fetch the link, when to
// connect and reconnect after which delay, which pictures become state frames and when, which
// frame awaits its acknowledgement, how long the connection may stay silent, and which failures
// stop the relay and which are retried.
//
// At most one state frame goes out each 0.5 s and at most one awaits its acknowledgement;
// pictures that arrive meanwhile only replace the one waiting, so phones get the newest picture
// and never a backlog.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/Error.h"
#include "core/Time.h"
#include "core/Uuid.h"
#include "feed/ProjectorFeedState.h"
#include "feed/StreamFeedLink.h"
#include "feed/StreamFeedRelayEncoder.h"

namespace cantavo {

// A failed request, handshake or socket: the HTTP status or close code (0 when there is none) and
// the service's message or a fixed text of the relay.
class StreamFeedRelayFault : public Error {
public:
    // The note of every failure that is no refusal and has no text of the service's.
    static constexpr const char* kConnectionLost = "Connection lost. Reconnecting.";
    // The refusal of a 403 without a text of the service's.
    static constexpr const char* kNotAllowed = "This account may not send captions to phones.";

    StreamFeedRelayFault(int status, std::string message)
        : Error(message.empty() ? "The phones relay failed (" + std::to_string(status) + ")." : message),
          status_(status),
          message_(std::move(message)) {}
    int status() const { return status_; }
    const std::string& message() const { return message_; }
    bool operator==(const StreamFeedRelayFault& other) const {
        return status_ == other.status_ && message_ == other.message_;
    }

private:
    int status_;
    std::string message_;
};

// What the relay socket reports: one received text frame, or its close.
struct StreamFeedRelaySocketEvent {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Closed {
        int code = 0;
        std::string reason;
        bool operator==(const Closed&) const = default;
    };
    std::variant<Text, Closed> value;

    static StreamFeedRelaySocketEvent text(std::string t) { return {Text{std::move(t)}}; }
    static StreamFeedRelaySocketEvent closed(int code, std::string reason) {
        return {Closed{code, std::move(reason)}};
    }
    bool operator==(const StreamFeedRelaySocketEvent&) const = default;
};

// The relay's timers; each has at most one armed.
enum class StreamFeedRelayToken { coalesce, heartbeat, stall, reconnect, stable, disableWait, auth, tokenRetry };

// The relay's state as the operator sees it.
struct StreamFeedRelayPhase {
    enum class Kind { live, notice, off, connecting };
    Kind kind = Kind::off;
    std::optional<int> viewers;  // live: the phones watching as last reported
    std::string text;            // notice: why it is not connected or not sending

    static StreamFeedRelayPhase live(std::optional<int> viewers) { return {Kind::live, viewers, {}}; }
    static StreamFeedRelayPhase notice(std::string text) { return {Kind::notice, std::nullopt, std::move(text)}; }
    static StreamFeedRelayPhase off() { return {}; }
    static StreamFeedRelayPhase connecting() { return {Kind::connecting, std::nullopt, {}}; }
    bool operator==(const StreamFeedRelayPhase&) const = default;
};

// A link reply or a failure.
using StreamFeedLinkResult = std::variant<StreamFeedLink, StreamFeedRelayFault>;

// What the engine's owner performs, in order.
struct StreamFeedRelayEffect {
    struct PostReset {  // POST "v1/feed/reset" with the key; its reply comes back as resetResult
        std::string key;
        bool operator==(const PostReset&) const = default;
    };
    struct Send {  // one text frame on the socket; a failure comes back as sendFailed
        std::string text;
        bool operator==(const Send&) const = default;
    };
    struct Close {
        int code = 0;
        std::string reason;
        bool operator==(const Close&) const = default;
    };
    struct Schedule {  // arms the token's timer, replacing an armed one
        StreamFeedRelayToken token;
        Seconds after;
        bool operator==(const Schedule&) const = default;
    };
    struct Cancel {
        StreamFeedRelayToken token;
        bool operator==(const Cancel&) const = default;
    };
    struct Phase {
        StreamFeedRelayPhase phase;
        bool operator==(const Phase&) const = default;
    };
    struct Url {  // the phones link to show
        std::string url;
        bool operator==(const Url&) const = default;
    };
    struct Log {
        std::string line;
        bool operator==(const Log&) const = default;
    };
    struct Refuse {  // shown as the refusal; the phones switch goes off
        std::string text;
        bool operator==(const Refuse&) const = default;
    };
    struct PostLink {  // POST "v1/feed/link"; its reply comes back as link
        bool operator==(const PostLink&) const = default;
    };
    struct Connect {  // opens the socket at the link's publishURL; comes back as opened or connectFailed
        bool operator==(const Connect&) const = default;
    };
    std::variant<PostReset, Send, Close, Schedule, Cancel, Phase, Url, Log, Refuse, PostLink, Connect> value;

    static StreamFeedRelayEffect postReset(std::string key) { return {PostReset{std::move(key)}}; }
    static StreamFeedRelayEffect send(std::string text) { return {Send{std::move(text)}}; }
    static StreamFeedRelayEffect close(int code, std::string reason) { return {Close{code, std::move(reason)}}; }
    static StreamFeedRelayEffect schedule(StreamFeedRelayToken token, double seconds) {
        return {Schedule{token, Seconds(seconds)}};
    }
    static StreamFeedRelayEffect cancel(StreamFeedRelayToken token) { return {Cancel{token}}; }
    static StreamFeedRelayEffect phase(StreamFeedRelayPhase phase) { return {Phase{std::move(phase)}}; }
    static StreamFeedRelayEffect url(std::string url) { return {Url{std::move(url)}}; }
    static StreamFeedRelayEffect log(std::string line) { return {Log{std::move(line)}}; }
    static StreamFeedRelayEffect refuse(std::string text) { return {Refuse{std::move(text)}}; }
    static StreamFeedRelayEffect postLink() { return {PostLink{}}; }
    static StreamFeedRelayEffect connect() { return {Connect{}}; }
    bool operator==(const StreamFeedRelayEffect&) const = default;
};

class StreamFeedRelayEngine {
public:
    // The engine's input.
    struct Event {
        struct Snapshot {  // a new picture of the projector content
            StreamFeedRelayPicture picture;
            bool operator==(const Snapshot&) const = default;
        };
        struct ConnectFailed {  // opening the socket failed (or access was not ready)
            StreamFeedRelayFault fault;
            bool operator==(const ConnectFailed&) const = default;
        };
        struct Link {  // the reply of "v1/feed/link"
            StreamFeedLinkResult result;
            bool operator==(const Link&) const = default;
        };
        struct ResetResult {  // the reply of "v1/feed/reset"
            StreamFeedLinkResult result;
            bool operator==(const ResetResult&) const = default;
        };
        struct Socket {  // a frame or the close of the current socket
            StreamFeedRelaySocketEvent event;
            bool operator==(const Socket&) const = default;
        };
        struct Timer {
            StreamFeedRelayToken token;
            bool operator==(const Timer&) const = default;
        };
        struct TurnOn {
            bool operator==(const TurnOn&) const = default;
        };
        struct TurnOff {
            bool operator==(const TurnOff&) const = default;
        };
        struct Reset {  // the operator asked for a new phones link
            bool operator==(const Reset&) const = default;
        };
        struct Opened {
            bool operator==(const Opened&) const = default;
        };
        struct SendFailed {
            bool operator==(const SendFailed&) const = default;
        };
        std::variant<Snapshot, ConnectFailed, Link, ResetResult, Socket, Timer, TurnOn, TurnOff, Reset, Opened,
                     SendFailed>
            value;

        static Event snapshot(StreamFeedRelayPicture picture) { return {Snapshot{std::move(picture)}}; }
        static Event connectFailed(StreamFeedRelayFault fault) { return {ConnectFailed{std::move(fault)}}; }
        static Event link(StreamFeedLinkResult result) { return {Link{std::move(result)}}; }
        static Event resetResult(StreamFeedLinkResult result) { return {ResetResult{std::move(result)}}; }
        static Event socket(StreamFeedRelaySocketEvent event) { return {Socket{std::move(event)}}; }
        static Event timer(StreamFeedRelayToken token) { return {Timer{token}}; }
        static Event turnOn() { return {TurnOn{}}; }
        static Event turnOff() { return {TurnOff{}}; }
        static Event reset() { return {Reset{}}; }
        static Event opened() { return {Opened{}}; }
        static Event sendFailed() { return {SendFailed{}}; }
        bool operator==(const Event&) const = default;
    };

    // The state frame awaiting its acknowledgement.
    struct Flight {
        std::optional<std::string> session;  // lower-case id text
        std::int64_t sequence = 0;
        bool operator==(const Flight&) const = default;
    };

    using Effects = std::vector<StreamFeedRelayEffect>;

    static constexpr double kRate = 0.5;
    static constexpr double kHeartbeat = 15.0;
    static constexpr double kSilence = 30.0;
    static constexpr double kStall = 30.0;
    static constexpr double kStable = 30.0;
    static constexpr double kDisableWait = 2.0;
    static constexpr double kAuth = 2.0;
    static constexpr double kPublishingElsewhere = 30.0;

    explicit StreamFeedRelayEngine(std::function<Uuid()> makeSessionID);

    // The only operation that changes the engine. `now` is the relay clock in seconds.
    Effects handle(const Event& event, Seconds now);

    bool enabled() const { return enabled_; }
    const std::optional<StreamFeedLink>& link() const { return link_; }

    // The code phones and the service know the caption language by.
    static std::string languageCode(TargetLanguage language);

private:
    void note(const StreamFeedRelayPicture& picture, double now, Effects& out);
    void opened(double now, Effects& out);
    void inboundMessage(const StreamFeedRelayInbound& message, double now, Effects& out);
    void failed(const StreamFeedRelayFault& fault, double now, Effects& out);
    void remoteClose(int code, const std::string& reason, double now, Effects& out);
    void timer(StreamFeedRelayToken token, double now, Effects& out);
    void shutdown(double now, Effects& out);
    void refuse(const std::string& message, Effects& out);
    void beginReconnect(const std::string& note, std::optional<double> fixedDelay, Effects& out);
    void sendPending(double now, bool force, bool bypassRate, Effects& out);
    void closeSocket(int code, const std::string& reason, bool log, Effects& out);
    void cancelTimers(bool includeAuth, Effects& out);
    void fetchLinkAgain(Effects& out);
    std::string fingerprint(const StreamFeedRelayPicture& picture, const std::optional<std::string>& stateText) const;

    std::function<Uuid()> makeSessionID_;
    bool enabled_ = false;
    std::optional<StreamFeedLink> link_;
    bool socketOpen_ = false;
    bool reconnecting_ = false;
    bool resetInFlight_ = false;
    std::optional<Uuid> sessionID_;
    std::int64_t sequence_ = 0;
    std::optional<std::string> language_;
    bool wasRunning_ = false;
    std::optional<StreamFeedRelayPicture> pending_;
    std::optional<std::string> lastFingerprint_;
    std::optional<std::string> rejected_;
    std::optional<Flight> inFlight_;
    std::optional<double> lastStateSentAt_;
    std::optional<double> lastInbound_;
    int backoffIndex_ = 0;
    std::optional<int> currentViewers_;
    std::optional<int> sessionPeak_;
    std::optional<std::string> loggedFailure_;
    bool coalesceWaiting_ = false;
};

}  // namespace cantavo
