// The unplanned-song detector on a plan, a library and heard windows made from bytes: lyric texts
// as they come from web pages and other churches, windows whose texts are anything a recogniser may
// give, with log probabilities that are not numbers. Every call returns, a suggestion always names
// a candidate of the detector, its confidence lies in 0 to 1 and its line is not negative.
//
// The input is cut at record separators (U+001E): the plan song's lyrics, its order, then library
// songs' lyrics until a field "--", then windows, one a line ("english<TAB>korean").
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "FuzzTarget.h"
#include "worship/following/WorshipUnplanned.h"
#include "worship/songs/PastedSong.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string lyrics(fuzz::takeField(rest, '\x1e'));
    const std::string order(fuzz::takeField(rest, '\x1e'));
    std::vector<LibrarySong> library;
    while (!rest.empty() && library.size() < 8) {
        const std::string field(fuzz::takeField(rest, '\x1e'));
        if (field == "--") break;
        library.push_back(LibrarySong{.title = "Song " + std::to_string(library.size() % 3), .lyrics = field});
    }
    WorshipPlan plan{"2026-12-20", {PastedSong::song("Song 1", lyrics, order)}};
    WorshipUnplanned detector({}, plan, library);
    const auto keys = detector.candidateKeys();
    const auto check = [&] {
        const auto& pending = detector.pending();
        if (!pending) return;
        if (std::find(keys.begin(), keys.end(), pending->key) == keys.end()) fuzz::broken("a suggestion of no candidate");
        if (!(pending->confidence >= 0 && pending->confidence <= 1)) fuzz::broken("a confidence outside 0 to 1");
        if (pending->line < 0) fuzz::broken("a negative line");
    };
    double t = 0;
    const float logprobs[] = {-0.2f, -1.3f, std::numeric_limits<float>::quiet_NaN(), -INFINITY};
    std::size_t n = 0;
    while (!rest.empty()) {
        std::string_view line = fuzz::takeField(rest, '\n');
        const std::string english(fuzz::takeField(line, '\t'));
        const std::string korean(line);
        t += 1;
        const auto event = detector.hear(HeardWindow{t, korean, logprobs[n % 4], english, logprobs[(n / 4) % 4], t});
        ++n;
        if (event) {
            if (event->type == WorshipUnplanned::Event::Type::raised && detector.pending() != event->suggestion) {
                fuzz::broken("a raised suggestion not pending");
            }
            WorshipUnplanned::logLine(*event, "0:01");
        }
        check();
    }
    if (auto pending = detector.pending()) {
        detector.dismissAlso({pending->key});
        if (detector.pending()) fuzz::broken("a dismissed suggestion still pending");
    }
    detector.replan(WorshipPlan{});
    return 0;
}
