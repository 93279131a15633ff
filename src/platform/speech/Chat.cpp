/*
 * Gives chat roles their template names and tells whether a whole set of caches can be trimmed.
 */
#include "platform/speech/Chat.h"

#include "platform/speech/LanguageModel.h"

namespace cantavo {

std::string_view roleName(ChatRole role) {
    switch (role) {
        case ChatRole::system: return "system";
        case ChatRole::user: return "user";
        case ChatRole::assistant: return "assistant";
    }
    return "user";
}

bool canTrimAll(const KeyValueCaches& caches) {
    for (const auto& cache : caches) {
        // A null cache counts as untrimmable; an empty set passes.
        if (!cache || !cache->isTrimmable()) return false;
    }
    return true;
}

}  // namespace cantavo
