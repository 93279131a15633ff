// Whole services replayed into the follower: a plan, the windows the listener decoded (written by
// tools/make_worship_windows.py from what was sung when), a step every half second of audio with
// the windows known by then, and the operator's moves. What the displays showed, the held songs and
// singing on no slide are compared with the case's expected list.
#include "worship/following/WorshipFollower.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "FollowerRig.h"
#include "support/TempFolder.h"
#include "support/WorshipWindowsFile.h"

namespace cantavo {
namespace {

using F = WorshipFollower;

// Set either `show` or `insertAt`: the replay looks at `show` first and otherwise reads `insertAt`
// unchecked. `at` must be a multiple of 0.5 from 0.5 up to the end of the service, since it is
// compared for equality with the step times.
struct OperatorAction {
    double at;
    std::optional<Position> show;          // put this line on screen
    std::optional<int> insertAt;           // or insert `inserted` into the plan here
};

struct Service {
    const char* folder;
    double until;
    std::vector<OperatorAction> actions{};
};

// Its text is heard by the follower's matching after the insertion, so changing it can change the
// expected list of the operator case.
const WorshipSong inserted = song("감사 (Thanks)", {{"Verse", {both("감사로 제사 드리며", "With thanks we come before You")}}}, {"Verse"});

// Rounding keeps the expected files free of the last digits of a double: 5/6 - 0.2 is written as
// 0.63.
std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string describe(const HoldEvent& event) {
    if (const auto* held = std::get_if<Held>(&event)) {
        return "held " + std::to_string(held->position.song) + " " + std::to_string(held->position.line) + " " +
               fixed(held->r, 2);
    }
    if (const auto* taken = std::get_if<Taken>(&event)) {
        return "taken " + std::to_string(taken->position.song) + " " + std::to_string(taken->position.line) +
               " after " + fixed(taken->after, 1);
    }
    // The last alternative is taken without a test; a further kind of event would make std::get
    // throw here.
    const auto& dropped = std::get<Dropped>(event);
    return "dropped " + std::to_string(dropped.song) + " after " + fixed(dropped.after, 1) +
           (dropped.byOperator ? " by the operator" : "");
}

// One line per change: "<time> shown <song> <line>", "<time> shown none[ rest[ on talk]]",
// "<time> <hold event>", "<time> unlisted on|off".
std::string replay(const Service& service) {
    const std::string folder = std::string("worship/following/") + service.folder + "/";
    const auto plan = WorshipPlan::fromJson(testing::readFixture(folder + "plan.json"));
    EXPECT_TRUE(plan);
    // EXPECT_TRUE records the failure but goes on, so the function has to leave before the plan is
    // dereferenced.
    if (!plan) return {};
    const std::vector<HeardWindow> windows = testing::readWorshipWindows(testing::readFixture(folder + "windows.jsonl"));
    F follower(*plan);
    std::ostringstream out;
    // Index of the first window not yet given to the follower. Windows must be in order of
    // `known`, because feeding stops at the first one that lies in the future.
    std::size_t next = 0;
    std::optional<Position> shown;
    bool unlisted = false;
    bool first = true;
    // Counting halves keeps each time exact in binary, which the equality test on the action times
    // relies on. The step at `until` is included.
    for (int half = 1; half * 0.5 <= service.until; ++half) {
        const double now = half * 0.5;
        const std::string at = fixed(now, 1) + " ";
        while (next < windows.size() && windows[next].known <= now) follower.append(windows[next++]);
        // Actions come after the windows known by now and before the step, so this step already
        // judges from the operator's line or the edited plan.
        for (const OperatorAction& action : service.actions) {
            if (action.at != now) continue;
            if (action.show) {
                follower.set(*action.show, now);
                out << at << "operator shows " << action.show->song << " " << action.show->line << "\n";
            } else {
                WorshipPlan edited = follower.plan();
                edited.songs.insert(edited.songs.begin() + *action.insertAt, inserted);
                // The replacement carries over the position, windows, timers and pending events.
                // With an insertion at 0 a line on screen gets a higher song number, so it is
                // listed as a change though its text is the same.
                follower = follower.moved(edited, *action.insertAt);
                out << at << "operator inserts a song at " << *action.insertAt << "\n";
            }
        }
        const std::optional<Position> now_shown = follower.step(now);
        // Hold events are written before the display change of the same step, and the expected
        // files depend on that order.
        for (const HoldEvent& event : follower.takeHoldEvents()) out << at << describe(event) << "\n";
        // `first` forces an opening entry: `shown` starts empty, so a display that starts with
        // nothing would otherwise go unlisted.
        if (first || now_shown != shown) {
            out << at << "shown ";
            if (now_shown) {
                out << now_shown->song << " " << now_shown->line;
            } else {
                // The kind of rest is written when the display goes blank; a change of kind while
                // it stays blank adds no entry.
                out << "none" << (follower.resting() ? (follower.restingOnTalk() ? " rest on talk" : " rest") : "");
            }
            out << "\n";
            shown = now_shown;
            first = false;
        }
        if (follower.unlisted() != unlisted) {
            unlisted = follower.unlisted();
            out << at << "unlisted " << (unlisted ? "on" : "off") << "\n";
        }
    }
    return out.str();
}

class FollowerServices : public ::testing::TestWithParam<Service> {};

TEST_P(FollowerServices, ShowWhatWasSung) {
    const Service& service = GetParam();
    const std::string expected =
        testing::readFixture(std::string("worship/following/") + service.folder + "/expected.txt");
    // The whole list is compared as one text, so a change that is extra, absent or half a second
    // late fails the case.
    EXPECT_EQ(replay(service), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowerServices,
    ::testing::Values(Service{"in-order", 145}, Service{"chorus-after-bridge", 55}, Service{"held-song", 55},
                      Service{"talk", 65}, Service{"instrumental", 105}, Service{"unlisted", 65},
                      Service{"alike", 50},
                      Service{"operator", 90, {{26, Position{0, 4}, std::nullopt}, {40, std::nullopt, 0}}}),
    [](const ::testing::TestParamInfo<Service>& param) {
        // GoogleTest allows letters, digits and underscores in parameter names, so "in-order" has
        // to become "in_order".
        std::string name = param.param.folder;
        for (char& c : name) c = c == '-' ? '_' : c;
        return name;
    });

}  // namespace
}  // namespace cantavo
