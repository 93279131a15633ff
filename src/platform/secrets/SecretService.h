#pragma once
// Password items of the desktop's Secret Service (the keyring: GNOME Keyring, KWallet), over
// libsecret: looked up and removed by the attributes "service" and "account", the way
// `secret-tool` names them. A machine with no Secret Service at all (no session bus, or none on
// it) has no items; only a running service that answers with an error is a failure.
//
// Each call may block while the service asks the user to unlock the keyring: call it away from
// the main executor. Safe from any thread.
#include <optional>
#include <string>

namespace cantavo::secrets {

struct Lookup {
    enum class Kind { found, missing, failed };
    Kind kind = Kind::missing;
    std::string secret;   // found: the item's secret as stored
    int status = 0;       // failed: the code of the service's error
    std::string message;  // failed: the service's text for it
};

enum class Stored { stored, noService, failed };

Lookup lookupPassword(const std::string& service, const std::string& account);
// Stores the secret as the one item of that service and account in the default collection
// (replacing the one there was); noService when the machine has no keyring to keep it.
Stored storePassword(const std::string& service, const std::string& account, const std::string& secret);
// Removes every such item; false when a running service answered with an error.
bool clearPassword(const std::string& service, const std::string& account);
// The text the service gave with the last failure of this code; none when none came.
std::optional<std::string> failureText(int status);

}  // namespace cantavo::secrets
