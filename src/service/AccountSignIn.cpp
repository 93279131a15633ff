/*
 * Turns the signed-in account into JSON bytes and back, and keeps those bytes in the settings
 * under one key. save() goes through encode() and load() through decode(), so the two must agree
 * on the three member names and the time format. Failures come back as an empty optional, not as
 * an exception for a bad record.
 */
#include "service/AccountSignIn.h"

#include <nlohmann/json.hpp>

#include "core/Dates.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Settings.h"

namespace cantavo::AccountSignIn {

std::optional<std::vector<std::uint8_t>> encode(const Identity& identity) {
    nlohmann::ordered_json value;
    value["accountID"] = identity.accountID;
    value["email"] = identity.email;
    // The stored time has whole seconds only, so an identity whose time carries a fraction does
    // not compare equal to the one read back.
    value["signedIn"] = dates::iso8601(identity.signedIn);
    try {
        const std::string text = writeJson(value);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Identity> decode(std::string_view bytes) {
    const nlohmann::json value = readJson(bytes);
    // This also turns away bytes that are not JSON, before the lookups below, which expect an
    // object.
    if (!value.is_object()) return std::nullopt;
    auto textOf = [&value](const char* key) -> std::optional<std::string> {
        auto it = value.find(key);
        if (it == value.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto accountID = textOf("accountID");
    auto email = textOf("email");
    auto signedIn = textOf("signedIn");
    // All three members are needed: a record lacking one, or holding a number where a text
    // belongs, is refused whole rather than filled with blanks.
    if (!accountID || !email || !signedIn) return std::nullopt;
    auto date = dates::parseInternetDateTime(*signedIn);
    if (!date) return std::nullopt;
    return Identity{std::move(*accountID), std::move(*email), *date};
}

std::optional<Identity> load(const Settings& defaults) {
    auto bytes = defaults.bytes(kSettingsKey);
    if (!bytes) return std::nullopt;
    return decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

void save(const Identity& identity, Settings& defaults) {
    if (auto bytes = encode(identity)) defaults.setBytes(kSettingsKey, *bytes);
    else defaults.remove(kSettingsKey);
}

}  // namespace cantavo::AccountSignIn
