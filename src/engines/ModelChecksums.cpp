/*
 * Checks downloaded model folders against the SHA-256 digests built into the program. The file
 * lists in the code say which paths a model consists of, and the embedded JSON supplies their
 * digests and the repository revisions; both are merged once, on first use, into a table shared
 * for the life of the process. verify and verifyNamed look a repository up in the table they are
 * given and pass its digests to verifyFolder. That method changes the disk: it tries to delete
 * each file that fails before it throws, so it must only be pointed at a model's own cache folder.
 */
#include "engines/ModelChecksums.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "core/Files.h"
#include "core/JsonReader.h"
#include "platform/crypto/Crypto.h"
#include "platform/speech/ModelCache.h"

namespace cantavo {

namespace generated {
// Must end with a NUL, because it is passed on as a string_view that finds its length that way.
extern const char kModelChecksumsJson[];
}

namespace {

namespace fs = std::filesystem;

// Bytes read at a time while hashing; the buffer is put on the heap because it is too large for a
// thread's stack.
constexpr std::size_t kChunk = 8 * 1024 * 1024;

// The paths are relative to the repository's folder and use forward slashes, the form in which
// verifyFolder compares them.
struct Listing {
    Engine engine;
    std::string repo;
    std::vector<std::string> files;
};

// "folder/{a, b}" expanded.
std::vector<std::string> under(const std::string& folder, std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* n : names) out.push_back(folder + "/" + n);
    return out;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

// The list that decides which files belong to a model. A path added here without a digest in the
// embedded JSON fails verification, and a file on disk that is not listed here is treated as
// foreign and removed.
const std::vector<Listing>& listings() {
    static const std::vector<Listing> all = [] {
        // The number in each name is the count of files. The second set adds metadata.json to the
        // first, and the third adds model.mlmodel to the second.
        auto coreML4 = {"analytics/coremldata.bin", "coremldata.bin", "model.mil", "weights/weight.bin"};
        auto coreML5 = {"analytics/coremldata.bin", "coremldata.bin", "metadata.json", "model.mil",
                        "weights/weight.bin"};
        auto coreML6 = {"analytics/coremldata.bin", "coremldata.bin", "metadata.json", "model.mil", "model.mlmodel",
                        "weights/weight.bin"};
        std::vector<Listing> list;
        list.push_back({Engine::speech, "cantavo-models/nemotron-streaming-asr-0.6b-coreml-int8",
                        joined({{"config.json"},
                                under("decoder.mlmodelc", coreML4),
                                under("encoder.mlmodelc", coreML4),
                                under("joint.mlmodelc", coreML4),
                                {"languages.json", "tokenizer.model", "vocab.json"}})});
        list.push_back({Engine::whisperSpeech, "cantavo-models/whisper-large-v3-turbo-coreml",
                        joined({under("AudioEncoder.mlmodelc", coreML6),
                                under("MelSpectrogram.mlmodelc", coreML5),
                                under("TextDecoder.mlmodelc", coreML6),
                                under("TextDecoderContextPrefill.mlmodelc", coreML5),
                                {"config.json", "generation_config.json", "manifest.json", "tokenizer.json",
                                 "tokenizer_config.json"}})});
        list.push_back({Engine::voiceDetection, "cantavo-models/silero-vad-v6.2.1-coreml",
                        joined({{"config.json"}, under("silero_vad.mlmodelc", coreML5)})});
        // This model nests two inner models whose weight files carry their own numbers, so the
        // shared sets do not fit and the names are spelled out.
        list.push_back(
            {Engine::speakerSeparation, "cantavo-models/sortformer-streaming-diarization-coreml",
             joined({under("Sortformer_streaming.mlmodelc",
                           {"analytics/coremldata.bin", "coremldata.bin", "metadata.json"}),
                     under("Sortformer_streaming.mlmodelc/model0",
                           {"analytics/coremldata.bin", "coremldata.bin", "model.mil", "weights/0-weight.bin"}),
                     under("Sortformer_streaming.mlmodelc/model1",
                           {"analytics/coremldata.bin", "coremldata.bin", "model.mil", "weights/1-weight.bin"}),
                     {"config.json"}})});
        list.push_back({Engine::translation, "cantavo-models/madlad400-3b-mt-mlx-4bit",
                        joined({{"config.json"},
                                under("int4", {"config.json", "model.safetensors", "special_tokens_map.json",
                                               "tokenizer.json", "tokenizer_config.json"})})});
        list.push_back({Engine::advancedTranslation,
                        "cantavo-models/gemma-4-e4b-it-mlx-4bit",
                        {"config.json", "generation_config.json", "model.safetensors", "model.safetensors.index.json",
                         "tokenizer.json", "tokenizer_config.json"}});
        list.push_back(
            {Engine::highPerformanceTranslation,
             "cantavo-models/gemma-4-26b-a4b-it-mlx-4bit",
             {"chat_template.jinja", "config.json", "generation_config.json", "model-00001-of-00003.safetensors",
              "model-00002-of-00003.safetensors", "model-00003-of-00003.safetensors", "model.safetensors.index.json",
              "processor_config.json", "tokenizer.json", "tokenizer_config.json"}});
        return list;
    }();
    return all;
}

// An engine without an entry throws, so a new engine needs a listing before its repository or
// files are asked for.
const Listing& listing(Engine engine) {
    for (const auto& l : listings()) {
        if (l.engine == engine) return l;
    }
    throw Error("No model repository for " + std::string(rawValue(engine)));
}

struct BuiltIn {
    std::map<std::string, std::string> revisions;
    ModelChecksums::Table table;
};

// Built on the first call, and safely so when several threads arrive together. If reading the JSON
// throws, nothing is kept and the next call tries again.
const BuiltIn& builtIn() {
    static const BuiltIn data = [] {
        BuiltIn d;
        const auto release = ModelChecksums::readReleaseData(generated::kModelChecksumsJson);
        d.revisions = release.revisions;
        // The code's listings drive the merge: a path that only the JSON names does not enter the
        // table.
        for (const auto& l : listings()) {
            auto& digests = d.table[l.repo];
            auto listed = release.digests.find(l.repo);
            for (const auto& path : l.files) {
                std::string digest;
                if (listed != release.digests.end()) {
                    if (auto it = listed->second.find(path); it != listed->second.end()) digest = it->second;
                }
                // A path without a digest is still entered, with an empty one. No computed hash
                // equals it, so such a file is reported as a mismatch rather than passed.
                digests[path] = digest;
            }
        }
        return d;
    }();
    return data;
}

// A failed removal is ignored, since the caller records the failure anyway. On a symbolic link
// this removes the link and not its target.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

FileError unreadableFolder(const std::string& repo, const std::string& why) {
    return FileError("The model folder of " + repo + " could not be read (" + why + ").");
}

}  // namespace

// The base class is built before the members, so the message is composed from repo and path before
// they are moved away.
ModelChecksums::Failure::Failure(Kind kind, std::string repo, std::string path)
    : Error([&] {
          std::string text = repo + ": " + path;
          switch (kind) {
              case Kind::unexpected: return text + " is not part of the model this app was built with";
              case Kind::mismatch: return text + " does not match the model this app was built with";
              case Kind::missing: return text + " is missing from the model";
              case Kind::notAFile: return text + " is not a regular file";
          }
          return text;
      }()),
      kind_(kind),
      repo_(std::move(repo)),
      path_(std::move(path)) {}

// Capital letters are refused, because sha256 writes lowercase and the two are compared as plain
// text.
bool ModelChecksums::isDigest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One malformed entry rejects the whole text with an error, so a partly read table is never
// returned.
ModelChecksums::ReleaseData ModelChecksums::readReleaseData(std::string_view text) {
    const nlohmann::json json = readJson(text);
    if (!json.is_object()) throw Error("The model checksums are not a JSON object.");
    ReleaseData data;
    for (const auto& [repo, entry] : json.items()) {
        // This key is skipped without a look at its value, which need not be an object.
        if (repo == "about") continue;
        if (!entry.is_object()) throw Error("The model checksums of " + repo + " are not an object.");
        // The revision is optional, while the "files" object below is required of every
        // repository.
        if (auto revision = entry.find("revision"); revision != entry.end()) {
            if (!revision->is_string()) throw Error("The revision of " + repo + " in the model checksums is not text.");
            data.revisions[repo] = revision->get<std::string>();
        }
        auto files = entry.find("files");
        if (files == entry.end() || !files->is_object())
            throw Error("The model checksums of " + repo + " list no files.");
        auto& digests = data.digests[repo];
        for (const auto& [path, digest] : files->items()) {
            // An empty digest is accepted here as a listed path without a known hash; anything
            // else must have the full form.
            if (!digest.is_string() ||
                !(digest.get_ref<const std::string&>().empty() || isDigest(digest.get<std::string>())))
                throw Error("The digest of " + repo + ": " + path +
                            " in the model checksums is not 64 hexadecimal digits.");
            digests[path] = digest.get<std::string>();
        }
    }
    return data;
}

const ModelChecksums::Table& ModelChecksums::table() { return builtIn().table; }

std::string ModelChecksums::repository(Engine engine) { return listing(engine).repo; }

std::vector<std::string> ModelChecksums::repos(Engine engine) { return {repository(engine)}; }

std::string ModelChecksums::revision(std::string_view repo) {
    const auto& revisions = builtIn().revisions;
    auto it = revisions.find(std::string(repo));
    // A repository with no revision, or an empty one, falls back to "main".
    return it == revisions.end() || it->second.empty() ? std::string("main") : it->second;
}

std::vector<std::string> ModelChecksums::files(Engine engine) {
    // A copy is sorted, so the shared listing keeps its order.
    auto files = listing(engine).files;
    std::sort(files.begin(), files.end());
    return files;
}

// Hashes the file in chunks, so memory use does not grow with the size of the model, and returns
// 64 lowercase hexadecimal digits.
std::string ModelChecksums::sha256(const fs::path& file) {
    // Non-blocking mode keeps the open from hanging if the path turns out to be a pipe with no
    // writer. The handle closes the descriptor on every way out, including the throws below.
    files::FileHandle fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen()) throw FileError("Could not open " + file.string() + ": " + std::strerror(errno));
    ::posix_fadvise(fd.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    crypto::Sha256 digest;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    for (;;) {
        ssize_t n = ::read(fd.fd(), buffer.get(), kChunk);
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            throw FileError("Could not read " + file.string() + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        digest.update(buffer.get(), static_cast<std::size_t>(n));
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t byte : digest.finish()) {
        // The high half of the byte comes first: 0xAF gives "a", then "f".
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

void ModelChecksums::verifyNamed(const std::string& repo, const Table& table, const ModelCache& cache) {
    auto it = table.find(repo);
    // Thrown before the folder is touched. With no digests verifyFolder would take every file for
    // a foreign one and delete it.
    if (it == table.end() || it->second.empty()) throw NotListed(repo);
    verifyFolder(cache.folder(repo), repo, it->second);
}

void ModelChecksums::verify(Engine engine, const Table& table, const ModelCache& cache) {
    for (const auto& repo : repos(engine)) {
        fs::path folder = cache.folder(repo);
        auto it = table.find(repo);
        // A repository absent from the table gets empty digests here and cannot pass: verifyFolder
        // rejects any file it finds and also refuses an empty folder.
        verifyFolder(folder, repo, it == table.end() ? Digests{} : it->second);
    }
}

ModelChecksums::NotListed::NotListed(const std::string& repo)
    : Error(repo +
            " is not in this build's checksum table, so its files cannot be checked; name a local model "
            "folder instead to use it unchecked"),
      repo_(repo) {}

// Lists the folder first, then compares each file and finally looks for missing ones. All entries
// are examined and the bad ones removed before the first failure is thrown, so one call deals with
// the whole folder.
void ModelChecksums::verifyFolder(const fs::path& folder, const std::string& repo, const Digests& digests) {
    std::error_code ec;
    // The link itself is examined, so a symbolic link in place of the model folder is refused even
    // when it leads to a folder.
    auto status = fs::symlink_status(folder, ec);
    if (!fs::is_directory(status))
        throw unreadableFolder(repo, fs::exists(status) ? "it is not a folder" : "it does not exist");

    struct Entry {
        std::string path;
        bool regular;
    };
    // Collected in full before anything is deleted, because removing files during the walk could
    // disturb the iterator.
    std::vector<Entry> entries;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec) throw unreadableFolder(repo, ec.message());
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        auto type = it->symlink_status(ec).type();
        if (ec) throw unreadableFolder(repo, ec.message());
        // Folders are walked but not recorded, so an extra empty folder does not count as a
        // failure. Links to folders are not followed; they are recorded as entries that are not
        // regular files.
        if (type == fs::file_type::directory) continue;
        entries.push_back({it->path().lexically_relative(folder).generic_string(), type == fs::file_type::regular});
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop; without
    // this check a partly read folder would look complete.
    if (ec) throw unreadableFolder(repo, ec.message());
    // Sorting makes the reported failure independent of the order in which the file system lists
    // entries.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

    std::vector<Failure> failures;
    std::set<std::string> present;
    for (const auto& entry : entries) {
        // Noted before the checks, so a file removed below is not reported a second time as
        // missing.
        present.insert(entry.path);
        fs::path file = folder / entry.path;
        // Tested before hashing, which would otherwise follow a symbolic link and accept content
        // from outside the folder.
        if (!entry.regular) {
            removeQuietly(file);
            failures.emplace_back(Failure::Kind::notAFile, repo, entry.path);
            continue;
        }
        auto listed = digests.find(entry.path);
        if (listed == digests.end()) {
            removeQuietly(file);
            failures.emplace_back(Failure::Kind::unexpected, repo, entry.path);
            continue;
        }
        if (sha256(file) != listed->second) {
            removeQuietly(file);
            failures.emplace_back(Failure::Kind::mismatch, repo, entry.path);
        }
    }
    // Missing files are added last, so one is reported only when no file that was present failed.
    for (const auto& [path, digest] : digests) {
        if (!present.count(path)) failures.emplace_back(Failure::Kind::missing, repo, path);
    }
    if (!failures.empty()) throw failures.front();
    // With nothing listed, nothing was checked: such a folder never passes.
    if (digests.empty()) throw Error(repo + " is not a model this app was built with");
}

}  // namespace cantavo
