#pragma once
// The privacy policy this build carries and the user's agreement to it. The agreement remembers
// the version agreed to; a build with a newer policy asks again. `isCurrent` is the one test of
// whether the user agreed, for every part that must not go on without it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Signal.h"

namespace cantavo {

class AppProperties;
class Settings;

struct PrivacyPolicy {
    // Compared for equality only, never ordered.
    static constexpr const char* version = "2026-12-08";
    static constexpr const char* effectiveDate = "December 8, 2026";
    // The policy's page, the application property "CVPrivacyPolicyURL"; none when absent.
    static std::optional<std::string> url(const AppProperties& properties);

    // One part of the policy's text; titles are unique, so a title names its section.
    struct Section {
        std::string title;
        std::vector<std::string> paragraphs;
        bool operator==(const Section&) const = default;
    };
    // The paragraph above the sections, and the sections in their order.
    static const std::string& introduction();
    static const std::vector<Section>& sections();
};

// Main executor only.
class PrivacyAgreement {
public:
    static constexpr const char* kKey = "privacyPolicyAccepted";

    // `sessionLogs`: this computer's choice of sending session logs (none: never made), for the
    // agreement's log line; `log` writes that line to the session log.
    PrivacyAgreement(Settings& defaults, std::function<std::optional<bool>()> sessionLogs,
                     std::function<void(const std::string& line)> log);

    // The version agreed to, read from the settings once, here; a value that is not a text is none.
    const std::optional<std::string>& acceptedVersion() const { return acceptedVersion_.get(); }
    // Changes what `isCurrent` answers without storing anything; only accept() stores.
    void setAcceptedVersion(std::optional<std::string> version) { acceptedVersion_.set(std::move(version)); }
    Signal<std::optional<std::string>>& acceptedVersionChanged() { return acceptedVersion_.changed; }

    bool isCurrent() const { return acceptedVersion_.get() == std::string(PrivacyPolicy::version); }

    // The user agreed to the current policy. `sentBefore`: the session-logs choice before this
    // agreement, none at a first agreement.
    void accept(std::optional<bool> sentBefore);

    // "Privacy policy 2026-12-08 accepted; session logs …", with " (was on)" or " (was off)" when
    // the choice changed with the agreement.
    static std::string acceptedLine(bool sendsNow, std::optional<bool> sentBefore);

private:
    Settings& defaults_;
    std::function<std::optional<bool>()> sessionLogs_;
    std::function<void(const std::string&)> log_;
    Property<std::optional<std::string>> acceptedVersion_;
};

}  // namespace cantavo
