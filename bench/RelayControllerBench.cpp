// From a changed projector picture reaching the phones relay to its state frame read by the
// service's double over TLS on 127.0.0.1: the relay's queue, the engine, the send and the socket,
// with the changes 1 s apart on the relay's clock, beyond its 0.5 s rate. The targets are a median
// under 10 ms and a 99th percentile under 50 ms.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "feed/RelayRig.h"

namespace {

using namespace cantavo;
using namespace cantavo::testing;

void BM_RelayPictureToFrame(benchmark::State& state) {
    Rig rig;
    if (!rig.service.failure().empty()) {
        state.SkipWithError(rig.service.failure().c_str());
        return;
    }
    rig.signIn();
    rig.content.running = true;
    auto& relay = rig.make();
    relay.setPhonesOn(true);
    if (!rig.live()) {
        state.SkipWithError("the relay did not go live");
        return;
    }
    rig.executor.advance(Seconds(1));
    std::vector<double> micros;
    int line = 0;
    for (auto _ : state) {
        const std::size_t before = rig.service.published().size();
        rig.content.add("And the Word became flesh and dwelt among us " + std::to_string(++line));
        const auto t0 = std::chrono::steady_clock::now();
        relay.mirror()->refresh();
        // The executor runs what is ready while the double's own thread reads the frame.
        bool arrived = false;
        for (int turn = 0; turn < 30'000 && !arrived; ++turn) {
            rig.executor.runReady();
            arrived = rig.service.waitForPublished(before + 1, std::chrono::milliseconds(1));
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (!arrived) {
            state.SkipWithError("a frame did not arrive");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        state.PauseTiming();
        // The service's acknowledgement handled before the next change, as a second later it is.
        rig.executor.runUntil([] { return false; }, std::chrono::milliseconds(30));
        rig.executor.advance(Seconds(1));
        state.ResumeTiming();
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["target_median_us"] = 10'000;
    state.counters["target_p99_us"] = 50'000;
}
BENCHMARK(BM_RelayPictureToFrame)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
