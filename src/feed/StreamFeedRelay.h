#pragma once
// The phones relay: carries the projector picture to phones through the maker's service. It owns
// the operator's switch ("streamFeedRelayOn", kept across launches), decides whether this computer
// may use the relay (signed in, with a device token that can be read), runs its own mirror of the
// projector content while the phones are on, and drives the relay engine: it queues the engine's
// events, hands them over one at a time and performs every effect the engine answers (the link
// and reset requests, the socket, the timers, the phase, the link and the refusal shown, log
// lines), turning each result back into an event. After every wait it checks again that the
// relay is still wanted, so work begun before a switch-off or a reconnection is harmless when it
// completes. Main executor only.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/MainExecutor.h"
#include "core/Signal.h"
#include "core/Task.h"
#include "core/Uuid.h"
#include "feed/StreamFeedLink.h"
#include "feed/StreamFeedMirror.h"
#include "feed/StreamFeedRelayEngine.h"
#include "feed/StreamFeedRelayTransport.h"
#include "service/ApiClient.h"
#include "service/ApiKeychain.h"

namespace cantavo {

class ProjectorContentSource;
class Settings;
class WorshipLyricsSource;

// Whether this computer may use the relay now.
struct StreamFeedRelayAccess {
    enum class Kind { ready, unavailable, signedOut, tokenUnreadable };
    Kind kind = Kind::signedOut;
    std::string token;  // ready
    std::string text;   // unavailable

    static constexpr const char* kSignedOut = "Sign in on this computer to send captions to phones.";
    static constexpr const char* kTokenUnreadable = "The sign-in on this computer could not be read. Trying again.";
    static constexpr const char* kNoServer = "This build has no Cantavo server.";

    static StreamFeedRelayAccess ready(std::string token) { return {Kind::ready, std::move(token), {}}; }
    static StreamFeedRelayAccess unavailable(std::string text) { return {Kind::unavailable, {}, std::move(text)}; }
    static StreamFeedRelayAccess signedOut() { return {Kind::signedOut, {}, {}}; }
    static StreamFeedRelayAccess tokenUnreadable() { return {Kind::tokenUnreadable, {}, {}}; }

    // What the operator is told; none for ready.
    std::optional<std::string> message() const;
    bool operator==(const StreamFeedRelayAccess&) const = default;
};

class StreamFeedRelay {
public:
    static constexpr const char* kOnKey = "streamFeedRelayOn";
    static constexpr double kTokenRetry = 2.0;
    static constexpr int kMaxRounds = 24;

    using Access = std::function<StreamFeedRelayAccess()>;

    struct Environment {
        MainExecutor* executor = nullptr;
        Settings* defaults = nullptr;  // where the switch is kept
        Access access;                 // asked afresh each time access is needed
        std::shared_ptr<StreamFeedRelayTransport> transport;
        std::shared_ptr<StreamFeedRelayTiming> timing;  // default: the main executor's timers
        // What a link reply is checked against; none in a build without the service, whose
        // access is then never ready.
        std::optional<StreamFeedRelayAddresses> addresses;
        std::function<void(const std::string&)> log;  // one line of the session log
        std::function<Uuid()> makeSessionID;          // default: a new random id
        // The application's will-terminate notice; none: no quit watch.
        const Signal<>* willTerminate = nullptr;
        Seconds hold{StreamFeedMirror::kHoldSeconds};
    };

    // The access of the service client: no base address or no phones page gives "This build has
    // no Cantavo server."; a non-empty device token is ready; without one, a remembered read
    // failure of the token store is tokenUnreadable, else signed out. `holdsToken` answers from
    // memory whether a token is held: until the store's first read has finished (which may wait
    // for the keyring, away from the main thread) the token counts as unreadable, so the switch
    // waits for it rather than the main thread.
    static Access liveAccess(ApiClient api, bool phonesPageConfigured, std::function<std::optional<bool>()> holdsToken,
                             std::function<std::optional<ApiKeychain::Failure>()> readFailure);

    explicit StreamFeedRelay(Environment environment);
    ~StreamFeedRelay();
    StreamFeedRelay(const StreamFeedRelay&) = delete;
    StreamFeedRelay& operator=(const StreamFeedRelay&) = delete;

    // The projector content and the settings of its look; replaces the mirror, and starts one
    // while the phones are on.
    void attach(ProjectorContentSource& content, WorshipLyricsSource& worship, Settings& styleDefaults);

    bool phonesOn() const { return phonesOn_; }
    // Runs the switch logic, also when the value does not change.
    void setPhonesOn(bool on);

    const StreamFeedRelayPhase& phase() const { return phase_; }
    const std::optional<std::string>& publicURL() const { return publicURL_; }
    const std::optional<std::string>& refusal() const { return refusal_; }
    bool waitingForToken() const { return waitingForToken_; }

    std::string statusText() const;
    std::optional<std::string> panelNote() const;
    bool noteIsError() const;

    // Asks for access again and reconciles the switch: at every change of the signed-in account.
    void recheckAccess();
    // The operator confirmed a new phones link.
    void resetLink();

    const StreamFeedRelayEngine& engine() const { return engine_; }
    StreamFeedMirror* mirror() const { return mirror_.get(); }
    // Whether events are being handled; the engine's inputs not yet handled, oldest first.
    bool isDraining() const { return draining_; }
    const std::deque<StreamFeedRelayEngine::Event>& events() const { return events_; }

    // Any change of what the panel shows.
    Signal<> changed;

    static std::string statusText(const StreamFeedRelayPhase& phase);
    // The log line of the most phones that watched during one captioning run:
    // "Phones: 1 phone at most", "Phones: 3 phones at most".
    static std::string peakLine(int count);

private:
    using Event = StreamFeedRelayEngine::Event;
    using Effects = StreamFeedRelayEngine::Effects;
    struct Alive {
        StreamFeedRelay* relay;
    };

    void writeSwitch(bool on);
    void holdSwitchForToken(const StreamFeedRelayAccess& answer);
    void armTokenRetry();
    void endForQuit();
    void startMirror();
    void stopMirror();
    void append(Event event);
    void kick();
    Task<void> drain();
    Task<void> step(Event event);
    void ingest(const StreamFeedRelayPicture& picture);
    Task<Effects> perform(StreamFeedRelayEffect effect);
    Task<Effects> post(std::string path, std::string body, bool reset);
    Task<Effects> connect();
    void onTimer(StreamFeedRelayToken token);
    void socketEvent(int generation, StreamFeedRelaySocketEvent event);
    Effects handle(const Event& event);

    void setPhase(StreamFeedRelayPhase phase);
    void setPublicURL(std::optional<std::string> url);
    void setRefusal(std::optional<std::string> text);
    void setWaiting(bool waiting);

    Environment env_;
    StreamFeedRelayEngine engine_;
    std::deque<Event> events_;
    bool draining_ = false;
    TaskHandle<void> drainTask_;
    std::optional<StreamFeedRelayPicture> latest_;
    std::shared_ptr<StreamFeedRelaySocket> socket_;
    int generation_ = 0;
    std::unique_ptr<StreamFeedMirror> mirror_;
    ProjectorContentSource* content_ = nullptr;
    WorshipLyricsSource* worship_ = nullptr;
    Settings* styleDefaults_ = nullptr;
    Connection quitObserver_;
    StreamFeedRelayPhase phase_;
    std::optional<std::string> publicURL_;
    std::optional<std::string> refusal_;
    bool waitingForToken_ = false;
    bool phonesOn_ = false;
    std::shared_ptr<Alive> alive_;
};

}  // namespace cantavo
