#pragma once
#include <string>

#include "language/LanguagePackFile.h"

namespace cantavo {

class AppProperties;

// The keys of language packs, as the application is configured: application properties with
// defaults that the build sets (a release build its own keys, other builds keys made by the build).
namespace packkeys {

// The Base64 text of the maker's Ed25519 publishing key (44 characters).
constexpr const char* kPublishingKeyProperty = "CVPublishingKey";
// The symmetric key ring: "id:Base64" entries separated by commas.
constexpr const char* kKeyRingProperty = "CVPackKeys";

std::string publishingKey(const AppProperties& properties);
LanguagePackFile::KeyRing keyRing(const AppProperties& properties);
// The same from the installed application's properties.
std::string publishingKey();
LanguagePackFile::KeyRing keyRing();

}  // namespace packkeys
}  // namespace cantavo
