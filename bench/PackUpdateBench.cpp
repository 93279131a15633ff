// The menu's language-pack check as the operator waits for it: the account's manifest of 200
// entries and a 2 MB pack from the HTTPS double of the service on 127.0.0.1, checked, opened,
// cached and installed. Target: under 300 ms a check.
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/Base64.h"
#include "core/MainExecutor.h"
#include "core/Task.h"
#include "language/CurrentLanguagePack.h"
#include "language/LanguagePackWriter.h"
#include "platform/crypto/Crypto.h"
#include "platform/net/HttpClient.h"
#include "settings/PackUpdater.h"
#include "support/ServiceDouble.h"
#include "support/TempFolder.h"

namespace {

using namespace cantavo;
using Clock = std::chrono::steady_clock;

// Measures a language-pack check from the call to the installed result. The benchmark seals one
// large pack, lists it last in a manifest of older entries and has the service double answer with
// both. Each pass gives a new updater an installed pack of version 2.0 and drains the manual
// executor until the check is over; without an alert and version 3.0 in place the benchmark stops
// with an error. Seed, key and hash must agree between the sealed pack, the manifest and the
// updater's environment.
constexpr int kEntries = 200;
constexpr std::size_t kPackBytes = 2u << 20;

std::string hex(const crypto::Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : bytes) {
        // High half first, two digits for every byte with leading zeros kept: 0x0f becomes "0f",
        // and a SHA-256 sum of 32 bytes becomes 64 characters.
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xf];
    }
    return out;
}

// A pack of about 2 MB: a few hundred terms and long prompt texts, as packs grow.
std::string largePack(const crypto::Bytes& seed, const crypto::Bytes& key) {
    LanguagePackFile::Contents contents;
    contents.id = "cantavo";
    contents.version = "3.0";
    LanguagePackFile::Layer layer;
    layer.name = "core";
    for (int i = 0; i < 500; ++i) layer.vocabulary.push_back("term" + std::to_string(i));
    // Grows in steps of 48 bytes to 196,608, an eighth of three quarters of kPackBytes. The eight
    // prompts below together hold 1,572,864 bytes before sealing.
    std::string prompt;
    while (prompt.size() < kPackBytes * 3 / 4 / 8) prompt += "Translate the sermon faithfully, keeping names. ";
    for (int i = 0; i < 8; ++i) layer.prompts["system.part" + std::to_string(i)] = prompt;
    contents.layers.push_back(std::move(layer));
    const auto file = LanguagePackWriter::seal(contents, seed, "bench", key);
    return std::string(file.begin(), file.end());
}

void BM_MenuCheckOfALargeManifestAndPack(benchmark::State& state) {
    testing::ServiceDouble service;
    if (!service.failure().empty()) {
        state.SkipWithError(service.failure().c_str());
        return;
    }
    const auto seed = crypto::generateEd25519Seed();
    const auto key = crypto::randomBytes(32);
    const std::string pack = largePack(seed, key);
    // Taken over the sealed bytes exactly as they are served, so it has to be computed after the
    // pack is final.
    const std::string sum = hex(crypto::sha256(crypto::view(pack)));
    nlohmann::json entries = nlohmann::json::array();
    // Puts 199 entries ahead of the one to install: odd numbers share its id but have versions 2.1
    // to 2.197, even numbers belong to another id.
    for (int i = 0; i < kEntries - 1; ++i)
        entries.push_back({{"id", i % 2 ? "cantavo" : "other"},
                           {"version", "2." + std::to_string(i)},
                           {"minAppVersion", "1.0"},
                           {"url", "old-" + std::to_string(i) + ".cvpack"},
                           {"sha256", sum}});
    entries.push_back(
        {{"id", "cantavo"}, {"version", "3.0"}, {"minAppVersion", "1.0"}, {"url", "large.cvpack"}, {"sha256", sum}});
    const std::string manifest = nlohmann::json{{"packs", entries}}.dump();
    service.answerWith("GET v1/packs/manifest", [manifest](const testing::ServiceDouble::Request&) {
        return testing::ServiceDouble::Reply{200, {}, manifest, {}};
    });
    service.answerWith("GET packs/", [pack](const testing::ServiceDouble::Request&) {
        return testing::ServiceDouble::Reply{200, {}, pack, {}};
    });

    testing::TempFolder folder;
    ManualExecutor executor;
    auto session = std::make_shared<net::HttpClient>(net::HttpClient::Options{64u << 20, service.authorities()});
    double total = 0;
    for (auto _ : state) {
        LanguagePackFile::Contents builtIn;
        builtIn.id = "cantavo";
        builtIn.version = "2.0";
        // Rebuilt at 2.0 in each pass, because a holder kept from the pass before would already
        // have 3.0 and leave nothing newer to install.
        CurrentLanguagePack packs(std::make_shared<const LanguagePack>(builtIn, LanguagePack::Source::builtIn));
        PackUpdater::Environment environment;
        environment.executor = &executor;
        environment.manifestURL = service.base() + "packs/manifest.json";
        environment.cacheDirectory = folder / "Packs";
        // Derived from the seed that sealed the pack, as the key below is the one it was sealed
        // with; the updater needs the matching pair to accept and open it.
        environment.publicKey = base64::encode(crypto::ed25519PublicKey(seed));
        environment.key = key;
        environment.appVersion = "1.0.54";
        environment.session = session;
        environment.authorization = [] { return std::optional<std::string>("bench-token"); };
        environment.deviceToken = environment.authorization;
        environment.accountManifestURL = service.base() + "v1/packs/manifest";
        environment.isSignedIn = [] { return true; };
        environment.isOnline = [] { return true; };
        environment.active = [&packs] { return packs.current(); };
        environment.install = [&packs](const LanguagePack& p, bool realigning) {
            return packs.install(p, "1.0.54", realigning);
        };
        bool shown = false;
        environment.alert = [&shown](const PackUpdater::Message&) { shown = true; };
        // Made after packs and shown, which its callbacks hold by reference, so it goes out of
        // scope before them.
        auto updater = PackUpdater::make(std::move(environment));

        // This clock covers the check alone; the library's own time per iteration also includes
        // building the environment above.
        const auto t0 = Clock::now();
        updater->checkFromMenu();
        executor.runUntilIdle();
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!shown || packs.current()->version != "3.0") {
            state.SkipWithError("the check did not install the large pack");
            return;
        }
    }
    // Mean over the passes: 1,200 ms in total over 10 passes gives 120.
    state.counters["check_ms"] = total / static_cast<double>(state.iterations());
    state.counters["target_ms"] = 300;
}
BENCHMARK(BM_MenuCheckOfALargeManifestAndPack)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
