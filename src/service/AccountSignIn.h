#pragma once
// The signed-in account as this computer keeps it, and which sign-in prompt is due. The identity
// is stored under the settings key "cantavoAccount" as UTF-8 JSON bytes: {"accountID", "email",
// "signedIn"}, the time an internet date-time in UTC to the whole second.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Time.h"

namespace cantavo {

class Settings;

namespace AccountSignIn {

inline constexpr const char* kSettingsKey = "cantavoAccount";

struct Identity {
    std::string accountID;
    std::string email;
    Date signedIn{};  // when this computer completed the sign-in
    bool operator==(const Identity&) const = default;
};

enum class Prompt {
    none,           // no sign-in prompt is due
    sheet,          // the sign-in sheet, its address or code form
    offlineNotice,  // the sheet's offline form, which lets the user go on without signing in
};

// The stored form, and back; none when the bytes are no such record (or the identity cannot be
// written: a text that is not UTF-8).
std::optional<std::vector<std::uint8_t>> encode(const Identity& identity);
std::optional<Identity> decode(std::string_view bytes);

// The stored identity; none when there is none or it cannot be read.
std::optional<Identity> load(const Settings& defaults);
// Stores the identity; one that cannot be written removes what was stored.
void save(const Identity& identity, Settings& defaults);

}  // namespace AccountSignIn
}  // namespace cantavo
