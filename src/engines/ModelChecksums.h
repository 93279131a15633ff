#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "engines/Engine.h"

namespace cantavo {

class ModelCache;

// Every downloaded model is checked file by file against SHA-256 digests built into the
// application before it is used. The built-in table lists each engine's repository and files;
// the digests are release data embedded by the build (data/model-checksums.json).
class ModelChecksums {
public:
    using Digests = std::map<std::string, std::string>;  // relative path -> 64 lowercase hex digits
    using Table = std::map<std::string, Digests>;        // repository -> its files

    // A check that failed for one file.
    class Failure : public Error {
    public:
        enum class Kind {
            unexpected,  // a file the table does not list
            mismatch,    // a listed file whose digest differs
            missing,     // a listed file that is not there
            notAFile,    // a link or another entry that is not a regular file
        };
        Failure(Kind kind, std::string repo, std::string path);
        Kind kind() const { return kind_; }
        const std::string& repo() const { return repo_; }
        const std::string& path() const { return path_; }
        bool operator==(const Failure& other) const {
            return kind_ == other.kind_ && repo_ == other.repo_ && path_ == other.path_;
        }

    private:
        Kind kind_;
        std::string repo_;
        std::string path_;
    };

    // A repository the table has no digests for: nothing of it can be checked, so nothing of it
    // is downloaded or loaded.
    class NotListed : public Error {
    public:
        explicit NotListed(const std::string& repo);
        const std::string& repo() const { return repo_; }

    private:
        std::string repo_;
    };

    // The release data: the revision downloads ask for and the digests of each repository.
    struct ReleaseData {
        std::map<std::string, std::string> revisions;  // repository -> revision, when one is named
        std::map<std::string, Digests> digests;        // repository -> what the data lists for it
    };
    // Reads release data as the build embeds it: {"<repository>": {"revision": "<text>", "files":
    // {"<path>": "<64 lowercase hex digits, or empty>"}}, ...}; an "about" member is a comment.
    // Throws Error naming the entry that is not of that form.
    static ReleaseData readReleaseData(std::string_view json);

    // The built-in table: 7 repositories, 83 files. A digest the release data lacks is empty,
    // and such a file never passes.
    static const Table& table();
    // The engine's repository in the built-in table, and the revision downloads ask for.
    static std::string repository(Engine engine);
    static std::vector<std::string> repos(Engine engine);  // always exactly one
    static std::string revision(std::string_view repo);    // "main" when the release data names none
    // The files the built-in table lists for the engine, sorted.
    static std::vector<std::string> files(Engine engine);

    // 64 lowercase hexadecimal digits.
    static bool isDigest(std::string_view text);

    // The file's SHA-256 as 64 lowercase hexadecimal digits, read in 8 MiB chunks.
    // Throws FileError when it cannot be opened or read.
    static std::string sha256(const std::filesystem::path& file);

    // Checks the engine's repository folder in the model cache against the table.
    static void verify(Engine engine, const Table& table, const ModelCache& cache);
    // Checks the folder of a repository an operator named in place of a built-in one against its
    // own entry of the table; NotListed, before its folder is touched, when the table lacks it.
    static void verifyNamed(const std::string& repo, const Table& table, const ModelCache& cache);

    // Checks a repository folder against its digests. Every file that fails (not listed, another
    // digest, not a regular file) is removed, then the first of those failures in path order is
    // thrown; without one, a listed file that is missing fails the check. A folder that cannot be
    // read fails with FileError, and so does a file that cannot be read (that file is left in place).
    static void verifyFolder(const std::filesystem::path& folder, const std::string& repo, const Digests& digests);
};

}  // namespace cantavo
