#pragma once
// The Planning Center tokens of each church group: one item of the desktop's keyring (the Secret
// Service) with the service "<bundle id>.planningcenter.connection" and the group key as account,
// holding the tokens' stored form. A machine with no keyring at all (a headless one) keeps them
// in a private file instead: "<application support>/Planning Center/<group key as a file
// name>.json", 0600 in a 0700 folder. None of the three fails or reports anything; a failed read
// is no tokens. Each may block while the keyring asks to be unlocked; safe from any thread.
#include <filesystem>
#include <optional>
#include <string>

#include "planningcenter/PlanningCenterConnection.h"

namespace cantavo {

namespace PlanningCenterKeychain {

// "<bundle id>.planningcenter.connection".
std::string service();
// The private file of a group on a machine without a keyring.
std::filesystem::path fileOf(const std::string& group);

std::optional<PlanningCenterConnection::Tokens> load(const std::string& group);
// Replaces the group's tokens.
void save(const PlanningCenterConnection::Tokens& tokens, const std::string& group);
void remove(const std::string& group);

}  // namespace PlanningCenterKeychain
}  // namespace cantavo
