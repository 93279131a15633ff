/*
 * Runs the operator's phones switch and carries out what the relay engine decides. Switch changes,
 * pictures, socket events, timers and link resets enter events_ through append(), and kick()
 * starts a single drain() that takes them one by one through step() to the engine and performs the
 * effects it answers. Results of requests, connecting and sending go straight to handle() within
 * the same step. Coroutines and callbacks hold a weak alive_ and test it before touching the
 * relay, which may have been destroyed meanwhile, and generation_ tells the present connection
 * attempt from earlier ones.
 */
#include "feed/StreamFeedRelay.h"

#include "core/Check.h"
#include "core/Overloaded.h"
#include "core/Settings.h"
#include "feed/StreamFeedRelayEncoder.h"

namespace cantavo {
namespace {

using Kind = StreamFeedRelayAccess::Kind;

const char* const kSignInFirst = "sign in first";
const char* const kInvalidLink = "The phone link was not valid.";
const char* const kInternal = "Phones: disconnected (internal)";
const char* const kFeedDisabled = "feed disabled";

void appendAll(StreamFeedRelayEngine::Effects& to, StreamFeedRelayEngine::Effects more) {
    for (auto& effect : more) to.push_back(std::move(effect));
}

}  // namespace

std::optional<std::string> StreamFeedRelayAccess::message() const {
    switch (kind) {
        case Kind::ready: return std::nullopt;
        case Kind::unavailable: return text;
        case Kind::signedOut: return std::string(kSignedOut);
        case Kind::tokenUnreadable: return std::string(kTokenUnreadable);
    }
    return std::nullopt;
}

StreamFeedRelay::Access StreamFeedRelay::liveAccess(ApiClient api, bool phonesPageConfigured,
                                                    std::function<std::optional<bool>()> holdsToken,
                                                    std::function<std::optional<ApiKeychain::Failure>()> readFailure) {
    return [api = std::move(api), phonesPageConfigured, holdsToken = std::move(holdsToken),
            readFailure = std::move(readFailure)] {
        if (!api.isConfigured() || !phonesPageConfigured)
            return StreamFeedRelayAccess::unavailable(StreamFeedRelayAccess::kNoServer);
        // This tests for an empty optional, which means not known yet. An optional holding false
        // is a known answer and goes on to the load below.
        if (holdsToken && !holdsToken()) return StreamFeedRelayAccess::tokenUnreadable();
        const auto token = api.tokens.load ? api.tokens.load() : std::nullopt;
        if (token && !token->empty()) return StreamFeedRelayAccess::ready(*token);
        // Asked only when the load gave no usable token, to tell a store that could not be read
        // from one that holds nothing.
        if (readFailure && readFailure()) return StreamFeedRelayAccess::tokenUnreadable();
        return StreamFeedRelayAccess::signedOut();
    };
}

StreamFeedRelay::StreamFeedRelay(Environment environment)
    : env_(std::move(environment)),
      engine_(env_.makeSessionID ? env_.makeSessionID : std::function<Uuid()>([] { return Uuid::make(); })),
      alive_(std::make_shared<Alive>(Alive{this})) {
    CANTAVO_VERIFY(env_.executor && env_.defaults && env_.access && env_.transport);
    CANTAVO_ASSERT_ON(*env_.executor);
    if (!env_.timing) env_.timing = std::make_shared<LiveRelayTiming>(*env_.executor);
    if (!env_.log) env_.log = [](const std::string&) {};

    if (env_.defaults->boolValue(kOnKey, false)) {
        const StreamFeedRelayAccess answer = env_.access();
        switch (answer.kind) {
            case Kind::ready:
            // Both answers leave the switch on: setPhonesOn() asks for access again and either
            // turns the engine on or waits for the token.
            case Kind::tokenUnreadable: setPhonesOn(true); break;
            case Kind::signedOut:
            case Kind::unavailable:
                // Written directly because phonesOn_ is still false here: setPhonesOn(false) would
                // see no change and leave the saved switch on.
                env_.defaults->setBool(kOnKey, false);
                setRefusal(answer.message());
                break;
        }
    }
    if (env_.willTerminate) quitObserver_ = env_.willTerminate->connect([this] { endForQuit(); });
}

StreamFeedRelay::~StreamFeedRelay() {
    CANTAVO_ASSERT_ON(*env_.executor);
    quitObserver_.disconnect();
    // Expires first, so that callbacks and coroutines resumed from here on find the relay gone and
    // leave its members alone.
    alive_.reset();
    if (drainTask_.valid() && !drainTask_.isDone()) drainTask_.cancel();
    stopMirror();
    // The service learns why the phones went quiet rather than waiting out the connection.
    if (auto socket = std::move(socket_)) socket->close(1000, kFeedDisabled);
}

void StreamFeedRelay::attach(ProjectorContentSource& content, WorshipLyricsSource& worship, Settings& styleDefaults) {
    CANTAVO_ASSERT_ON(*env_.executor);
    content_ = &content;
    worship_ = &worship;
    styleDefaults_ = &styleDefaults;
    // The running mirror holds references to the previous sources, so it goes even when the phones
    // are off.
    stopMirror();
    if (phonesOn_) startMirror();
}

// ---- The switch and access

void StreamFeedRelay::setPhonesOn(bool on) {
    CANTAVO_ASSERT_ON(*env_.executor);
    const bool changedValue = phonesOn_ != on;
    // The value moves before access is asked. A refused switch-on is therefore undone at the end
    // by setPhonesOn(false), which sees a real change and so saves the switch as off, cancels the
    // token retry and queues turnOff.
    phonesOn_ = on;
    if (changedValue) changed();
    const StreamFeedRelayAccess answer = env_.access();
    if (on && answer.kind == Kind::tokenUnreadable) {
        if (changedValue) {
            // The switch stays on and is saved, but the engine gets no turnOn yet; recheckAccess()
            // sends it once the token can be read.
            writeSwitch(true);
            holdSwitchForToken(answer);
        }
        return;
    }
    // Switching off needs no access, so it goes this way whatever the answer was.
    if (answer.kind == Kind::ready || !on) {
        if (!changedValue) return;
        writeSwitch(on);
        setWaiting(false);
        env_.timing->cancel(StreamFeedRelayToken::tokenRetry);
        // Switching off leaves the refusal in place, because callers that refuse set the reason
        // just before they call setPhonesOn(false).
        if (on) setRefusal(std::nullopt);
        append(on ? Event::turnOn() : Event::turnOff());
        kick();
        return;
    }
    // Signed out or no service: the switch springs back off and the reason stays shown.
    setRefusal(answer.message());
    setPhonesOn(false);
}

void StreamFeedRelay::writeSwitch(bool on) { env_.defaults->setBool(kOnKey, on); }

void StreamFeedRelay::holdSwitchForToken(const StreamFeedRelayAccess& answer) {
    setWaiting(true);
    setRefusal(answer.message());
    armTokenRetry();
}

void StreamFeedRelay::armTokenRetry() {
    std::weak_ptr<Alive> weak = alive_;
    env_.timing->schedule(StreamFeedRelayToken::tokenRetry, Seconds(kTokenRetry), [weak] {
        if (auto alive = weak.lock()) alive->relay->recheckAccess();
    });
}

// Works in two ways. While waiting for the token it either rearms the retry, every 2 s, or ends
// the wait with a final answer; otherwise it only checks that a switch that is on may stay on.
void StreamFeedRelay::recheckAccess() {
    CANTAVO_ASSERT_ON(*env_.executor);
    const StreamFeedRelayAccess answer = env_.access();
    if (waitingForToken_) {
        if (answer.kind == Kind::tokenUnreadable) {
            setRefusal(answer.message());
            armTokenRetry();
            return;
        }
        setWaiting(false);
        env_.timing->cancel(StreamFeedRelayToken::tokenRetry);
        if (answer.kind != Kind::ready) {
            setRefusal(answer.message());
            // With the switch already off, setPhonesOn(false) would return before saving, so the
            // saved value is written here by itself.
            if (phonesOn_) setPhonesOn(false);
            else writeSwitch(false);
            return;
        }
        setRefusal(std::nullopt);
        // The switch was on throughout the wait, so setPhonesOn(true) would see no change and
        // queue nothing; turnOn is queued directly. An engine that stayed enabled while the token
        // was unreadable needs none.
        if (phonesOn_ && !engine_.enabled()) {
            append(Event::turnOn());
            kick();
        } else if (!phonesOn_) {
            setPhonesOn(true);
        }
        return;
    }
    if (!phonesOn_) return;
    switch (answer.kind) {
        case Kind::ready: break;
        // The engine is left as it is: a connection already up goes on while the token is retried.
        case Kind::tokenUnreadable: holdSwitchForToken(answer); break;
        case Kind::signedOut:
        case Kind::unavailable:
            setRefusal(answer.message());
            setPhonesOn(false);
            break;
    }
}

void StreamFeedRelay::resetLink() {
    CANTAVO_ASSERT_ON(*env_.executor);
    append(Event::reset());
    kick();
}

// The saved switch stays as it is, so the relay comes back on at the next launch.
void StreamFeedRelay::endForQuit() {
    setWaiting(false);
    env_.timing->cancel(StreamFeedRelayToken::tokenRetry);
    if (phonesOn_) {
        // Queued directly, since setPhonesOn(false) would also save the switch as off.
        append(Event::turnOff());
        kick();
    }
}

// ---- The mirror and pictures

void StreamFeedRelay::startMirror() {
    // Without sources this does nothing; attach() calls it again once they are known, if the
    // phones are on.
    if (mirror_ || !content_ || !worship_ || !styleDefaults_) return;
    std::weak_ptr<Alive> weak = alive_;
    mirror_ = std::make_unique<StreamFeedMirror>(
        *env_.executor, *content_, *worship_, *styleDefaults_, env_.hold,
        [weak](const StreamFeedRelayPicture& picture) {
            if (auto alive = weak.lock()) alive->relay->ingest(picture);
        },
        nullptr);
    // start() refreshes at once, so ingest() has queued the first picture before this returns.
    // When called from step(), that picture comes after the turnOn being handled.
    mirror_->start();
}

void StreamFeedRelay::stopMirror() {
    if (!mirror_) return;
    mirror_->stop();
    mirror_.reset();
}

// At most one picture waits: the newest, in the place of the first one queued.
void StreamFeedRelay::ingest(const StreamFeedRelayPicture& picture) {
    // Kept beyond the queue, so that connect() can give a new socket the present picture even if
    // nothing changes afterwards.
    latest_ = picture;
    for (auto& event : events_) {
        if (std::holds_alternative<Event::Snapshot>(event.value)) {
            event = Event::snapshot(picture);
            kick();
            return;
        }
    }
    append(Event::snapshot(picture));
    kick();
}

// ---- The event queue

void StreamFeedRelay::append(Event event) { events_.push_back(std::move(event)); }

void StreamFeedRelay::kick() {
    if (draining_) return;
    // Set before the spawn and cleared only when the queue is empty, so a kick() during a drain
    // starts no second one; the running loop picks up the new event.
    draining_ = true;
    drainTask_ = spawn(*env_.executor, drain());
}

Task<void> StreamFeedRelay::drain() {
    std::weak_ptr<Alive> weak = alive_;
    if (weak.expired()) co_return;
    while (!events_.empty()) {
        // Taken out of the queue before the wait, because events_ can grow or have its snapshot
        // replaced while step() is suspended.
        Event event = std::move(events_.front());
        events_.pop_front();
        co_await step(std::move(event));
        if (weak.expired()) co_return;
    }
    // There is no wait between finding the queue empty and this line, so on the single executor no
    // event can slip in between and be left without a drain.
    draining_ = false;
}

Task<void> StreamFeedRelay::step(Event event) {
    std::weak_ptr<Alive> weak = alive_;
    // The mirror stops before the engine hears of the turnOff, so no further pictures are made for
    // a relay that is going off.
    if (std::holds_alternative<Event::TurnOff>(event.value)) stopMirror();
    if (std::holds_alternative<Event::TurnOn>(event.value)) startMirror();
    Effects round = handle(event);
    // Effects are performed in order, and what they answer is gathered into the next round: the
    // reply to a link request, for instance, is handled at once and its effects run one round
    // later.
    for (int performed = 1;; ++performed) {
        Effects next;
        for (auto& effect : round) {
            appendAll(next, co_await perform(std::move(effect)));
            if (weak.expired()) co_return;
        }
        if (next.empty()) co_return;
        // The 24th round still performs its effects, but any it answers are dropped with a log
        // line. This keeps an endless exchange between engine and effects from blocking the queue.
        if (performed == kMaxRounds) {
            env_.log(kInternal);
            co_return;
        }
        round = std::move(next);
    }
}

StreamFeedRelay::Effects StreamFeedRelay::handle(const Event& event) {
    return engine_.handle(event, Seconds(env_.timing->now().time_since_epoch()));
}

Task<StreamFeedRelay::Effects> StreamFeedRelay::perform(StreamFeedRelayEffect effect) {
    using E = StreamFeedRelayEffect;
    if (std::holds_alternative<E::PostLink>(effect.value)) co_return co_await post("v1/feed/link", "{}", false);
    if (auto* reset = std::get_if<E::PostReset>(&effect.value))
        co_return co_await post("v1/feed/reset", R"({"key":")" + reset->key + R"("})", true);
    if (std::holds_alternative<E::Connect>(effect.value)) co_return co_await connect();
    if (auto* send = std::get_if<E::Send>(&effect.value)) {
        if (!socket_) co_return Effects{};
        std::weak_ptr<Alive> weak = alive_;
        // A share of its own keeps the socket alive through the wait, as socket_ may be cleared
        // meanwhile.
        std::shared_ptr<StreamFeedRelaySocket> socket = socket_;
        bool failed = false;
        try {
            co_await socket->send(std::move(send->text));
        } catch (const CancellationError&) {
            // A cancelled drain is no failure of the socket, so it must not reach the engine as
            // sendFailed.
            throw;
        } catch (...) {
            failed = true;
        }
        if (!failed || weak.expired()) co_return Effects{};
        co_return handle(Event::sendFailed());
    }
    // The remaining effects finish without waiting and answer nothing. The empty last case takes
    // the kinds already performed above.
    std::visit(Overloaded{
                   [&](const E::Close& close) {
                       // Raised with every close, so events the old socket still delivers carry an
                       // outdated number and socketEvent() drops them.
                       ++generation_;
                       if (auto socket = std::move(socket_)) socket->close(close.code, close.reason);
                   },
                   [&](const E::Schedule& schedule) {
                       std::weak_ptr<Alive> weak = alive_;
                       env_.timing->schedule(schedule.token, schedule.after, [weak, token = schedule.token] {
                           if (auto alive = weak.lock()) alive->relay->onTimer(token);
                       });
                   },
                   [&](const E::Cancel& cancel) { env_.timing->cancel(cancel.token); },
                   [&](const E::Phase& phase) {
                       const bool live = phase.phase.kind == StreamFeedRelayPhase::Kind::live;
                       setPhase(phase.phase);
                       if (live) setRefusal(std::nullopt);
                   },
                   [&](const E::Url& url) { setPublicURL(url.url); },
                   [&](const E::Log& log) { env_.log(log.line); },
                   [&](const E::Refuse& refuse) {
                       // The reason is set before the switch goes off, which keeps it. A drain is
                       // running here, so setPhonesOn(false) only queues turnOff, and the engine
                       // gets it after the rounds of the present event.
                       setRefusal(refuse.text);
                       setPhase(StreamFeedRelayPhase::off());
                       if (phonesOn_) setPhonesOn(false);
                   },
                   [](const auto&) {},
               },
               effect.value);
    co_return Effects{};
}

Task<StreamFeedRelay::Effects> StreamFeedRelay::post(std::string path, std::string body, bool reset) {
    // Link and reset requests share this path and differ only in the event that carries their
    // result back.
    auto reply = [reset](StreamFeedLinkResult result) {
        return reset ? Event::resetResult(std::move(result)) : Event::link(std::move(result));
    };
    if (!engine_.enabled()) co_return Effects{};
    const StreamFeedRelayAccess answer = env_.access();
    // Without a usable token nothing is sent; the engine gets the same kind of fault as if the
    // service had answered 401.
    if (answer.kind != Kind::ready) co_return handle(reply(StreamFeedRelayFault(401, kSignInFirst)));
    std::weak_ptr<Alive> weak = alive_;
    std::shared_ptr<StreamFeedRelayTransport> transport = env_.transport;
    const StreamFeedRelayPostResult result =
        co_await transport->post(std::move(path), std::move(body), StreamFeedRelayAuth::headers(answer.token, true));
    // The phones may have been switched off during the request; its result, good or bad, is then
    // dropped without an event.
    if (weak.expired() || !engine_.enabled() || !phonesOn_) co_return Effects{};
    if (const auto* fault = std::get_if<StreamFeedRelayFault>(&result)) co_return handle(reply(*fault));
    std::optional<StreamFeedLink> link;
    if (env_.addresses) link = StreamFeedLink::parse(std::get<std::string>(result), *env_.addresses);
    // A reply that does not parse, or a build without addresses to check it against, counts as a
    // fault with code 0.
    if (!link) co_return handle(reply(StreamFeedRelayFault(0, kInvalidLink)));
    co_return handle(reply(*link));
}

Task<StreamFeedRelay::Effects> StreamFeedRelay::connect() {
    if (!engine_.enabled() || !phonesOn_ || !engine_.link()) co_return Effects{};
    std::string url = engine_.link()->publishURL;
    // Numbers this attempt and makes all earlier ones stale. If this is attempt 3 and a close
    // during the wait raises generation_ to 4, the check after the wait fails and the new socket
    // is not kept.
    const int attempt = ++generation_;
    const StreamFeedRelayAccess answer = env_.access();
    if (answer.kind != Kind::ready) co_return handle(Event::connectFailed(StreamFeedRelayFault(401, kSignInFirst)));
    std::weak_ptr<Alive> weak = alive_;
    MainExecutor& executor = *env_.executor;
    auto onEvent = [weak, attempt, &executor](const StreamFeedRelaySocketEvent& event) {
        // The relay is looked up only after the hop to the main executor, where it is also
        // destroyed. The executor is captured by itself so that the callback needs nothing from
        // the relay.
        executor.post([weak, attempt, event] {
            if (auto alive = weak.lock()) alive->relay->socketEvent(attempt, event);
        });
    };
    std::shared_ptr<StreamFeedRelayTransport> transport = env_.transport;
    StreamFeedRelayOpenResult result =
        co_await transport->open(std::move(url), StreamFeedRelayAuth::headers(answer.token, false), std::move(onEvent));
    auto* opened = std::get_if<std::shared_ptr<StreamFeedRelaySocket>>(&result);
    if (!weak.expired() && engine_.enabled() && phonesOn_ && generation_ == attempt) {
        if (!opened) {
            socket_.reset();
            co_return handle(Event::connectFailed(std::get<StreamFeedRelayFault>(result)));
        }
        socket_ = *opened;
        Effects out;
        // The engine gets the newest picture before it hears that the socket is open, so it
        // already has that picture when it answers opened.
        if (latest_) appendAll(out, handle(Event::snapshot(*latest_)));
        appendAll(out, handle(Event::opened()));
        co_return out;
    }
    // The socket opened too late to be wanted and nothing else holds it, so it is closed here
    // rather than left connected.
    if (opened && *opened) (*opened)->close(1000, kFeedDisabled);
    co_return Effects{};
}

// Frames and closes of a socket the engine closed, or a newer attempt replaced, are dropped.
void StreamFeedRelay::socketEvent(int generation, StreamFeedRelaySocketEvent event) {
    if (generation != generation_) return;
    // An event that arrives while connect() is still waiting queues behind it, so the engine hears
    // opened first.
    append(Event::socket(std::move(event)));
    kick();
}

void StreamFeedRelay::onTimer(StreamFeedRelayToken token) {
    // Before the engine acts on its auth timer, access is asked again: a sign-out switches the
    // phones off and the timer event is not passed on.
    if (token == StreamFeedRelayToken::auth && phonesOn_) {
        const StreamFeedRelayAccess answer = env_.access();
        switch (answer.kind) {
            case Kind::tokenUnreadable:
                // An engine that is not enabled waits for the token through the retry. An enabled
                // one gets the timer event as usual.
                if (!engine_.enabled()) {
                    holdSwitchForToken(answer);
                    return;
                }
                break;
            case Kind::signedOut:
            case Kind::unavailable:
                setRefusal(answer.message());
                setPhonesOn(false);
                return;
            case Kind::ready: break;
        }
    }
    append(Event::timer(token));
    kick();
}

// ---- What the panel shows

void StreamFeedRelay::setPhase(StreamFeedRelayPhase phase) {
    // Like the three setters below, this signals only a real change, so effects that repeat a
    // value do not disturb the panel.
    if (phase == phase_) return;
    phase_ = std::move(phase);
    changed();
}

void StreamFeedRelay::setPublicURL(std::optional<std::string> url) {
    if (url == publicURL_) return;
    publicURL_ = std::move(url);
    changed();
}

void StreamFeedRelay::setRefusal(std::optional<std::string> text) {
    if (text == refusal_) return;
    refusal_ = std::move(text);
    changed();
}

void StreamFeedRelay::setWaiting(bool waiting) {
    if (waiting == waitingForToken_) return;
    waitingForToken_ = waiting;
    changed();
}

std::string StreamFeedRelay::statusText(const StreamFeedRelayPhase& phase) {
    switch (phase.kind) {
        case StreamFeedRelayPhase::Kind::off: return "";
        case StreamFeedRelayPhase::Kind::connecting: return "Connecting";
        case StreamFeedRelayPhase::Kind::notice: return phase.text;
        case StreamFeedRelayPhase::Kind::live:
            // An unknown number of viewers gives plain "Live", while a known zero gives "Live, 0
            // phones".
            if (!phase.viewers) return "Live";
            if (*phase.viewers == 1) return "Live, 1 phone";
            return "Live, " + std::to_string(*phase.viewers) + " phones";
    }
    return "";
}

std::string StreamFeedRelay::statusText() const { return statusText(phase_); }

std::optional<std::string> StreamFeedRelay::panelNote() const {
    const bool refused = refusal_ && !refusal_->empty();
    // Comes before the status because the switch can be on during the wait, when the phase alone
    // would not explain why nothing is connected.
    if (waitingForToken_ && refused) return refusal_;
    // With the phones off and no refusal, access is asked on each call, so a signed-out operator
    // sees the reason before trying the switch.
    if (!phonesOn_) return refused ? refusal_ : env_.access().message();
    std::string status = statusText();
    if (status.empty()) return std::nullopt;
    return status;
}

bool StreamFeedRelay::noteIsError() const {
    // Waiting for the token resolves by itself, so its note is not an error even though it is kept
    // as a refusal.
    if (waitingForToken_) return false;
    if (phase_.kind == StreamFeedRelayPhase::Kind::notice && phonesOn_) return true;
    if (!refusal_) return false;
    // A refusal left over while the phones are on does not count, since panelNote() then shows the
    // status instead.
    return !phonesOn_;
}

std::string StreamFeedRelay::peakLine(int count) {
    if (count == 1) return "Phones: 1 phone at most";
    return "Phones: " + std::to_string(count) + " phones at most";
}

}  // namespace cantavo
