// A translation arriving on a 5,000-line session (target median: under 2 ms): the transcript
// applies the event, the caption columns rebuild that row alone, and the visible rows are redrawn
// (offscreen), as the main window does for every translated line.
#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"
#include "session/Transcript.h"
#include "session/views/CaptionColumns.h"
#include "session/views/CaptionList.h"

namespace {

using namespace cantavo;
using Event = PipelineEvent;

constexpr int kLines = 5000;

// `everyRow`: every visible row is painted again; otherwise only what the change made dirty, as the
// window's own paint does.
void translations(benchmark::State& state, bool everyRow) {
    Transcript transcript;
    CaptionColumns columns(transcript);
    columns.resize(1100, 700);
    columns.show();
    std::vector<Uuid> ids;
    for (int i = 0; i < kLines; ++i) {
        ids.push_back(Uuid::make());
        transcript.apply(Event{Event::Line{ids.back(), "은혜와 평강이 있을지어다 " + std::to_string(i), i * 3.0,
                                           i * 3.0 + 2, std::nullopt, 900}});
        if (i + 8 < kLines) transcript.apply(Event{Event::Translated{ids.back(), "Grace and peace to you", {}}});
    }
    columns.reload();
    QCoreApplication::processEvents();
    // The newest lines get their translations, again and again.
    int round = 0;
    timedMedian(state, 2000, [&] {
        const Uuid& id = ids[static_cast<std::size_t>(kLines - 1 - round % 8)];
        auto change = transcript.apply(
            Event{Event::Translated{id, "Grace and peace to you from God our Father " + std::to_string(round++), {}}});
        columns.entryChanged(*change);
        if (everyRow) {
            columns.list()->repaint();  // the rows in view, painted now
        } else {
            QCoreApplication::processEvents();
        }
    });
}

void BM_TranslationRepaintingTheRowsInView(benchmark::State& state) { translations(state, true); }
void BM_TranslationRepaintingItsRow(benchmark::State& state) { translations(state, false); }
BENCHMARK(BM_TranslationRepaintingTheRowsInView)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TranslationRepaintingItsRow)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
