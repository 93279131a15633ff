// One snapshot of a 60-line picture through the phones relay's engine while its socket is open:
// the fingerprint, the frame and its bookkeeping, as each change of the projector costs it. The
// target is a median under 0.25 ms.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "feed/StreamFeedRelayEngine.h"

namespace {

using namespace cantavo;
using Ev = StreamFeedRelayEngine::Event;

// Times the engine's handling of one snapshot, with no network: the benchmark plays both the
// projector and the service. It first takes the engine through turning on, the link and the opened
// socket, then hands it a different prepared picture each iteration. Any frame the engine wants
// sent is answered with an acknowledgement outside the measured span. Picture 0 carries texts 0 to
// 59 and picture 1 texts 1 to 60, so neighbours share most texts, though every line gets a new id.
StreamFeedRelayPicture sixtyLines(int round) {
    StreamFeedRelayPicture picture;
    picture.state.running = true;
    for (int i = 0; i < 60; ++i) {
        picture.state.lines.push_back("And the Word became flesh and dwelt among us, full of grace and truth " +
                                      std::to_string(round + i));
        picture.lineIDs.push_back(Uuid::make());
        picture.lineOrdinals.push_back(static_cast<std::size_t>(round + i));
    }
    return picture;
}

void BM_RelaySnapshot(benchmark::State& state) {
    StreamFeedRelayEngine engine([] { return Uuid::make(); });
    const std::string key = "0123456789abcdef0123456789abcdef";
    // These three events come in this order, all at time 0, so that the socket counts as open
    // before the first snapshot at 1 s.
    engine.handle(Ev::turnOn(), Seconds(0));
    engine.handle(Ev::link(StreamFeedLink{key, "https://phones.cantavo.test/" + key,
                                          "wss://api.cantavo.test/v1/feed/publish?key=" + key}),
                  Seconds(0));
    engine.handle(Ev::opened(), Seconds(0));
    std::vector<StreamFeedRelayPicture> pictures;
    // Built ahead so that making ids and strings is not measured; after the 64th picture the loop
    // starts again at the first.
    for (int i = 0; i < 64; ++i) pictures.push_back(sixtyLines(i));

    std::vector<double> micros;
    double now = 1;
    std::int64_t sequence = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        // The event is made before the first clock reading, so its cost stays out of the reported
        // percentiles.
        const Ev snapshot = Ev::snapshot(pictures[next++ % pictures.size()]);
        const auto t0 = std::chrono::steady_clock::now();
        auto effects = engine.handle(snapshot, Seconds(now));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(effects);
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        // The service takes the frame before the next change.
        ++sequence;
        state.PauseTiming();
        for (const auto& effect : effects) {
            if (const auto* sent = std::get_if<StreamFeedRelayEffect::Send>(&effect.value)) {
                const auto at = sent->text.find("\"sessionID\":\"");
                // The searched text is 13 characters long, so the id starts 13 after the match; a
                // UUID in text form has 36 characters.
                const std::string id = sent->text.substr(at + 13, 36);
                engine.handle(Ev::socket(StreamFeedRelaySocketEvent::text(R"({"version":1,"type":"ack","sessionID":")" +
                                                                          id + R"(","sequence":)" +
                                                                          std::to_string(sequence) + "}")),
                              Seconds(now));
            }
        }
        state.ResumeTiming();
        now += 1;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    // With the fixed 500 iterations the median is sorted element 250 and this one is element 495.
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["target_median_us"] = 250;
}
BENCHMARK(BM_RelaySnapshot)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
