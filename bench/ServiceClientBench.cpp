// The service client's cost per call: 200 authorised POSTs to the HTTPS double of the service on
// 127.0.0.1, one after another on the kept connection, beside curl making the same 200 POSTs in
// one run (`curl -K`, which keeps its connection too); the target is within 1.5 times curl's
// time. And the token's load from memory, which every authorised request makes: under 1 us.
#include <chrono>
#include <cstdio>
#include <fstream>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"
#include "core/MainExecutor.h"
#include "core/Process.h"
#include "core/Task.h"
#include "log/SessionLog.h"
#include "service/ApiClient.h"
#include "service/ApiKeychain.h"
#include "support/ServiceDouble.h"
#include "support/TempFolder.h"

namespace {

using namespace cantavo;
using Clock = std::chrono::steady_clock;

// Both sides use this count: postAll loops over it and the curl config gets one url line for each,
// so a change here keeps the comparison even.
constexpr int kPosts = 200;
// The curl config below spells out this same JSON by hand with its quotes escaped; change both
// together or the two sides send different bodies.
const std::string kBody = R"({"events":[{"type":"app","appVersion":"1.0.54"}]})";

// Takes the client by value, so the coroutine keeps its own copy while suspended. Awaiting each
// call before building the next request keeps the posts strictly one after another, as curl does
// with its list of urls.
Task<void> postAll(ApiClient api) {
    for (int i = 0; i < kPosts; ++i) {
        net::HttpRequest request = api.request("v1/events");
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = kBody;
        co_await api.perform(std::move(request), true, false);
    }
}

double millisecondsOf(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_TwoHundredAuthorisedPostsBesideCurl(benchmark::State& state) {
    testing::ServiceDouble service;
    if (!service.failure().empty()) {
        state.SkipWithError(service.failure().c_str());
        return;
    }
    const auto curl = findProgram("curl");
    if (!curl) {
        state.SkipWithError("curl is not installed");
        return;
    }
    testing::TempFolder folder;
    {
        std::ofstream config(folder / "posts.curlrc");
        config << "silent\nshow-error\nfail\ncacert = \"" << service.authorities().string() << "\"\n"
               << "header = \"Authorization: Bearer bench-token\"\n"
               << "header = \"X-Cantavo-Features: line-breaks\"\n"
               << "header = \"Content-Type: application/json\"\n"
               << "data-binary = \"" << R"({\"events\":[{\"type\":\"app\",\"appVersion\":\"1.0.54\"}]})" << "\"\n";
        // The header and data options above apply to each url in the run, so repeating the url is
        // enough to repeat the whole POST.
        for (int i = 0; i < kPosts; ++i) config << "url = \"" << service.base() << "v1/events\"\n";
    }
    ApiClient api;
    api.baseURL = service.base();
    // The client gets the same authorities file as curl's cacert line, so both verify the double's
    // certificate.
    api.session = std::make_shared<net::HttpClient>(net::HttpClient::Options{1024 * 1024, service.authorities()});
    api.tokens = ApiClient::TokenStore::inMemory("bench-token");
    ManualExecutor executor;

    double client = 0;
    double reference = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto run = spawn(executor, postAll(api));
        // Drives the spawned task until nothing is left to run; only then is its result read, and
        // t1 is taken after that.
        executor.runUntilIdle();
        run.result();
        const auto t1 = Clock::now();
        // This interval also holds curl's process start, its reading of the config and a new TLS
        // handshake in each iteration.
        const auto answered = runProcess({*curl, "-K", (folder / "posts.curlrc").string()});
        const auto t2 = Clock::now();
        if (answered.exitCode != 0) {
            state.SkipWithError(("curl failed: " + answered.errorText).c_str());
            return;
        }
        client += millisecondsOf(t1 - t0);
        reference += millisecondsOf(t2 - t1);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["client_ms"] = client / n;
    state.counters["curl_ms"] = reference / n;
    // The totals divide directly, since both cover the same iterations: 300 ms against 250 ms
    // gives 1.2, within the target of 1.5.
    state.counters["ratio"] = client / reference;
    state.counters["target_ratio"] = 1.5;
}
// Wall time is needed because curl works in a child process, whose CPU time this process's own
// clock would not count.
BENCHMARK(BM_TwoHundredAuthorisedPostsBesideCurl)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CachedTokenLoad(benchmark::State& state) {
    testing::TempFolder folder;
    SessionLog log(folder / "Logs");
    ApiKeychain keychain(folder / "device-token", ApiKeychain::KeychainStore::secretService("bench.invalid"), log);
    keychain.save("bench-token");
    // Taken once, outside the timed call, so reading the clock adds nothing to the load's time.
    const Date now = std::chrono::system_clock::now();
    timedMedian(state, 1.0, [&] { benchmark::DoNotOptimize(keychain.load(now)); });
}
BENCHMARK(BM_CachedTokenLoad)->Iterations(200000);

}  // namespace

BENCHMARK_MAIN();
