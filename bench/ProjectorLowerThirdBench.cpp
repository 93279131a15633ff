// The projector's lower third redrawn on a 5,000-line transcript after one new line (target median:
// under 1 ms): the lines to show made from the segments, the kept page continued with the new line
// alone, its height measured through Qt's font metrics (offscreen).
#include <QGuiApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"
#include "display/CaptionFitting.h"
#include "display/views/CaptionText.h"

namespace {

using namespace cantavo;

constexpr int kLines = 5000;

TranscriptSegment finished(int i) {
    TranscriptSegment s;
    s.source = "은혜와 평강이 있을지어다";
    s.translation = TranscriptSegment::Translation::done("Grace and peace to you from God our Father and the Lord " +
                                                         std::to_string(i));
    return s;
}

void BM_LowerThirdRedrawAfterOneNewLine(benchmark::State& state) {
    std::vector<TranscriptSegment> segments;
    for (int i = 0; i < kLines; ++i) segments.push_back(finished(i));
    const auto geometry = ProjectorGeometry::of(1920, 1080);
    LowerThirdPage page;
    page.update(captionLines(segments, std::nullopt), geometry.textWidth, 60, geometry.available, 24, captionHeights());
    int next = kLines;
    timedMedian(state, 1000, [&] {
        state.PauseTiming();
        segments.push_back(finished(next++));
        state.ResumeTiming();
        const auto lines = captionLines(segments, std::nullopt);
        benchmark::DoNotOptimize(page.update(lines, geometry.textWidth, 60, geometry.available, 24, captionHeights()));
    });
}
BENCHMARK(BM_LowerThirdRedrawAfterOneNewLine)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
