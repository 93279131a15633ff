/*
 * Decides what the phones relay does next, without doing any input or output itself: handle()
 * takes one event with the current time and returns an ordered list of effects. Turning on asks
 * for a link, the link's reply leads to a connection, and the opened socket starts heartbeats and
 * the sending of pictures. At most one state frame awaits its acknowledgement, while the newest
 * picture waits in pending_ for its turn. Losses of the socket go through beginReconnect(), which
 * arms a single timer, and refusals go through refuse(), which turns the relay off. The flags
 * enabled_, socketOpen_, reconnecting_ and resetInFlight_ are shared by nearly all paths and
 * decide whether a late event still counts.
 */
#include "feed/StreamFeedRelayEngine.h"

#include <algorithm>
#include <array>

#include "core/Overloaded.h"
#include "feed/StreamFeedRelay.h"

namespace cantavo {
namespace {

using Token = StreamFeedRelayToken;
using Effect = StreamFeedRelayEffect;

// Seconds to wait before successive reconnections; the last value repeats once the list is used
// up.
constexpr std::array<double, 6> kBackoff{1, 2, 4, 8, 15, 30};
constexpr std::size_t kLastStep = kBackoff.size() - 1;

const std::string kConnectionLost = StreamFeedRelayFault::kConnectionLost;
const std::string kFeedDisabled = "feed disabled";
const std::string kNotAllowed = StreamFeedRelayFault::kNotAllowed;

Effect disconnectLine(const std::string& text) { return Effect::log("Phones: disconnected (" + text + ")"); }

// Returns a reference to one of its arguments. A literal fallback lives only until the end of the
// calling expression, so pass the result straight on and never keep it as a reference.
const std::string& orElse(const std::string& text, const std::string& fallback) {
    return text.empty() ? fallback : text;
}

// Tells the two meanings of status 409 apart by the message: with "changed" in it, in lower case,
// the link is fetched anew; otherwise the feed counts as published elsewhere.
bool saysChanged(const StreamFeedRelayFault& fault) {
    return fault.status() == 409 && fault.message().find("changed") != std::string::npos;
}

}  // namespace

// makeSessionID is called whenever note() starts a session, so it must be callable and give a
// fresh id each time.
StreamFeedRelayEngine::StreamFeedRelayEngine(std::function<Uuid()> makeSessionID)
    : makeSessionID_(std::move(makeSessionID)) {}

std::string StreamFeedRelayEngine::languageCode(TargetLanguage language) {
    switch (language) {
        case TargetLanguage::korean: return "ko";
        case TargetLanguage::english: return "en";
        case TargetLanguage::japanese: return "ja";
        case TargetLanguage::chinese: return "zh-Hans";
        case TargetLanguage::spanish: return "es";
        case TargetLanguage::portuguese: return "pt-BR";
    }
    // Reached only for a value outside the cases above. The switch has no default, which lets the
    // compiler warn when a new language is left out.
    return "en";
}

// Times are compared across calls, so callers must pass readings of one clock, in seconds. The
// order of the returned effects matters: a cancel placed after a schedule of the same token would
// undo it.
StreamFeedRelayEngine::Effects StreamFeedRelayEngine::handle(const Event& event, Seconds at) {
    const double now = at.count();
    Effects out;
    std::visit(Overloaded{
                   [&](const Event::Snapshot& e) { note(e.picture, now, out); },
                   [&](const Event::ConnectFailed& e) { failed(e.fault, now, out); },
                   [&](const Event::Link& e) {
                       if (const auto* fault = std::get_if<StreamFeedRelayFault>(&e.result)) {
                           failed(*fault, now, out);
                           return;
                       }
                       // A reply that arrives after turning off must not open a socket.
                       if (!enabled_) return;
                       link_ = std::get<StreamFeedLink>(e.result);
                       out.push_back(Effect::url(link_->url));
                       out.push_back(Effect::connect());
                   },
                   [&](const Event::ResetResult& e) {
                       // Cleared for success and failure alike; otherwise one failed reset would
                       // block later ones.
                       resetInFlight_ = false;
                       if (const auto* fault = std::get_if<StreamFeedRelayFault>(&e.result)) {
                           if (saysChanged(*fault)) {
                               if (enabled_) fetchLinkAgain(out);
                           } else {
                               failed(*fault, now, out);
                           }
                           return;
                       }
                       if (!enabled_) return;
                       link_ = std::get<StreamFeedLink>(e.result);
                       out.push_back(Effect::url(link_->url));
                       out.push_back(Effect::connect());
                   },
                   [&](const Event::Socket& e) {
                       if (const auto* text = std::get_if<StreamFeedRelaySocketEvent::Text>(&e.event.value)) {
                           // Text that parse() does not accept is dropped and does not count as a
                           // sign of life, since only inboundMessage() renews lastInbound_.
                           if (auto message = StreamFeedRelayEncoder::parse(text->text))
                               inboundMessage(*message, now, out);
                           return;
                       }
                       const auto& closed = std::get<StreamFeedRelaySocketEvent::Closed>(e.event.value);
                       remoteClose(closed.code, closed.reason, now, out);
                   },
                   [&](const Event::Timer& e) { timer(e.token, now, out); },
                   [&](const Event::TurnOn&) {
                       if (enabled_) return;
                       // The socket can still be open here when the relay was turned off and is
                       // waiting for a last acknowledgement. Closing it also cancels disableWait,
                       // so the new start begins with its own link and socket.
                       if (socketOpen_) closeSocket(StreamFeedRelayClose::normal, kFeedDisabled, true, out);
                       enabled_ = true;
                       reconnecting_ = false;
                       // A fresh start begins again with the shortest delay, and clearing
                       // loggedFailure_ lets a failure already logged before appear once more.
                       backoffIndex_ = 0;
                       loggedFailure_.reset();
                       out.push_back(Effect::phase(StreamFeedRelayPhase::connecting()));
                       out.push_back(Effect::schedule(Token::auth, kAuth));
                       out.push_back(Effect::postLink());
                   },
                   [&](const Event::TurnOff&) { shutdown(now, out); },
                   [&](const Event::Reset&) {
                       // The request needs the key of the present link, so there is nothing to
                       // reset before the first link reply. A second request is ignored while one
                       // is under way.
                       if (!enabled_ || resetInFlight_ || !link_) return;
                       resetInFlight_ = true;
                       closeSocket(StreamFeedRelayClose::normal, "link reset", true, out);
                       out.push_back(Effect::phase(StreamFeedRelayPhase::connecting()));
                       out.push_back(Effect::postReset(link_->key));
                   },
                   [&](const Event::Opened&) {
                       // A connection that completes after turning off is not taken up, so no
                       // heartbeat or picture goes out on it.
                       if (enabled_) opened(now, out);
                   },
                   [&](const Event::SendFailed&) {
                       if (!enabled_) return;
                       inFlight_.reset();
                       beginReconnect(kConnectionLost, std::nullopt, out);
                   },
               },
               event.value);
    return out;
}

// Runs while the relay is off too, so that session, language and newest picture are already known
// when a socket opens.
void StreamFeedRelayEngine::note(const StreamFeedRelayPicture& picture, double now, Effects& out) {
    const std::string code = languageCode(picture.language);
    const bool changed = language_ && *language_ != code;
    language_ = code;
    const bool running = picture.state.running;
    // The change from stopped to running starts a session. Its peak begins with the phones already
    // counted, because they may send no new count during the run.
    if (running && !wasRunning_) {
        sessionID_ = makeSessionID_();
        sessionPeak_ = currentViewers_;
    } else if (changed && (running || sessionID_)) {
        // Phones keep one run in one language: another language is another session.
        sessionID_ = makeSessionID_();
    }
    // The peak is logged once, on the change from running to stopped. The session id is kept, so
    // the final stopped picture still belongs to the run it ends.
    if (!running && wasRunning_ && sessionPeak_) {
        out.push_back(Effect::log(StreamFeedRelay::peakLine(*sessionPeak_)));
        sessionPeak_.reset();
    }
    // Must follow both tests above, which compare the new running flag with the previous one.
    wasRunning_ = running;
    // Replaces any picture still waiting: phones need the newest state, not each step towards it.
    pending_ = picture;
    if (enabled_ && socketOpen_) sendPending(now, false, false, out);
}

// The back-off is not reset here but by the stable timer, so a service that accepts sockets and
// drops them soon after still meets growing delays.
void StreamFeedRelayEngine::opened(double now, Effects& out) {
    socketOpen_ = true;
    reconnecting_ = false;
    loggedFailure_.reset();
    // Counts the opening as a sign of life, giving the service the full kSilence before the socket
    // is taken for dead.
    lastInbound_ = now;
    out.push_back(Effect::phase(StreamFeedRelayPhase::live(currentViewers_)));
    out.push_back(Effect::log("Phones: connected"));
    out.push_back(Effect::cancel(Token::reconnect));
    out.push_back(Effect::schedule(Token::heartbeat, kHeartbeat));
    out.push_back(Effect::schedule(Token::stable, kStable));
    out.push_back(Effect::send(std::string(StreamFeedRelayEncoder::kHeartbeat)));
    // A new socket gets the picture even when it equals the last one sent before.
    sendPending(now, true, false, out);
}

void StreamFeedRelayEngine::inboundMessage(const StreamFeedRelayInbound& message, double now, Effects& out) {
    lastInbound_ = now;
    if (const auto* viewers = std::get_if<StreamFeedRelayInbound::Viewers>(&message.value)) {
        currentViewers_ = viewers->count;
        // The peak only grows during a run: counts of 12, 30 and 20 leave 30.
        if (wasRunning_) sessionPeak_ = std::max(viewers->count, sessionPeak_.value_or(0));
        if (enabled_) out.push_back(Effect::phase(StreamFeedRelayPhase::live(viewers->count)));
        return;
    }
    const auto& ack = std::get<StreamFeedRelayInbound::Ack>(message.value);
    // Both number and session must match the frame on its way. An acknowledgement of an earlier
    // frame, or one arriving when nothing is awaited, changes nothing but the time of the last
    // message.
    if (!inFlight_ || ack.sequence != inFlight_->sequence || ack.sessionID != inFlight_->session) return;
    // Cleared before sendPending(), which sends nothing while a frame is in flight. This is how a
    // picture that arrived during the wait gets its turn.
    inFlight_.reset();
    out.push_back(Effect::cancel(Token::stall));
    if (enabled_) {
        sendPending(now, false, false, out);
        return;
    }
    // Turned off while this frame was on its way: its acknowledgement ends the wait.
    closeSocket(StreamFeedRelayClose::normal, kFeedDisabled, true, out);
    out.push_back(Effect::phase(StreamFeedRelayPhase::off()));
    cancelTimers(true, out);
}

// Sends the waiting picture if nothing forbids it. With force, a picture equal to the last one is
// sent anyway; with bypassRate, the rate limit and the need to be enabled both fall away, which
// shutdown() relies on because it has already cleared enabled_.
void StreamFeedRelayEngine::sendPending(double now, bool force, bool bypassRate, Effects& out) {
    if (!socketOpen_ || inFlight_ || !pending_ || (!enabled_ && !bypassRate)) return;
    // The state's text is made once, for the fingerprint and for the frame.
    const auto stateText = StreamFeedRelayEncoder::stateText(pending_->state);
    const std::string fp = fingerprint(*pending_, stateText);
    // A picture the service refused is held back even with force, since sending it again would
    // close the socket again. Any difference in the fingerprint lets the next one through.
    if (rejected_ == fp) return;
    if (!force && lastFingerprint_ == fp) {
        pending_.reset();
        return;
    }
    if (!bypassRate) {
        // The default lies far in the past, so a first frame is due at once. Otherwise the timer
        // gets just the remainder: half of kRate after the last send, it waits the other half.
        const double due = lastStateSentAt_.value_or(-10'000.0) + kRate;
        if (due - now > 0) {
            // One timer serves all snapshots that arrive during the wait; when it fires, the
            // newest one is sent.
            if (coalesceWaiting_) return;
            coalesceWaiting_ = true;
            out.push_back(Effect::schedule(Token::coalesce, due - now));
            return;
        }
    }
    // The number is stored in sequence_ only when a frame is really made, so a picture that is too
    // large or invalid uses none up.
    const std::int64_t next = sequence_ + 1;
    // Refers into pending_, so it must not be read after the resets below.
    const auto& picture = *pending_;
    StreamFeedRelayFrame frame =
        StreamFeedRelayEncoder::frame(sessionID_, next, languageCode(picture.language), picture.lineIDs,
                                      picture.lineOrdinals, picture.state.lines.size(), stateText);
    switch (frame.kind) {
        case StreamFeedRelayFrame::Kind::text:
            sequence_ = next;
            // The session is kept in the form idText() gives it, because the acknowledgement is
            // compared with it as text.
            inFlight_ = Flight{sessionID_ ? std::optional<std::string>(StreamFeedRelayEncoder::idText(*sessionID_))
                                          : std::nullopt,
                               next};
            lastStateSentAt_ = now;
            lastFingerprint_ = fp;
            pending_.reset();
            coalesceWaiting_ = false;
            rejected_.reset();
            out.push_back(Effect::cancel(Token::coalesce));
            out.push_back(Effect::send(std::move(frame.text)));
            // Cancelled by the matching acknowledgement; if none comes in time, timer() gives up
            // the socket and reconnects.
            out.push_back(Effect::schedule(Token::stall, kStall));
            return;
        // The picture is dropped and the socket stays open; the next snapshot is tried afresh.
        // Keeping it in pending_ would repeat the same failure at the next attempt.
        case StreamFeedRelayFrame::Kind::tooLarge:
            pending_.reset();
            out.push_back(Effect::phase(StreamFeedRelayPhase::notice("The captions are too large to send.")));
            return;
        case StreamFeedRelayFrame::Kind::invalid:
            pending_.reset();
            out.push_back(Effect::phase(StreamFeedRelayPhase::notice("The captions could not be sent.")));
            return;
    }
}

// Joins all that makes two frames differ except the sequence number, which changes with each frame
// and would make every picture look new. Without session or lines, in English, the text is
// null|en||| followed by the state. As the session id is part of it, an unchanged picture is sent
// again in a new session.
std::string StreamFeedRelayEngine::fingerprint(const StreamFeedRelayPicture& picture,
                                               const std::optional<std::string>& stateText) const {
    std::string fp = sessionID_ ? sessionID_->text() : std::string("null");
    fp += '|';
    fp += languageCode(picture.language);
    fp += '|';
    for (std::size_t i = 0; i < picture.lineIDs.size(); ++i) {
        if (i > 0) fp += ',';
        fp += picture.lineIDs[i].text();
    }
    fp += '|';
    for (std::size_t i = 0; i < picture.lineOrdinals.size(); ++i) {
        if (i > 0) fp += ',';
        fp += std::to_string(picture.lineOrdinals[i]);
    }
    fp += '|';
    fp += stateText.value_or("");
    return fp;
}

void StreamFeedRelayEngine::timer(StreamFeedRelayToken token, double now, Effects& out) {
    switch (token) {
        case Token::coalesce:
            // Cleared first, so that sendPending() can arm the timer again if the picture is still
            // not due.
            coalesceWaiting_ = false;
            if (enabled_) sendPending(now, false, false, out);
            return;
        case Token::heartbeat:
            if (!enabled_ || !socketOpen_) return;
            // Silence is checked only when this timer fires, so it may be noticed up to one
            // kHeartbeat after kSilence has passed.
            if (lastInbound_ && now - *lastInbound_ >= kSilence) {
                beginReconnect(kConnectionLost, std::nullopt, out);
                return;
            }
            out.push_back(Effect::send(std::string(StreamFeedRelayEncoder::kHeartbeat)));
            // The timer fires once per schedule, so each beat arms the next; the early returns
            // above end the chain.
            out.push_back(Effect::schedule(Token::heartbeat, kHeartbeat));
            return;
        case Token::stall:
            if (enabled_ && inFlight_) beginReconnect(kConnectionLost, std::nullopt, out);
            return;
        case Token::reconnect:
            // Cleared before the request goes out; if that request fails, beginReconnect() must be
            // free to arm the next timer.
            reconnecting_ = false;
            if (!enabled_) return;
            // Every reconnection asks for the link again and connects where its reply says.
            out.push_back(Effect::phase(StreamFeedRelayPhase::connecting()));
            out.push_back(Effect::postLink());
            return;
        case Token::stable:
            // The socket has stayed open for kStable, so the next loss starts again at 1 second.
            backoffIndex_ = 0;
            return;
        case Token::disableWait:
            // Turned on again in the meantime: the new run's socket must not be closed by the old
            // run's timer.
            if (enabled_) return;
            closeSocket(StreamFeedRelayClose::normal, kFeedDisabled, true, out);
            out.push_back(Effect::phase(StreamFeedRelayPhase::off()));
            cancelTimers(true, out);
            return;
        case Token::auth:
            // Keeps itself going while the relay is on, independently of any socket.
            if (enabled_) out.push_back(Effect::schedule(Token::auth, kAuth));
            return;
        case Token::tokenRetry:
            return;
    }
}

// Clearing enabled_ first makes late link replies and lost sockets harmless to the off state,
// because they check it before connecting again.
void StreamFeedRelayEngine::shutdown(double now, Effects& out) {
    enabled_ = false;
    reconnecting_ = false;
    resetInFlight_ = false;
    // Must come before disableWait is scheduled below, as it cancels that token as well.
    cancelTimers(true, out);
    if (socketOpen_) {
        // Phones learn at once that the captions stopped, rate or no rate.
        if (!inFlight_ && pending_ && !pending_->state.running) sendPending(now, true, true, out);
        if (inFlight_) {
            // The socket stays open a little for the frame's acknowledgement; that or the
            // disableWait timer closes it.
            out.push_back(Effect::schedule(Token::disableWait, kDisableWait));
            // The off phase is not reported yet; inboundMessage() or the disableWait timer does it
            // when the wait ends.
            return;
        }
        closeSocket(StreamFeedRelayClose::normal, kFeedDisabled, true, out);
    }
    out.push_back(Effect::phase(StreamFeedRelayPhase::off()));
}

// Forgets the frame in flight and stops the timers tied to a socket, even if none is open. The
// reconnect and auth timers are left to the callers.
void StreamFeedRelayEngine::closeSocket(int code, const std::string& reason, bool log, Effects& out) {
    const bool wasOpen = socketOpen_;
    socketOpen_ = false;
    inFlight_.reset();
    coalesceWaiting_ = false;
    for (Token token : {Token::stall, Token::heartbeat, Token::stable, Token::coalesce, Token::disableWait})
        out.push_back(Effect::cancel(token));
    // Callers need not check for an open socket: the close and its log line go out only once per
    // socket.
    if (!wasOpen) return;
    out.push_back(Effect::close(code, reason));
    if (log) out.push_back(disconnectLine(reason));
}

// Unlike closeSocket(), this also cancels the reconnect timer, so it belongs where the relay goes
// off rather than where it tries again.
void StreamFeedRelayEngine::cancelTimers(bool includeAuth, Effects& out) {
    for (Token token :
         {Token::coalesce, Token::heartbeat, Token::stall, Token::reconnect, Token::stable, Token::disableWait})
        out.push_back(Effect::cancel(token));
    if (!includeAuth) return;
    out.push_back(Effect::cancel(Token::auth));
    out.push_back(Effect::cancel(Token::tokenRetry));
}

// Gives up the present socket and arms the reconnect timer. A fixedDelay replaces the back-off for
// this one wait and leaves its position alone.
void StreamFeedRelayEngine::beginReconnect(const std::string& note, std::optional<double> fixedDelay, Effects& out) {
    if (!enabled_) return;
    // Logging is switched off here because the loss is logged below, where repeats are held back.
    closeSocket(StreamFeedRelayClose::abnormal, note, false, out);
    // Failures while a reconnect timer is armed neither rearm it nor advance the back-off.
    if (reconnecting_) return;
    reconnecting_ = true;
    double delay = 0;
    if (fixedDelay) {
        delay = *fixedDelay;
    } else {
        // The delays run 1, 2, 4, 8, 15, 30, 30 and so on. The sixth failure uses index 5 and
        // moves it to 6, where it stays; min() maps 6 back to the last entry.
        delay = kBackoff[std::min<std::size_t>(static_cast<std::size_t>(backoffIndex_), kLastStep)];
        if (backoffIndex_ <= static_cast<int>(kLastStep)) ++backoffIndex_;
    }
    out.push_back(Effect::schedule(Token::reconnect, delay));
    out.push_back(Effect::phase(StreamFeedRelayPhase::notice(note)));
    // The notice is shown at each attempt, but the same reason is logged only once until a socket
    // opens or the relay is turned on anew.
    if (loggedFailure_ != note) {
        loggedFailure_ = note;
        out.push_back(disconnectLine(note));
    }
}

// Does not look at enabled_ itself, so callers must check it first.
void StreamFeedRelayEngine::fetchLinkAgain(Effects& out) {
    // The link changed under this computer: ask for it again at once, with no reconnect timer left
    // armed that a later failure would wait for in vain.
    reconnecting_ = false;
    out.push_back(Effect::cancel(Token::reconnect));
    out.push_back(Effect::phase(StreamFeedRelayPhase::connecting()));
    out.push_back(Effect::postLink());
}

// Sorts failed requests: 401 and 403 end the relay until it is turned on again, the rest lead to
// another attempt. An empty message is replaced by a fixed text, so notices and log lines have
// something to say.
void StreamFeedRelayEngine::failed(const StreamFeedRelayFault& fault, double, Effects& out) {
    const std::string& message = fault.message();
    switch (fault.status()) {
        case 401: refuse(orElse(message, "sign in first"), out); return;
        case 403: refuse(orElse(message, kNotAllowed), out); return;
        case 409:
            if (saysChanged(fault)) {
                if (enabled_) fetchLinkAgain(out);
                return;
            }
            // Another computer publishes this feed: try again after a while, back-off untouched.
            beginReconnect(orElse(message, "feed already publishing"), kPublishingElsewhere, out);
            return;
        default: beginReconnect(orElse(message, kConnectionLost), std::nullopt, out); return;
    }
}

void StreamFeedRelayEngine::remoteClose(int code, const std::string& reason, double, Effects& out) {
    // Set before anything else, so that closeSocket(), reached through beginReconnect() or
    // refuse(), sends no second close for a socket already gone.
    socketOpen_ = false;
    inFlight_.reset();
    // If the socket closes during the wait after turning off, the disableWait timer is still armed
    // and reports the off phase.
    if (!enabled_) return;
    if (code == StreamFeedRelayClose::policy || code == StreamFeedRelayClose::tooBig) {
        // The service refused that picture: it is not sent again, a changed one is.
        rejected_ = lastFingerprint_;
        pending_.reset();
    }
    // Only this close code turns the relay off; after any other, the reason becomes the notice of
    // a reconnection.
    if (code == StreamFeedRelayClose::authEnded) {
        refuse(orElse(reason, "authorization ended"), out);
        return;
    }
    beginReconnect(orElse(reason, kConnectionLost), std::nullopt, out);
}

// Ends the relay at the service's word. Unlike shutdown() it does not wait for an acknowledgement
// or send a last picture.
void StreamFeedRelayEngine::refuse(const std::string& message, Effects& out) {
    enabled_ = false;
    reconnecting_ = false;
    resetInFlight_ = false;
    // Not logged here, as the line at the end is written whether or not a socket was open.
    closeSocket(StreamFeedRelayClose::normal, message, false, out);
    cancelTimers(true, out);
    out.push_back(Effect::phase(StreamFeedRelayPhase::off()));
    out.push_back(Effect::refuse(message));
    out.push_back(disconnectLine(message));
}

}  // namespace cantavo
