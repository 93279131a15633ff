// A two-block verse laid out on the 1920 × 1080 verse display with the heights already measured
// (target median: under 1 ms): the fitting's search over font sizes and the rows' places, every
// height coming from the displays' cache; Qt's font metrics offscreen measured them once before.
#include <QApplication>

#include <cstdlib>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"
#include "scripture/BibleVerseContent.h"
#include "scripture/views/BibleVerseView.h"

namespace {

using namespace cantavo;

BibleVerseContent johnThreeSixteen() {
    return {{{"요한복음 3:16",
              "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 멸망치 않고 영생을 얻게 하려 "
              "하심이니라"},
             {"John 3:16",
              "For God so loved the world, that he gave his one and only Son, that whoever believes in him should not "
              "perish, but have eternal life."}}};
}

void BM_TwoBlockVerseWithWarmHeights(benchmark::State& state) {
    const BibleVerseContent content = johnThreeSixteen();
    const QSizeF screen(1920, 1080);
    benchmark::DoNotOptimize(BibleVerseView::layOut(content, screen, 72));  // measures once
    timedMedian(state, 1000, [&] { benchmark::DoNotOptimize(BibleVerseView::layOut(content, screen, 72)); });
}
BENCHMARK(BM_TwoBlockVerseWithWarmHeights)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
