/*
 * Reads the pack publishing key and key ring from application properties, and supplies that ring
 * to the LanguagePackFile::open overload that takes none.
 */
#include "language/PackKeys.h"

#include "core/Settings.h"

namespace cantavo {
namespace packkeys {

std::string publishingKey(const AppProperties& properties) {
    return properties.string(kPublishingKeyProperty).value_or("");
}

LanguagePackFile::KeyRing keyRing(const AppProperties& properties) {
    return LanguagePackFile::parseKeyRing(properties.string(kKeyRingProperty).value_or(""));
}

std::string publishingKey() { return publishingKey(AppProperties::installed()); }
LanguagePackFile::KeyRing keyRing() { return keyRing(AppProperties::installed()); }

}  // namespace packkeys

LanguagePackFile::Contents LanguagePackFile::open(const Bytes& file, std::string_view publicKey,
                                                  const std::optional<Bytes>& key) {
    // The ring is read again on each call, even when `key` is given and the ring goes unused.
    return open(file, publicKey, key, packkeys::keyRing());
}

}  // namespace cantavo
