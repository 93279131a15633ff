/*
 * Turns the relay's values into short text, so a failed expectation shows readable effects instead
 * of raw bytes. GoogleTest finds a PrintTo through the namespace of its argument, so these
 * overloads must stay in the namespace of the types they print. A list of effects is printed one
 * by one: the effect printer visits the variant and passes phases and timer tokens on to their own
 * functions.
 */
#pragma once
// Readable failures for the phones relay's values.
#include <ostream>

#include "core/Overloaded.h"
#include "feed/StreamFeedRelayEngine.h"

namespace cantavo {

// The switch has no default, so a compiler can warn when a token is added without a name; the
// final return covers a value outside the enumeration.
inline const char* tokenName(StreamFeedRelayToken token) {
    switch (token) {
        case StreamFeedRelayToken::coalesce: return "coalesce";
        case StreamFeedRelayToken::heartbeat: return "heartbeat";
        case StreamFeedRelayToken::stall: return "stall";
        case StreamFeedRelayToken::reconnect: return "reconnect";
        case StreamFeedRelayToken::stable: return "stable";
        case StreamFeedRelayToken::disableWait: return "disableWait";
        case StreamFeedRelayToken::auth: return "auth";
        case StreamFeedRelayToken::tokenRetry: return "tokenRetry";
    }
    return "?";
}

// A missing count prints as live(none), which keeps it apart from live(0).
inline void PrintTo(const StreamFeedRelayPhase& phase, std::ostream* os) {
    switch (phase.kind) {
        case StreamFeedRelayPhase::Kind::live:
            *os << "live(" << (phase.viewers ? std::to_string(*phase.viewers) : "none") << ")";
            return;
        case StreamFeedRelayPhase::Kind::notice: *os << "notice(" << phase.text << ")"; return;
        case StreamFeedRelayPhase::Kind::off: *os << "off"; return;
        case StreamFeedRelayPhase::Kind::connecting: *os << "connecting"; return;
    }
}

inline void PrintTo(const StreamFeedRelayEffect& effect, std::ostream* os) {
    using E = StreamFeedRelayEffect;
    // There must be a lambda for each kind of effect, or the visit doesn't compile. Frame text is
    // cut to 160 characters to keep a failure short, so two long frames that differ later look
    // alike here.
    std::visit(Overloaded{
                   [&](const E::PostReset& e) { *os << "postReset(" << e.key << ")"; },
                   [&](const E::Send& e) { *os << "send(" << e.text.substr(0, 160) << ")"; },
                   [&](const E::Close& e) { *os << "close(" << e.code << ", " << e.reason << ")"; },
                   [&](const E::Schedule& e) { *os << "schedule(" << tokenName(e.token) << ", " << e.after.count() << ")"; },
                   [&](const E::Cancel& e) { *os << "cancel(" << tokenName(e.token) << ")"; },
                   [&](const E::Phase& e) {
                       *os << "phase(";
                       PrintTo(e.phase, os);
                       *os << ")";
                   },
                   [&](const E::Url& e) { *os << "url(" << e.url << ")"; },
                   [&](const E::Log& e) { *os << "log(" << e.line << ")"; },
                   [&](const E::Refuse& e) { *os << "refuse(" << e.text << ")"; },
                   [&](const E::PostLink&) { *os << "postLink"; },
                   [&](const E::Connect&) { *os << "connect"; },
               },
               effect.value);
}

inline void PrintTo(const StreamFeedRelaySocketEvent& event, std::ostream* os) {
    if (const auto* text = std::get_if<StreamFeedRelaySocketEvent::Text>(&event.value)) {
        *os << "text(" << text->text << ")";
        return;
    }
    // Relies on a closing being the only other alternative; std::get throws for anything else.
    const auto& closed = std::get<StreamFeedRelaySocketEvent::Closed>(event.value);
    *os << "closed(" << closed.code << ", " << closed.reason << ")";
}

inline void PrintTo(const StreamFeedRelayFault& fault, std::ostream* os) {
    *os << "fault(" << fault.status() << ", " << fault.message() << ")";
}

}  // namespace cantavo
