/*
 * Keeps a group's tokens in one of two places, the desktop keyring or a private JSON file. load()
 * asks the keyring first and turns to the file when the keyring holds no item; save() clears both
 * places, then writes to the file if there is no keyring service. Both places use the form that
 * Tokens::stored() writes and Tokens::fromStored() reads back.
 */
#include "planningcenter/PlanningCenterKeychain.h"

#include <system_error>

#include "core/BuildInfo.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "platform/secrets/SecretService.h"

namespace cantavo::PlanningCenterKeychain {
namespace {

// Stored tokens are a short JSON object: a file much longer than any is not one.
constexpr std::uintmax_t kLongestFile = 64 * 1024;

std::optional<PlanningCenterConnection::Tokens> fromFile(const std::string& group) {
    const auto file = fileOf(group);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A missing file ends here as an error. 65536 bytes are still read, 65537 are not.
    if (error || size > kLongestFile) return std::nullopt;
    const auto bytes = files::readIfPresent(file);
    if (!bytes) return std::nullopt;
    return PlanningCenterConnection::Tokens::fromStored(*bytes);
}

void removeFile(const std::string& group) {
    std::error_code ignored;
    std::filesystem::remove(fileOf(group), ignored);
}

}  // namespace

std::string service() { return std::string(build::bundleIdentifier()) + ".planningcenter.connection"; }

std::filesystem::path fileOf(const std::string& group) {
    return folders::applicationSupport() / "Planning Center" / (files::safeName(group, "default") + ".json");
}

std::optional<PlanningCenterConnection::Tokens> load(const std::string& group) {
    const secrets::Lookup lookup = secrets::lookupPassword(service(), group);
    switch (lookup.kind) {
        case secrets::Lookup::Kind::found: return PlanningCenterConnection::Tokens::fromStored(lookup.secret);
        // A keyring that failed is not the same as one without the item, so the file is not
        // consulted.
        case secrets::Lookup::Kind::failed: return std::nullopt;
        case secrets::Lookup::Kind::missing: break;
    }
    return fromFile(group);
}

void save(const PlanningCenterConnection::Tokens& tokens, const std::string& group) {
    // Clears both places first, so that a leftover file cannot answer for a group whose tokens now
    // belong in the keyring. If storing then fails, the group has no tokens rather than old ones.
    remove(group);
    const std::string stored = tokens.stored();
    switch (secrets::storePassword(service(), group, stored)) {
        case secrets::Stored::stored:
        case secrets::Stored::failed: return;
        case secrets::Stored::noService: break;
    }
    try {
        const auto file = fileOf(group);
        files::createPrivateFolder(file.parent_path());
        files::writeAtomically(file, stored, true);
    } catch (const FileError&) {
        // Not kept: the next header request finds no tokens and the group connects again.
    }
}

void remove(const std::string& group) {
    secrets::clearPassword(service(), group);
    removeFile(group);
}

}  // namespace cantavo::PlanningCenterKeychain
