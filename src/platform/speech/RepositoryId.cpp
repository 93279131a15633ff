/*
 * Checks names that come from outside before they are used as repository identifiers or local
 * paths. parse splits at the first slash and tests both halves by the same rule, and require turns
 * its empty result into an exception. isSafeRelativePath applies a looser rule to each part of a
 * file path.
 */
#include "platform/speech/RepositoryId.h"

namespace cantavo {
namespace {

bool isValidPart(std::string_view part) {
    if (part.empty() || part.size() > 96) return false;
    for (char c : part) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                  c == '.';
        if (!ok) return false;
    }
    auto edge = [](char c) { return c == '-' || c == '.'; };
    // Reading the ends relies on the check for an empty part above. An underscore may stand at
    // either end.
    if (edge(part.front()) || edge(part.back())) return false;
    return part.find("--") == std::string_view::npos && part.find("..") == std::string_view::npos;
}

}  // namespace

static std::string invalidText(std::string_view id) {
    std::string text = "\"";
    text.append(id);
    text.append("\" is not a model repository: write it as owner/name.");
    return text;
}

InvalidRepositoryId::InvalidRepositoryId(std::string_view id) : Error(invalidText(id)), id_(id) {}

std::optional<RepositoryId> RepositoryId::parse(std::string_view text) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view owner = text.substr(0, slash);
    std::string_view name = text.substr(slash + 1);
    // A second slash lands in the name and is refused there: "a/b/c" gives the name "b/c".
    if (!isValidPart(owner) || !isValidPart(name)) return std::nullopt;
    return RepositoryId{std::string(owner), std::string(name)};
}

RepositoryId RepositoryId::require(std::string_view text) {
    auto id = parse(text);
    if (!id) throw InvalidRepositoryId(text);
    return *id;
}

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.size() > 1024) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('/', start);
        std::string_view part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Also catches a leading, doubled or trailing slash, since each leaves an empty part.
        if (part.empty() || part == "." || part == "..") return false;
        // Read as unsigned, so that bytes of non-ASCII UTF-8 letters do not count as below 0x20.
        for (unsigned char c : part) {
            if (c < 0x20 || c == 0x7f || c == '\\') return false;
        }
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace cantavo
