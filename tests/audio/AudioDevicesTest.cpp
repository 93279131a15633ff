// The input devices as the sound server lists them: monitors of outputs are not inputs, names are
// sorted as people sort them, and interfaces are told by their bus and form factor.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "audio/AudioInputDevice.h"
#include "audio/AudioInputs.h"
#include "audio/InputGainControl.h"
#include "audio/PulseServer.h"

namespace cantavo {
namespace {

using testing::PulseServer;
using testing::waitFor;

// Keeps the order of the list, so comparing the names also checks the sorting.
std::vector<std::string> names(const std::vector<AudioInputDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d.name);
    return out;
}

// Points into the given vector, so the result is valid while that vector lives unchanged; null
// when no device has the uid.
const AudioInputDevice* byUid(const std::vector<AudioInputDevice>& devices, const std::string& uid) {
    for (const auto& d : devices) {
        if (d.uid == uid) return &d;
    }
    return nullptr;
}

class AudioDevices : public ::testing::Test {
protected:
    // Each test gets its own server and connection. If the server did not start, the fatal check
    // leaves SetUp before connecting, and GoogleTest then skips the test's body.
    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.failure();
        context = server.connect();
    }
    // A negative number from addInput means failure, with the reason in error.
    void add(const std::string& uid, const std::string& name, const std::string& properties) {
        std::string error;
        ASSERT_GE(server.addInput(uid, name, properties, &error), 0) << error;
    }
    // Declared before the context, so the connection is released first and the server goes after
    // it.
    PulseServer server;
    std::shared_ptr<pulse::Context> context;
};

TEST_F(AudioDevices, ListsInputsButNotMonitorsSortedByNameWithTheirInterfaceFlag) {
    // The server has a monitor source before any input is added, so an empty list here shows that
    // monitors are filtered out.
    EXPECT_TRUE(AudioInputDevices::all(context).empty()) << "a monitor alone is no input";

    add("stagebox", "Stage box 10", "device.bus=usb");
    add("webcam", "camera mic", "device.bus=usb device.form_factor=webcam");
    add("builtin", "Built-in Microphone", "device.bus=pci device.form_factor=internal");
    add("stagebox2", "Stage box 9", "device.bus=usb");

    auto devices = AudioInputDevices::all(context);
    // Case does not count and digits compare as numbers: "camera mic" stands between the
    // capitalised names, and 9 comes before 10. A plain byte comparison would put "Stage box 10"
    // before "Stage box 9" and "camera mic" last.
    EXPECT_EQ(names(devices),
              (std::vector<std::string>{"Built-in Microphone", "camera mic", "Stage box 9", "Stage box 10"}));
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_TRUE(byUid(devices, "stagebox")->isInterface);
    EXPECT_TRUE(byUid(devices, "stagebox2")->isInterface);
    EXPECT_FALSE(byUid(devices, "webcam")->isInterface);
    EXPECT_FALSE(byUid(devices, "builtin")->isInterface);

    // A device by its id, as listed; a number the server does not know gives none.
    const AudioInputDevice* stage = byUid(devices, "stagebox");
    // Looked up again by number and compared as a whole value, so the single lookup and the list
    // must agree on every compared field.
    EXPECT_EQ(AudioInputDevices::device(stage->id, context), *stage);
    EXPECT_EQ(AudioInputDevices::device(999'999, context), std::nullopt);
}

TEST_F(AudioDevices, SystemDefaultIsTheServersDefaultSourceUnlessThatIsAMonitor) {
    add("builtin", "Built-in Microphone", "device.bus=pci");
    ASSERT_EQ(server.run({"pactl", "set-default-source", PulseServer::monitor()}), 0);
    // A real input exists by now, yet the answer is none: a monitor as default is not replaced by
    // another device.
    EXPECT_EQ(AudioInputDevices::systemDefault(context), std::nullopt);

    ASSERT_EQ(server.run({"pactl", "set-default-source", "builtin"}), 0);
    auto found = AudioInputDevices::systemDefault(context);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->uid, "builtin");
    EXPECT_EQ(found->name, "Built-in Microphone");
    EXPECT_FALSE(found->isInterface);
}

TEST_F(AudioDevices, LiveInputsAnswerChannelsAndTheDevicesOwnFormat) {
    add("stagebox", "Stage box", "device.bus=usb");
    AudioInputs inputs = AudioInputs::live(context);
    auto devices = inputs.devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(inputs.channels(devices[0].id), 2);
    // A number the server does not know answers 0 channels and no format, without an exception.
    EXPECT_EQ(inputs.channels(999'999), 0);
    EXPECT_EQ(inputs.streamFormat(999'999), std::nullopt);
}

// The server delivers every source here as 32-bit float, as PipeWire does: only the device's own
// format may say float, else a loud interface would never be warned of clipping.
TEST_F(AudioDevices, TheFormatIsTheDevicesOwnNotTheServersAndUnknownIsNotFloat) {
    // Each device differs in what it says about its own format: a bit depth alone, a float format,
    // a format with a depth, nothing at all, and a format from an API other than ALSA.
    add("int16", "Sixteen-bit interface", "device.bus=usb device.api=alsa alsa.resolution_bits=16");
    add("float", "Float interface", "device.bus=usb device.api=alsa audio.format=F32LE");
    add("s24", "Pro interface", "device.bus=usb device.api=alsa audio.format=S24_32LE alsa.resolution_bits=24");
    add("plain", "No device format", "device.bus=usb");
    add("notalsa", "Not an ALSA device", "device.bus=usb device.api=bluez5 audio.format=F32LE");
    AudioInputs inputs = AudioInputs::live(context);
    std::map<std::string, std::optional<StreamFormat>> formats;
    for (const auto& d : inputs.devices()) {
        auto info = context->source(d.uid);
        ASSERT_TRUE(info.has_value());
        // Checks the premise for every device: the server itself says float, so an answer that is
        // not float must come from the device's properties.
        EXPECT_TRUE(info->format.isFloat) << "the server's own format is float32: " << d.uid;
        formats[d.uid] = inputs.streamFormat(d.id);
    }
    EXPECT_EQ(formats["int16"], (StreamFormat{false, 16, 48000, 2}));
    EXPECT_EQ(formats["float"], (StreamFormat{true, 32, 48000, 2}));
    // S24_32LE carries 24-bit samples in 32-bit words; the answer is the 24 bits of the sample,
    // not the size of the word.
    EXPECT_EQ(formats["s24"], (StreamFormat{false, 24, 48000, 2}));
    EXPECT_EQ(formats["plain"], std::nullopt);
    // It names a float format, but its API is bluez5, so the format is not taken as the device's
    // own and stays unknown.
    EXPECT_EQ(formats["notalsa"], std::nullopt);
}

TEST_F(AudioDevices, ChangesAreReportedOnTheMainExecutor) {
    ManualExecutor executor;
    // The callback only has to count upwards; how many notices one added device causes is left
    // open, so the test waits for more than zero.
    std::atomic<int> changes{0};
    Connection watch = AudioInputDevices::watch(
        executor,
        [&] {
            EXPECT_TRUE(executor.isCurrent());
            ++changes;
        },
        context);
    add("builtin", "Built-in Microphone", "");
    // Passing the executor lets waitFor run it while waiting; without that the notice would stay
    // queued and the callback would not be called.
    EXPECT_TRUE(waitFor([&] { return changes > 0; }, 5, &executor));

    watch.disconnect();
    // Runs whatever is still queued before the count is taken, so that a later change in it could
    // only come from a new notice.
    executor.runUntilIdle();
    int seen = changes;
    add("other", "Other", "");
    // The condition cannot become true, so this just keeps the executor running for 0.2 seconds,
    // time in which an unwanted notice would arrive. The result is of no interest.
    waitFor([] { return false; }, 0.2, &executor);
    EXPECT_EQ(changes, seen) << "no notice after disconnecting";
}

TEST_F(AudioDevices, WithoutAConnectionTheServerTheEnvironmentNamesIsAsked) {
    add("builtin", "Built-in Microphone", "");
    ASSERT_EQ(server.run({"pactl", "set-default-source", "builtin"}), 0);
    // Sets the variable for this test and removes it at the end of the scope, also when a fatal
    // check returns early. It has to be in place before the shared connection is asked for, since
    // that finds its server through the environment.
    struct ServerVariable {
        explicit ServerVariable(const std::string& address) { ::setenv("PULSE_SERVER", address.c_str(), 1); }
        ~ServerVariable() { ::unsetenv("PULSE_SERVER"); }
    } variable(server.address());
    // The application's own connection, as its start-up hands it on.
    auto shared = pulse::Context::shared();
    EXPECT_EQ(names(AudioInputDevices::all(shared)), std::vector<std::string>{"Built-in Microphone"});
    // An empty device stands in when there is no default, so the comparison fails on the uid
    // instead of reading an optional without a value.
    EXPECT_EQ(AudioInputDevices::systemDefault(shared).value_or(AudioInputDevice{}).uid, "builtin");
}

TEST_F(AudioDevices, AServerThatWentAwayHasNoDevices) {
    add("builtin", "Built-in Microphone", "");
    ASSERT_EQ(AudioInputDevices::all(context).size(), 1u);
    server.kill();
    // The connection learns of the server's end some time after the kill, so the test waits for
    // that before it asks.
    EXPECT_TRUE(waitFor([&] { return !context->isConnected(); }));
    // Over a lost connection the queries give empty answers: no devices, no default, 0 channels.
    // Opening a new connection to the same address is what throws.
    EXPECT_TRUE(AudioInputDevices::all(context).empty());
    EXPECT_EQ(AudioInputDevices::systemDefault(context), std::nullopt);
    EXPECT_EQ(AudioInputs::live(context).channels(0), 0);
    EXPECT_THROW(pulse::Context::connect(server.address(), Seconds(1)), pulse::PulseError);
}

TEST(AudioInputDevicesInterface, AutomaticPicksTheDefaultInterfaceElseTheFirstInterface) {
    // The values are number, uid, name and whether the device is an interface; the last one drives
    // the choice below.
    const AudioInputDevice mic{1, "mic", "Built-in Microphone", false};
    const AudioInputDevice boxA{2, "a", "Box A", true};
    const AudioInputDevice boxB{3, "b", "Box B", true};
    struct Case {
        std::vector<AudioInputDevice> devices;
        std::optional<AudioInputDevice> systemDefault;
        std::optional<AudioInputDevice> expected;
    };
    // clang-format off
    const Case cases[] = {
        {{mic, boxA, boxB}, boxB, boxB},
        {{mic, boxA, boxB}, mic, boxA},
        {{mic, boxA, boxB}, std::nullopt, boxA},
        {{mic}, mic, std::nullopt},
        {{}, std::nullopt, std::nullopt},
        // The default is matched by its persistent identifier, not its number.
        {{mic, boxA, boxB}, AudioInputDevice{77, "b", "Box B", true}, boxB},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A default that is an interface wins; otherwise the first interface in the list is taken,
        // so a default of mic gives Box A. With mic alone the answer is none, not the microphone.
        // In the last case the default has number 77 but uid "b", and the result is the listed Box
        // B with number 3.
        EXPECT_EQ(AudioInputDevices::interface(c.devices, c.systemDefault), c.expected);
    }
}

TEST(AudioInputDevicesInterface, BusAndFormFactorTellAnInterface) {
    struct Case {
        const char* bus;
        const char* formFactor;
        bool interface;
    };
    // clang-format off
    const Case cases[] = {
        {"usb", "", true},          {"firewire", "", true},       {"thunderbolt", "", true},
        {"usb", "webcam", false},   {"usb", "headset", false},    {"usb", "handset", false},
        {"pci", "", false},         {"bluetooth", "", false},     {"", "", false},
        {"pci", "internal", false}, {"usb", "microphone", true},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The bus has to be one made for outside devices, and on USB the form factors webcam,
        // headset and handset rule an interface out. An empty form factor or "microphone" does
        // not, and an empty bus is no interface.
        EXPECT_EQ(AudioInputDevices::looksLikeInterface(c.bus, c.formFactor), c.interface)
            << c.bus << " / " << c.formFactor;
    }
}

TEST_F(AudioDevices, GainControlReportsTheInputsVolumeInDecibels) {
    add("stagebox", "Stage box", "device.bus=usb");
    // at() throws on an empty list, so a device that was not added fails the test right here.
    auto device = AudioInputDevices::all(context).at(0);
    // 50 % on the cubic volume scale is 20·log10(0.125) = −18.06 dB.
    ASSERT_EQ(server.run({"pactl", "set-source-volume", "stagebox", "50%", "100%"}), 0);
    InputGainControl::PulseReader reader(context, device.id);
    // Input choices count from 0 and the log from 1. The first channel at 50 % gives −18.06,
    // written as −18.1 dB; the master reads 0.0 dB, the level of the second channel at 100 %.
    EXPECT_EQ(InputGainControl::logLine(reader, "Stage box", InputChoice::input(0)),
              "Input gain control: Stage box, Input 1: settable, \u221218.1 dB (master: settable, 0.0 dB)");
    // A mix has no single channel to report, so just the master's part is written.
    EXPECT_EQ(InputGainControl::logLine(reader, "Stage box", InputChoice::mix()),
              "Input gain control: Stage box, All inputs mixed: master: settable, 0.0 dB");
    // The device has two channels, so index 2, logged as Input 3, has no control of its own; the
    // master is still reported.
    EXPECT_EQ(InputGainControl::logLine(reader, "Stage box", InputChoice::input(2)),
              "Input gain control: Stage box, Input 3: none (master: settable, 0.0 dB)");

    ASSERT_EQ(server.run({"pactl", "set-source-mute", "stagebox", "1"}), 0);
    ASSERT_EQ(server.run({"pactl", "set-source-volume", "stagebox", "0%"}), 0);
    InputGainControl::PulseReader silent(context, device.id);
    // At 0 % there is no finite decibel value, as the logarithm of zero does not exist, so the
    // state falls back to the scalar.
    EXPECT_EQ(InputGainControl::text(InputGainControl::state(silent, 1)), "settable, scalar 0.00");

    InputGainControl::PulseReader missing(context, 999'999);
    EXPECT_EQ(InputGainControl::text(InputGainControl::state(missing, 0)), "none");
}

// A reader that answers from a table, for the states a sound server cannot show.
class TableReader : public InputGainControl::Reader {
public:
    // Every field starts as false, zero or without a value: an untouched reader has no gain
    // control at all. The element number is ignored by all three methods, so one table answers for
    // the master and each channel.
    bool hasDb = false, hasScalar = false, settable = false;
    std::optional<int> settableError, valueError;
    float number = 0;
    bool has(InputGainControl::Property p, std::uint32_t) const override {
        return p == InputGainControl::Property::decibels ? hasDb : hasScalar;
    }
    bool isSettable(InputGainControl::Property, std::uint32_t) const override {
        // An error set here comes before the flag, so a case can give both and still see the query
        // fail.
        if (settableError) throw InputGainControl::QueryError(*settableError);
        return settable;
    }
    float value(InputGainControl::Property, std::uint32_t) const override {
        if (valueError) throw InputGainControl::QueryError(*valueError);
        return number;
    }
};

TEST(InputGainControlText, StatesAsTheLogWritesThem) {
    using InputGainControl::State;
    // The signs are part of the text: a plus for gain, U+2212 for loss and none for what rounds to
    // zero, so −0.04 gives "0.0" and not a negative zero. 12.96 rounds up to +13.0, while −6.25
    // lies exactly halfway and is written as 6.2.
    struct Case {
        State state;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {State::none(), "none"},
        {State::failed(-50), "error -50"},
        {State::decibels(3, true), "settable, +3.0 dB"},
        {State::decibels(-6.25f, false), "read only, \u22126.2 dB"},
        {State::decibels(-0.04f, true), "settable, 0.0 dB"},
        {State::decibels(0.04f, true), "settable, 0.0 dB"},
        {State::decibels(12.96f, true), "settable, +13.0 dB"},
        {State::scalar(0.75f, false), "read only, scalar 0.75"},
        {State::scalar(1, true), "settable, scalar 1.00"},
        {State::unreadable(1852797029, true), "settable, value unreadable (error 1852797029)"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(InputGainControl::text(c.state), c.text);
}

TEST(InputGainControlText, StateFromAReaderPrefersDecibelsAndReportsFailures) {
    using InputGainControl::State;
    struct Case {
        TableReader reader;
        State expected;
    };
    // Takes the table's values in one row, so each case below reads as: decibels, scalar,
    // settable, the two errors, the number.
    auto reader = [](bool db, bool scalar, bool settable, std::optional<int> settableError,
                     std::optional<int> valueError, float number) {
        TableReader r;
        r.hasDb = db;
        r.hasScalar = scalar;
        r.settable = settable;
        r.settableError = settableError;
        r.valueError = valueError;
        r.number = number;
        return r;
    };
    // clang-format off
    const Case cases[] = {
        {reader(false, false, false, {}, {}, 0), State::none()},
        {reader(true, true, true, {}, {}, 3), State::decibels(3, true)},
        {reader(false, true, false, {}, {}, 0.75f), State::scalar(0.75f, false)},
        {reader(true, false, true, -50, {}, 0), State::failed(-50)},
        {reader(true, false, true, {}, 1852797029, 0), State::unreadable(1852797029, true)},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(InputGainControl::state(c.reader, 0), c.expected);
}

}  // namespace
}  // namespace cantavo
