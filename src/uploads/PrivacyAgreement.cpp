/*
 * Holds the accepted policy version in memory and in the settings, and words the log line that
 * records an agreement. The constructor fills the property from the settings; accept() sets the
 * property first, then the settings, and last logs the line that acceptedLine() builds.
 */
#include "uploads/PrivacyAgreement.h"

#include "core/Settings.h"

namespace cantavo {

std::optional<std::string> PrivacyPolicy::url(const AppProperties& properties) {
    return properties.string("CVPrivacyPolicyURL");
}

PrivacyAgreement::PrivacyAgreement(Settings& defaults, std::function<std::optional<bool>()> sessionLogs,
                                   std::function<void(const std::string&)> log)
    : defaults_(defaults),
      sessionLogs_(std::move(sessionLogs)),
      log_(std::move(log)),
      // Settings read a text only from a text: a number or a flag stored here is no agreement.
      acceptedVersion_(defaults.string(kKey)) {}

void PrivacyAgreement::accept(std::optional<bool> sentBefore) {
    acceptedVersion_.set(std::string(PrivacyPolicy::version));
    defaults_.setString(kKey, PrivacyPolicy::version);
    // A missing callback and a choice never made both count as not sending. The choice is read
    // here, so it must be stored before accept() for the line to show it.
    const bool sendsNow = sessionLogs_ && sessionLogs_().value_or(false);
    if (log_) log_(acceptedLine(sendsNow, sentBefore));
}

std::string PrivacyAgreement::acceptedLine(bool sendsNow, std::optional<bool> sentBefore) {
    std::string line = std::string("Privacy policy ") + PrivacyPolicy::version + " accepted; session logs " +
                       (sendsNow ? "sent to help improve Cantavo" : "not sent");
    // Before on and now off gives "not sent (was on)"; none before, or the same as now, adds
    // nothing.
    if (sentBefore && *sentBefore != sendsNow) line += *sentBefore ? " (was on)" : " (was off)";
    return line;
}

}  // namespace cantavo
