// The song follower on what a recogniser may hand it and what an operator may do meanwhile: a small
// plan whose lyrics, and windows whose texts, are made of Hangul syllables, Latin words, loose jamo,
// digits, runs of white space and ill-formed bytes; log probabilities that are not numbers or are
// infinite; window times out of order; steps, operator moves, songs inserted into the plan. The
// position and what is shown always name a line of the plan, and every call returns.
//
// The input is read as a stream: one byte says how many songs (up to 3), then per song how many
// lines (up to 5) with a text each for Korean and English, then operations until the bytes run out.
// A text is a length byte and that many pieces from the table below.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "FuzzTarget.h"
#include "worship/following/WorshipFollower.h"

using namespace cantavo;

namespace {

constexpr std::array<std::string_view, 40> kPieces = {
    "주", "님", "의", "사", "랑", "하", "늘", "문", "을", "여",
    "시", "네", " ", "  ", "\t", "\u3000", "\n", "ㄱ", "ㅏ", "\u1100\u1161",
    "1", "2024", "love", "Holy", "LORD", "\u212Aing", "caf\u00E9", "\xFF", "\xED\xA0\x80", "\xEA\xB0",
    "a", "zz", "sing sing sing", "의 사랑 안에서", "come and see", ",", "!", "\u0130", "\u00DF", "amen",
};

constexpr std::array<float, 8> kLogprobs = {
    -0.3f, -1.2f, -1.21f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), -5.0f,
};

class Bytes {
public:
    explicit Bytes(std::string_view bytes) : rest_(bytes) {}
    bool empty() const { return rest_.empty(); }
    unsigned next() {
        if (rest_.empty()) return 0;
        const auto byte = static_cast<unsigned char>(rest_.front());
        rest_.remove_prefix(1);
        return byte;
    }
    std::string text(unsigned most) {
        std::string out;
        for (unsigned n = next() % (most + 1); n > 0 && !empty(); --n) out += kPieces[next() % kPieces.size()];
        return out;
    }

private:
    std::string_view rest_;
};

LyricPair pairOf(Bytes& bytes) {
    LyricPair pair;
    const unsigned which = bytes.next();
    if ((which & 1) != 0) pair.korean = bytes.text(12);
    if ((which & 2) != 0) pair.english = bytes.text(12);
    return pair;
}

// Lines go to two sections; the order names them, again, or a section that is not there.
WorshipSong songOf(Bytes& bytes) {
    WorshipSong song;
    song.title = "Fuzz";
    song.sections = {{"A", {}}, {"B", {}}};
    for (unsigned n = bytes.next() % 6; n > 0 && !bytes.empty(); --n) {
        song.sections[bytes.next() % 2].pairs.push_back(pairOf(bytes));
    }
    static constexpr std::array<std::string_view, 4> kLabels = {"A", "B", "A", "Tag"};
    for (unsigned n = bytes.next() % 5; n > 0 && !bytes.empty(); --n) {
        song.order.emplace_back(kLabels[bytes.next() % kLabels.size()]);
    }
    return song;
}

double timeOf(Bytes& bytes, double now) {
    switch (bytes.next() % 8) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return now - bytes.next() / 8.0;  // out of order
        default: return now + bytes.next() / 16.0;
    }
}

void check(const WorshipFollower& follower) {
    const std::optional<WorshipFollower::Position> shown = follower.shown();
    if (shown && !follower.isInPlan(*shown)) fuzz::broken("a shown line outside the plan");
    if (follower.position() && !follower.isInPlan(*follower.position())) fuzz::broken("a position outside the plan");
    if (shown && !follower.position()) fuzz::broken("a line shown without a position");
    if (follower.resting() && shown) fuzz::broken("a line shown while resting");
    for (const auto& [position, look] : follower.firstLooks()) {
        if (!follower.isInPlan(position)) fuzz::broken("a sighting outside the plan");
    }
}

// Some line of the plan, when it has one.
std::optional<WorshipFollower::Position> lineOf(const WorshipFollower& follower, Bytes& bytes) {
    const auto& lines = follower.lines();
    if (lines.empty()) return std::nullopt;
    const int song = static_cast<int>(bytes.next() % lines.size());
    const auto count = lines[static_cast<std::size_t>(song)].size();
    if (count == 0) return std::nullopt;
    return WorshipFollower::Position{song, static_cast<int>(bytes.next() % count)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(fuzz::bytesOf(data, size));
    WorshipPlan plan;
    for (unsigned n = bytes.next() % 4; n > 0 && !bytes.empty(); --n) plan.songs.push_back(songOf(bytes));
    WorshipFollower follower(plan);
    double now = 0;
    while (!bytes.empty()) {
        switch (bytes.next() % 6) {
            case 0:
            case 1: {
                HeardWindow window;
                window.known = timeOf(bytes, now);
                window.korean = bytes.text(30);
                window.koreanLogprob = kLogprobs[bytes.next() % kLogprobs.size()];
                window.english = bytes.text(30);
                window.englishLogprob = kLogprobs[bytes.next() % kLogprobs.size()];
                follower.append(window);
                (void)follower.matchesLine({window});
                (void)follower.talks(window);
                break;
            }
            case 2:
                now = (bytes.next() % 8 == 0) ? now - bytes.next() / 8.0 : now + bytes.next() / 32.0;
                follower.step(now);
                (void)follower.takeHoldEvents();
                break;
            case 3:
                if (const auto line = lineOf(follower, bytes)) follower.set(*line, now);
                break;
            case 4: {
                WorshipPlan edited = follower.plan();
                const auto at = static_cast<int>(bytes.next() % (edited.songs.size() + 1));
                edited.songs.insert(edited.songs.begin() + at, songOf(bytes));
                follower = follower.moved(edited, at);
                break;
            }
            default:
                for (int song = 0; song < static_cast<int>(follower.lines().size()); ++song) {
                    if (follower.lookAlikeLines(song).size() != follower.lines()[static_cast<std::size_t>(song)].size()) {
                        fuzz::broken("a look-alike summary that does not match the song's lines");
                    }
                }
                break;
        }
        check(follower);
    }
    return 0;
}
