/*
 * Checks which channel choices a device offers, and how the choice and the gain made for a device
 * are stored in the settings and found again. A memory is built from a device plan or by the
 * helper below, and its key becomes part of the settings names that saving writes and reading
 * looks up. Migration moves values from older names to the current ones, and only where the device
 * can still use them. Settings live in memory and are made anew for each test or table case, so
 * nothing saved in one reaches another.
 */
#include <gtest/gtest.h>

#include "audio/InputChoice.h"
#include "audio/InputMemory.h"
#include "core/Settings.h"

namespace cantavo {
namespace {

// The mix is offered from two channels up. A device that reports no channels still offers the
// first input, so a list of choices is never empty in these cases. Labels count from 1 while the
// inputs count from 0.
TEST(InputChoice, ChoicesAndLabels) {
    using C = InputChoice;
    struct Case {
        int channels;
        std::vector<InputChoice> choices;
    };
    // clang-format off
    const Case cases[] = {
        {0, {C::input(0)}},
        {1, {C::input(0)}},
        {2, {C::input(0), C::input(1), C::mix()}},
        {4, {C::input(0), C::input(1), C::input(2), C::input(3), C::mix()}},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(InputChoice::choices(c.channels), c.choices) << c.channels;
    EXPECT_EQ(C::input(0).label(), "Input 1");
    EXPECT_EQ(C::input(7).label(), "Input 8");
    EXPECT_EQ(C::mix().label(), "All inputs mixed");
    EXPECT_NE(C::input(0), C::mix());
    EXPECT_EQ(C::input(-1), C::input(0));  // never a mix by accident
    EXPECT_EQ(C::input(2).channel(), 2);
    EXPECT_EQ(C::mix().channel(), std::nullopt);
    EXPECT_NE(std::hash<InputChoice>()(C::input(1)), std::hash<InputChoice>()(C::mix()));
}

// The device name and the menu name are set to the same text, so the name is copied twice; the
// identifier is used once and can be moved.
InputMemory memory(std::optional<std::string> uid, std::optional<std::string> name, int channels) {
    InputMemory m;
    m.device = std::move(uid);
    m.deviceName = name;
    m.menu = name;
    m.channels = channels;
    return m;
}

TEST(InputMemory, MadeFromThePlanOfTheChosenDevice) {
    AudioInputDevice desk{7, "usb-desk", "Desk", true};
    AudioInputPlan chosen;
    chosen.chosen = desk;
    chosen.input = desk;
    chosen.channels = 4;
    auto m = InputMemory::make(std::string("usb-desk"), chosen);
    EXPECT_EQ(m.device, "usb-desk");
    EXPECT_EQ(m.deviceName, "Desk");
    EXPECT_EQ(m.channels, 4);
    EXPECT_FALSE(m.chosenMissing);
    EXPECT_EQ(m.key(), "usb-desk");

    // The plan names no chosen device although an identifier was asked for, which is what marks it
    // as missing. The key stays the asked identifier, so what was saved for the device is found
    // again when it returns.
    AudioInputPlan missing;  // the chosen device is not connected
    auto gone = InputMemory::make(std::string("usb-desk"), missing);
    EXPECT_TRUE(gone.chosenMissing);
    EXPECT_EQ(gone.key(), "usb-desk");

    // With no identifier asked for, nothing can be missing, and the key comes from the device the
    // plan picked. A plan without any device ends at "default".
    AudioInputPlan automatic;
    automatic.automatic = true;
    automatic.input = AudioInputDevice{3, "builtin-mic", "Built-in Microphone", false};
    auto a = InputMemory::make(std::nullopt, automatic);
    EXPECT_FALSE(a.chosenMissing);
    EXPECT_EQ(a.key(), "builtin-mic");
    EXPECT_EQ(InputMemory::make(std::nullopt, AudioInputPlan{}).key(), "default");
}

TEST(InputMemory, KeyIsTheIdentifierElseTheMenuNameElseDefault) {
    EXPECT_EQ(memory("alsa_input.usb-Focusrite", "Scarlett 2i2", 2).key(), "alsa_input.usb-Focusrite");
    EXPECT_EQ(memory(std::nullopt, "Scarlett 2i2", 2).key(), "Scarlett 2i2");
    EXPECT_EQ(memory(std::nullopt, std::nullopt, 1).key(), "default");
    EXPECT_EQ(memory("", "", 1).key(), "default");
}

TEST(InputMemory, ChoiceAndGainsUnderTheirKeys) {
    auto settings = Settings::inMemory();
    auto m = memory("usb-desk", "Desk", 4);
    EXPECT_EQ(m.choice(*settings), InputChoice::input(0));
    EXPECT_EQ(m.gain(*settings), 0.0f);
    // The two reads differ when nothing is saved: gain gives 0, while ownGain gives no value, so a
    // caller can tell an unset gain from one saved as 0 dB.
    EXPECT_EQ(m.ownGain(InputChoice::mix(), *settings), std::nullopt);

    m.saveChoice(InputChoice::input(2), *settings);
    // The stored text counts from 1, like the label: input 2 is written as "input3".
    EXPECT_EQ(settings->string("inputChoice.usb-desk"), "input3");
    EXPECT_EQ(m.choice(*settings), InputChoice::input(2));
    m.save(4.5f, InputChoice::input(2), *settings);
    // The level is limited to the range before it is stored, so -30 is written as -24, not merely
    // read back as that.
    m.save(-30, InputChoice::mix(), *settings);
    EXPECT_EQ(settings->number("inputGainDb.usb-desk.input3"), 4.5);
    EXPECT_EQ(settings->number("inputGainDb.usb-desk.mix"), -24.0);
    EXPECT_EQ(m.ownGain(InputChoice::input(2), *settings), 4.5f);
    EXPECT_EQ(m.ownGain(InputChoice::mix(), *settings), -24.0f);
    EXPECT_EQ(m.ownGain(InputChoice::input(0), *settings), std::nullopt);
    EXPECT_EQ(m.gain(*settings), -24.0f);  // the device's gain is the last one saved

    // A value of another type counts as nothing saved.
    settings->setString("inputGainDb.usb-desk.input1", "loud");
    settings->setBool("inputGainDb.usb-desk.input2", true);
    EXPECT_EQ(m.ownGain(InputChoice::input(0), *settings), std::nullopt);
    EXPECT_EQ(m.ownGain(InputChoice::input(1), *settings), std::nullopt);
    // Input 9 does not fit the 4 channels, so reading falls back to the first input.
    settings->setString("inputChoice.usb-desk", "input9");  // more than the device has
    EXPECT_EQ(m.choice(*settings), InputChoice::input(0));
}

// Older values come in two places, under the device's name or under no device at all, and an older
// choice may be a number. Such a number counts from 0, with -1 for the mix, while the text form
// counts from 1: number 1 and text "input2" both mean the second input.
TEST(InputMemory, OlderKeysMoveWhenTheDeviceStillOffersTheChoice) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, double>> numbers;  // older keys with numbers
        std::vector<std::pair<std::string, std::string>> texts;
        int channels;
        // What choice and gain must return after the move. In the first case the gain is 6, the
        // device's own value, though the chosen mix has 3 saved for itself.
        InputChoice choice;
        float gain;
        std::vector<std::string> gone;  // keys that were moved
        std::vector<std::string> kept;
    };
    // clang-format off
    const Case cases[] = {
        {"by device name",
         {{"inputGainDb.Desk", 6}, {"inputGainDb.Desk.mix", 3}},
         {{"inputChoice.Desk", "mix"}},
         4, InputChoice::mix(), 6,
         {"inputChoice.Desk", "inputGainDb.Desk", "inputGainDb.Desk.mix"}, {}},
        {"for every device",
         {{"inputChoice", 1}, {"inputGainDb", -3}},
         {},
         2, InputChoice::input(1), -3,
         {"inputChoice", "inputGainDb"}, {}},
        {"all inputs mixed as -1",
         {{"inputChoice", -1}},
         {},
         2, InputChoice::mix(), 0,
         {"inputChoice"}, {}},
        {"a channel the device no longer has",
         {{"inputChoice", 3}, {"inputGainDb", 12}},
         {},
         2, InputChoice::input(0), 12,
         {"inputGainDb"}, {"inputChoice"}},
        {"a mix on a one-channel device",
         {},
         {{"inputChoice.Desk", "mix"}},
         1, InputChoice::input(0), 0,
         {}, {"inputChoice.Desk"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = Settings::inMemory();
        for (const auto& [k, v] : c.numbers) settings->setNumber(k, v);
        for (const auto& [k, v] : c.texts) settings->setString(k, v);
        auto m = memory("usb-desk", "Desk", c.channels);
        auto line = m.migrate(*settings);
        // A line comes back only when at least one key moved. Choice and gain are judged apart: a
        // device of 2 channels leaves the older choice 3 where it is but still takes over the gain
        // of 12.
        EXPECT_EQ(line.has_value(), !c.gone.empty());
        if (line) {
            EXPECT_NE(line->find("Desk"), std::string::npos) << *line;
        }
        EXPECT_EQ(m.choice(*settings), c.choice);
        EXPECT_EQ(m.gain(*settings), c.gain);
        for (const auto& k : c.gone) EXPECT_FALSE(settings->contains(k)) << k;
        for (const auto& k : c.kept) EXPECT_TRUE(settings->contains(k)) << k;
        // This holds for the kept keys as well: a choice the device cannot offer does not count as
        // a move on a second call.
        EXPECT_EQ(m.migrate(*settings), std::nullopt);  // once only
    }
    // Per-choice gains move too.
    auto settings = Settings::inMemory();
    settings->setNumber("inputGainDb.Desk.input2", 9);
    auto m = memory("usb-desk", "Desk", 2);
    ASSERT_TRUE(m.migrate(*settings));
    EXPECT_EQ(m.ownGain(InputChoice::input(1), *settings), 9.0f);
    EXPECT_FALSE(settings->contains("inputGainDb.Desk.input2"));
}

// Nothing is migrated here, so reading alone must prefer the current names: "input2" gives the
// second input although the older number 0 means the first, and a gain of 2 stands against the
// older 10.
TEST(InputMemory, NewKeysWinOverOlderOnes) {
    auto settings = Settings::inMemory();
    settings->setString("inputChoice.usb-desk", "input2");
    settings->setNumber("inputGainDb.usb-desk", 2);
    settings->setNumber("inputChoice", 0);
    settings->setNumber("inputGainDb", 10);
    auto m = memory("usb-desk", "Desk", 2);
    EXPECT_EQ(m.choice(*settings), InputChoice::input(1));
    EXPECT_EQ(m.gain(*settings), 2.0f);
}

}  // namespace
}  // namespace cantavo
