// The live transcript of a three-hour session (5,000 caption lines and the interpreter's words
// between them): applying a translation outcome (target: under 10 microseconds) and making the
// caption rows the caption columns redraw from (target: under 5 ms), with and without a search.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "session/CaptionRows.h"
#include "session/Transcript.h"

namespace {

using namespace cantavo;
using Event = PipelineEvent;

// Builds a full session once per benchmark run and measures work on it at that size. One benchmark
// puts a translation on an existing line, one adds a thousand new lines to a copy, and one turns
// all entries into rows. The session is filled through the same apply call that is measured, so
// its entries have the shape that events give them.
constexpr int kLines = 5000;
constexpr double kSessionSeconds = 3 * 3600;

struct ThreeHourSession {
    Transcript transcript;
    std::vector<Uuid> ids;

    ThreeHourSession() {
        // The fixed seed gives the same texts on every run, so results can be compared.
        std::mt19937 random(3);
        static const char* kWords[] = {"grace", "and",    "peace",  "to",     "you",    "from",         "God",
                                       "our",   "Father", "은혜와", "평강이", "하나님", "아버지로부터", "있을지어다"};
        for (int i = 0; i < kLines; ++i) {
            std::string text;
            for (int w = 0; w < 12; ++w) {
                if (w > 0) text += ' ';
                text += kWords[std::uniform_int_distribution<int>(0, 13)(random)];
            }
            Uuid id = Uuid::make();
            ids.push_back(id);
            double start = kSessionSeconds * i / kLines;
            transcript.apply(Event{Event::Line{id, text, start, start + 2, text, 300}});
            // Follows its line, because a translation names the line by id.
            transcript.apply(Event{Event::Translated{
                id, "Grace and peace to you from God our Father " + std::to_string(i), {"T1", 800, {}, std::nullopt}}});
            // Every tenth line adds an interpreter event, 500 in all.
            if (i % 10 == 0) transcript.apply(Event{Event::Interpreter{"Let us pray together", start + 2}});
        }
    }
};

void BM_TranscriptApplyTranslated(benchmark::State& state) {
    ThreeHourSession session;
    // Outcomes for lines anywhere in the session: the oldest is the slowest for a walk from the start.
    const Uuid& target = state.range(0) == 0 ? session.ids.front() : session.ids.back();
    Event event{
        Event::Translated{target, "Grace and peace to you from God our Father", {"T2", 1200, {"leak"}, std::nullopt}}};
    for (auto _ : state) {
        session.transcript.apply(event);
        // Makes the compiler treat the transcript's memory as read, so the repeated writes are not
        // optimized away.
        benchmark::ClobberMemory();
    }
    state.counters["entries"] = static_cast<double>(session.transcript.entries().size());
    state.counters["target_us"] = 10;
}
// Argument 0 aims at the session's first line and 1 at its last.
BENCHMARK(BM_TranscriptApplyTranslated)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TranscriptApplyLine(benchmark::State& state) {
    ThreeHourSession session;
    std::vector<Event> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back(Event{Event::Line{Uuid::make(), "Amen", 1e4 + i, 1e4 + i + 1, "Amen", 250}});
    for (auto _ : state) {
        // Each iteration starts from a fresh copy, made off the clock; otherwise the transcript
        // would grow by 1,000 lines every time and later iterations would measure a larger one.
        state.PauseTiming();
        Transcript transcript = session.transcript;
        state.ResumeTiming();
        for (const auto& line : lines) transcript.apply(line);
        benchmark::DoNotOptimize(transcript.entries().size());
    }
    // Counts lines, not iterations, so the reported rate is lines per second.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(lines.size()));
}
BENCHMARK(BM_TranscriptApplyLine)->Unit(benchmark::kMicrosecond);

void BM_CaptionRowsMake(benchmark::State& state) {
    ThreeHourSession session;
    // Argument 0 makes rows without a search. The query's capitals differ from the lower-case
    // "peace" in the session's texts.
    const std::string query = state.range(0) == 0 ? "" : "PEACE to you 12";
    // Stands in for the caller's conversion of session times with a plain shift: 2.16 becomes
    // 32.16.
    auto time = [](double t) { return t + 30; };
    std::size_t rows = 0;
    for (auto _ : state) {
        auto made = CaptionRows::make(session.transcript.entries(), time, query);
        rows = made.size();
        benchmark::DoNotOptimize(made.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["target_ms"] = 5;
}
BENCHMARK(BM_CaptionRowsMake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
