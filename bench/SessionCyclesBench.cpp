// Start/stop cycles of Audio Input sessions in the main window's content (offscreen) over the
// session controller: speech that becomes lines (and a silent input) through the caption pipeline,
// each session stopped and its ending waited for, as an operator who starts and stops captions all
// day does. What the heap holds after the cycles beyond what it held after the first few is the
// memory a cycle keeps; target: none, so that a program left running for weeks does not grow. The
// controller of the controller's tests (scripted sound server, recognition and services) stands
// in for the engines and the device.
#include <malloc.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/MainWindowQuestions.h"
#include "app/views/ContentView.h"
#include "audio/AudioInputs.h"
#include "controller/ControllerRig.h"

namespace {

using namespace cantavo;
using cantavo::testing::ControllerRig;

constexpr int kWarmUp = 5;
constexpr int kUtterancesPerCycle = 3;
constexpr double kSpeechSeconds = 4;

std::size_t heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void run(benchmark::State& state, bool speech) {
    const int cycles = static_cast<int>(state.max_iterations);
    ControllerRig::Options options;
    if (speech) {
        // Utterances of 20 voice windows and 30 quiet ones, over and over: whatever window a
        // session starts at, its 4 s hold two whole utterances.
        const int utterances = (cycles + kWarmUp) * kUtterancesPerCycle;
        for (int i = 0; i < utterances; ++i)
            options.utterances.push_back(testing::says("Grace and peace to you from God our Father."));
        options.voice = testing::spoken(utterances);
    }
    ControllerRig rig(std::move(options));
    CantavoViewModel& controller = rig.make();
    controller.setSourceLanguage(SourceLanguage::english);
    auto services = mainwindow::WindowServices::standIn();
    WindowContext context{controller, rig.executor, *rig.settings, *services};
    context.soundServer = rig.server;
    context.inputs = AudioInputs::live(rig.server);
    context.memoryGB = rig.memoryGB;
    auto view = std::make_unique<ContentView>(std::move(context));
    view->resize(1200, 760);
    view->show();
    // The controller's work, then the window's, and what the window let go.
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            rig.executor.runUntilIdle();
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    rig.loadEngines();
    settle();

    std::size_t lines = 0;  // in the measured sessions
    auto cycle = [&] {
        controller.start(false);
        settle();
        rig.speak(kSpeechSeconds, speech ? 0.1f : 0.0f);
        rig.recognized();
        rig.idle();
        rig.executor.advance(Seconds(5));
        settle();
        lines += controller.transcript().entries().size();
        controller.stop();
        auto ended = spawn(rig.executor, controller.waitForEndingSessions());
        rig.idle();
        rig.executor.advance(Seconds(31));
        rig.idle();
        settle();
        rig.log.waitUntilIdle();
    };
    for (int i = 0; i < kWarmUp; ++i) cycle();
    lines = 0;
    malloc_trim(0);
    const std::size_t before = heapBytes();
    for (auto _ : state) cycle();
    malloc_trim(0);
    const std::size_t after = heapBytes();
    state.counters["kept_bytes_per_cycle"] =
        (static_cast<double>(after) - static_cast<double>(before)) / static_cast<double>(cycles);
    state.counters["target_kept_bytes_per_cycle"] = 0;
    state.counters["lines_per_session"] = static_cast<double>(lines) / static_cast<double>(cycles);
    view.reset();
}

void BM_SessionCyclesWithSpeech(benchmark::State& state) { run(state, true); }
void BM_SessionCyclesInSilence(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_SessionCyclesWithSpeech)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_SessionCyclesInSilence)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
