#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/Error.h"

namespace cantavo {

// A repository named in a way the model hub does not accept ("owner/name").
class InvalidRepositoryId : public Error {
public:
    explicit InvalidRepositoryId(std::string_view id);
    const std::string& id() const { return id_; }

private:
    std::string id_;
};

// A model repository's identifier on the model hub: "owner/name". Each part is 1 to 96 letters,
// digits, "-", "_" or "."; it neither begins nor ends with "-" or ".", and holds no "--" or "..".
// Such an identifier is safe both in an address and as two folder names.
struct RepositoryId {
    std::string owner;
    std::string name;

    static std::optional<RepositoryId> parse(std::string_view text);
    // Throws InvalidRepositoryId.
    static RepositoryId require(std::string_view text);
    static bool isValid(std::string_view text) { return parse(text).has_value(); }

    std::string text() const { return owner + "/" + name; }
};

// A file's path inside a repository as the hub lists it ("int4/config.json"): relative, parts
// joined by "/", no empty, "." or ".." part, no control character. Anything else could leave the
// repository's folder once used as a local path.
bool isSafeRelativePath(std::string_view path);

}  // namespace cantavo
