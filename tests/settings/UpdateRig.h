/*
 * Builds real sealed packs with the pack tool, serves them with a matching manifest, and runs the
 * updater over them on a manual executor. A test usually calls published() for each pack, passes
 * the entries to manifest(), makes an updater and calls check(). The callbacks of the environment
 * read and write the rig's own members, so a test steers the updater by setting fields such as
 * token or online and reads lines, reported and alerts afterwards. The rig must outlive the
 * updaters made from it.
 */
#pragma once
// What the tests of the language-pack updater and the remote settings share: the HTTPS double of
// the service serving a manifest and pack files that tools/cantavo-pack made with the test keys,
// the active pack of the application with a built-in "cantavo" 2.0, and the updater over them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Base64.h"
#include "core/Files.h"
#include "core/MainExecutor.h"
#include "core/Process.h"
#include "core/Text.h"
#include "language/CurrentLanguagePack.h"
#include "language/LanguagePack.h"
#include "language/LanguagePackWriter.h"
#include "platform/crypto/Crypto.h"
#include "platform/net/HttpClient.h"
#include "settings/PackUpdater.h"
#include "support/ServiceDouble.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

namespace fs = std::filesystem;

// CANTAVO_SOURCE_DIR is set by the build, so the fixtures are read from the source tree whatever
// the working directory.
inline fs::path updateFixtures() { return fs::path(CANTAVO_SOURCE_DIR) / "tests/fixtures/updates"; }

// The public half of the RFC 8032 test key that signs the test packs.
constexpr const char* kTestPublicKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
constexpr const char* kTestToken = "device-token-1";

// Dereferenced without a check, so the text must stay valid Base64. It also has to fit the key
// ring that toolPack() seals with, or the updater cannot open the packs.
inline LanguagePackFile::Bytes testPackKey() { return *base64::decode("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="); }

inline std::string textOf(const LanguagePackFile::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string sha256Hex(const std::string& bytes) {
    std::string out;
    // Two lower-case digits for each byte with a leading zero kept, so 10 becomes "0a" and a
    // digest always has 64 characters.
    for (std::uint8_t byte : crypto::sha256(crypto::view(bytes))) out += text::format("%02x", byte);
    return out;
}

// Seals a pack of the id and version with the pack tool, as the publisher does.
inline std::string toolPack(const fs::path& work, const std::string& id, const std::string& version,
                            const std::string& minAppVersion = "0.1") {
    // Names carry the id and version, so several packs can share one work folder: "cantavo" 2.5
    // uses source-cantavo-2.5 and cantavo-2.5.cvpack. Making the same pack again overwrites its
    // source files.
    const fs::path folder = work / ("source-" + id + "-" + version);
    fs::create_directories(folder);
    fs::copy_file(updateFixtures() / "pack/core.json", folder / "core.json", fs::copy_options::overwrite_existing);
    files::writeAtomically(folder / "pack.json", nlohmann::json{{"id", id},
                                                                {"version", version},
                                                                {"minAppVersion", minAppVersion},
                                                                {"note", "test pack " + version},
                                                                {"layers", {"core"}}}
                                                     .dump());
    const fs::path out = work / (id + "-" + version + ".cvpack");
    auto sealed = runProcess({CANTAVO_PACK_TOOL, "seal", folder.string(), "--signing-key",
                              (updateFixtures() / "signing-key.pem").string(), "--key-ring",
                              (updateFixtures() / "key-ring").string(), "--out", out.string()});
    // A failed run is reported with the tool's own error text, but the function goes on to read
    // the output file.
    EXPECT_EQ(sealed.exitCode, 0) << sealed.errorText;
    return files::read(out);
}

// The default 2.0 is the version that published packs are measured against: a test must offer a
// higher one to see an update.
inline std::shared_ptr<const LanguagePack> builtInPack(const std::string& version = "2.0") {
    LanguagePackFile::Contents contents;
    contents.id = "cantavo";
    contents.version = version;
    return std::make_shared<const LanguagePack>(contents, LanguagePack::Source::builtIn);
}

struct UpdateRig {
    ServiceDouble service;
    ManualExecutor executor;
    TempFolder home;
    CurrentLanguagePack packs{builtInPack()};
    // Serves as both the authorization and the device token, so clearing it takes both away at
    // once.
    std::optional<std::string> token = std::string(kTestToken);
    bool signedIn = true;
    bool online = true;
    std::vector<std::string> lines;
    std::vector<std::string> reported;
    std::vector<PackUpdater::Message> alerts;
    std::shared_ptr<const net::HttpClient> session =
        std::make_shared<net::HttpClient>(net::HttpClient::Options{64 * 1024 * 1024, service.authorities()});
    // The pack files the double serves, by path ("packs/x.cvpack").
    std::shared_ptr<std::map<std::string, std::string>> served = std::make_shared<std::map<std::string, std::string>>();
    // Guards served, which the test fills while the double's reply handler may be reading it.
    std::shared_ptr<std::mutex> servedLock = std::make_shared<std::mutex>();

    UpdateRig() {
        EXPECT_EQ(service.failure(), "");
        auto files = served;
        auto lock = servedLock;
        // Captures copies of the shared pointers and not the rig, so the map and the lock live as
        // long as the handler does. A path that was never served gets a 404.
        auto reply = [files, lock](const ServiceDouble::Request& request) {
            std::lock_guard<std::mutex> guard(*lock);
            auto it = files->find(request.path());
            if (it == files->end()) return ServiceDouble::Reply{404, {}, "", {}};
            return ServiceDouble::Reply{200, {{"Content-Type", "application/octet-stream"}}, it->second, {}};
        };
        service.answerWith("GET packs/", reply);
        service.answerWith("GET packs/beta/", reply);
    }

    std::string base() const { return service.base(); }
    std::string localhostBase() const { return "https://localhost:" + std::to_string(service.port()) + "/"; }

    void serve(const std::string& path, std::string bytes) {
        std::lock_guard<std::mutex> guard(*servedLock);
        (*served)[path] = std::move(bytes);
    }
    void manifest(nlohmann::json packs) {
        // The body is fixed at this call. Packs published later appear only after another call
        // with their entries.
        const std::string body = nlohmann::json{{"packs", std::move(packs)}}.dump();
        service.answerWith("GET v1/packs/manifest", [body](const ServiceDouble::Request&) {
            return ServiceDouble::Reply{200, {}, body, {}};
        });
    }
    // The bytes are only hashed, not served. Passing other bytes than those given to serve() makes
    // an entry whose digest does not match its download.
    static nlohmann::json entry(const std::string& version, const std::string& url, const std::string& bytes,
                                const std::string& id = "cantavo", const std::string& minAppVersion = "0.1") {
        return {{"id", id},
                {"version", version},
                {"minAppVersion", minAppVersion},
                {"url", url},
                {"sha256", sha256Hex(bytes)}};
    }
    // A pack made by the tool, served at "packs/<file>", and its manifest entry.
    nlohmann::json published(const std::string& version, const std::string& file, const std::string& id = "cantavo") {
        const std::string bytes = toolPack(home.path(), id, version);
        serve("packs/" + file, bytes);
        // The url is the bare file name while the bytes are served under "packs/", so the updater
        // has to resolve it as a relative address.
        return entry(version, file, bytes, id);
    }

    PackUpdater::Environment environment(bool configured = true) {
        PackUpdater::Environment e;
        e.executor = &executor;
        // A different address from the account manifest that manifest() answers. A request here
        // goes to the pack handler, which finds nothing unless a test serves
        // "packs/manifest.json".
        if (configured) e.manifestURL = base() + "packs/manifest.json";
        e.cacheDirectory = home / "Packs";
        e.publicKey = kTestPublicKey;
        e.key = testPackKey();
        e.appVersion = "1.0.54";
        e.session = session;
        e.authorization = [this] { return token; };
        e.deviceToken = [this] { return token; };
        e.accountManifestURL = base() + "v1/packs/manifest";
        e.isSignedIn = [this] { return signedIn; };
        e.isOnline = [this] { return online; };
        e.reportFailure = [this](const std::exception& error) { reported.push_back(error.what()); };
        e.active = [this] { return packs.current(); };
        e.install = [this](const LanguagePack& pack, bool realigning) {
            // The version repeats e.appVersion above; the two have to change together.
            return packs.install(pack, "1.0.54", realigning);
        };
        // Withdraws whichever pack is active and reports true when withdraw() returned something.
        e.dropDownloaded = [this] { return packs.withdraw({packs.current()->label()}) != nullptr; };
        e.log = [this](const std::string& line) { lines.push_back(line); };
        e.alert = [this](const PackUpdater::Message& message) { alerts.push_back(message); };
        return e;
    }
    std::shared_ptr<PackUpdater> updater(bool configured = true) { return PackUpdater::make(environment(configured)); }

    PackUpdater::Outcome check(PackUpdater& updater) {
        auto handle = spawn(executor, updater.check());
        executor.runUntilIdle();
        return handle.result();
    }

    // The requests to a path, in order.
    std::vector<ServiceDouble::Request> requestsTo(const std::string& path) const {
        std::vector<ServiceDouble::Request> found;
        for (const auto& request : service.requests())
            if (request.path() == path) found.push_back(request);
        return found;
    }
    std::vector<std::string> packRequests() const {
        std::vector<std::string> found;
        for (const auto& request : service.requests())
            if (request.path().rfind("packs/", 0) == 0) found.push_back(request.path());
        return found;
    }
};

}  // namespace cantavo::testing
