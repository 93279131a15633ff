// The cost of reading one page of a plan's items as Planning Center answers it: 100 items
// (headers, songs with their song and arrangement relationships and custom sequences, sermons,
// other items) with the included songs and arrangements, parsed as a document, read into items
// and split into worship sets. Target: median under 2 ms for the page.
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "TimedMedian.h"
#include "planningcenter/PlanningCenter.h"
#include "planningcenter/PlanningCenterImport.h"

namespace {

using namespace cantavo;
using json = nlohmann::json;

// Builds a synthetic page of JSON once, then times the way from its text to worship sets. The page
// repeats a pattern of ten items, and each song adds a song and an arrangement of its own to the
// included list. Parsing, reading and splitting are timed together, each step feeding the next,
// while making the page stays outside.
std::string itemsPage() {
    json data = json::array();
    json included = json::array();
    for (int i = 0; i < 100; ++i) {
        const std::string id = std::to_string(500'000 + i);
        json item{{"type", "Item"}, {"id", id}, {"links", {{"self", "https://api.planningcenteronline.com/x/" + id}}}};
        json attributes{{"sequence", i + 1}, {"length", 240}, {"description", nullptr}, {"service_position", "during"}};
        json relationships = json::object();
        // The last digit of i picks the kind: 0 a header, 5 a sermon, 9 an announcement, the other
        // seven a song. That makes 10, 10, 10 and 70 items, with 140 included entries.
        if (i % 10 == 0) {
            attributes["item_type"] = "header";
            attributes["title"] = i % 20 == 0 ? "Praise and Worship" : "찬양";
        } else if (i % 10 == 5) {
            attributes["item_type"] = "item";
            attributes["title"] = i % 20 == 5 ? "Sermon: The Good Shepherd" : "오늘의 말씀";
        } else if (i % 10 == 9) {
            attributes["item_type"] = "item";
            attributes["title"] = "Announcements & Welcome Video";
        } else {
            // Ids derived from i are not shared between songs: item 1 refers to song 813 and
            // arrangement 3305, and the entries added below carry the same ids so that each
            // reference can be resolved.
            const std::string song = std::to_string(812 + i);
            const std::string arrangement = std::to_string(3304 + i);
            attributes["item_type"] = "song";
            attributes["title"] = "Way Maker (길을 만드시는 분) " + std::to_string(i);
            // Filled for 23 of the 70 songs; the others have an empty list, which leaves the
            // arrangement's own sequence of seven parts as their one order on the page.
            attributes["custom_arrangement_sequence"] = i % 3 == 0 ? json::array({"Verse 1", "Chorus", "Bridge", "Chorus"})
                                                                   : json::array();
            relationships["song"] = {{"data", {{"type", "Song"}, {"id", song}}}};
            relationships["arrangement"] = {{"data", {{"type", "Arrangement"}, {"id", arrangement}}}};
            // Present but null, so the reader meets a relationship that names nothing.
            relationships["key"] = {{"data", nullptr}};
            included.push_back({{"type", "Song"}, {"id", song},
                                {"attributes", {{"title", "Way Maker"}, {"ccli_number", 7115744}, {"author", "Sinach"}}}});
            included.push_back({{"type", "Arrangement"}, {"id", arrangement},
                                {"attributes", {{"name", "Default"}, {"bpm", 68},
                                                {"sequence", json::array({"Verse 1", "Chorus", "Verse 2", "Chorus", "Bridge",
                                                                          "Chorus", "Ending"})}}}});
        }
        item["attributes"] = attributes;
        item["relationships"] = relationships;
        data.push_back(item);
    }
    return json{{"data", data}, {"included", included}, {"meta", {"total_count", 100, "count", 100}}}.dump();
}

void BM_ReadAPageOfItemsIntoWorshipSets(benchmark::State& state) {
    const std::string page = itemsPage();
    std::size_t sets = 0;
    timedMedian(state, 2000, [&] {
        const auto document = PlanningCenter::document(page);
        const auto items = PlanningCenter::itemsIn(document);
        // Stored outside the lambda so that the count of the last run can be reported after the
        // timing.
        sets = PlanningCenterImport::sets(items.items, "71234567", "2025-03-09", "Sunday Service").size();
        benchmark::DoNotOptimize(sets);
    });
    // Bytes, not characters: each Korean syllable in the titles takes three bytes in UTF-8.
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.counters["sets"] = static_cast<double>(sets);
}
BENCHMARK(BM_ReadAPageOfItemsIntoWorshipSets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
