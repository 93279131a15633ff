// The plan of an Audio Input session over a table of devices: which device opens, whether and how
// the session records, and the notes and log lines that say so.
#include <gtest/gtest.h>

#include "audio/AudioInputPlan.h"

namespace cantavo {
namespace {

// The last field is false for the built-in microphone and true for the other two. The automatic
// cases below expect a device with true there to be taken when one is present, and the built-in
// one to open merely as the system input.
const AudioInputDevice kMic{7, "builtin", "Built-in Microphone", false};
const AudioInputDevice kBox{9, "box", "Stage Box", true};
// Float like the box but at 16 kHz, so the recording cases can tell a plan that looks at the rate
// from one that looks at the sample type alone.
const AudioInputDevice kUsbMic{12, "usbmic", "USB Mic", true};

// Devices as a sound server would answer: the box sends 2 ch of 32-bit float at 48 kHz, the
// built-in microphone 1 ch of 16-bit integer at 44.1 kHz, the USB mic 1 ch of float at 16 kHz.
AudioInputs fakeInputs(std::vector<AudioInputDevice> devices, std::optional<AudioInputDevice> systemDefault) {
    AudioInputs inputs;
    // The lists are captured by value because the lambdas outlive this call and its parameters.
    inputs.devices = [devices] { return devices; };
    inputs.systemDefault = [systemDefault] { return systemDefault; };
    inputs.channels = [](std::uint32_t id) { return id == kBox.id ? 2 : id == kMic.id || id == kUsbMic.id ? 1 : 0; };
    // The return type is spelled out because the branches return both a StreamFormat and nullopt,
    // from which no common type could be deduced.
    inputs.streamFormat = [](std::uint32_t id) -> std::optional<StreamFormat> {
        if (id == kBox.id) return StreamFormat{true, 32, 48000, 2};
        if (id == kMic.id) return StreamFormat{false, 16, 44100, 1};
        if (id == kUsbMic.id) return StreamFormat{true, 32, 16000, 1};
        // An unknown id has no format, just as it has 0 channels above.
        return std::nullopt;
    };
    return inputs;
}

// 50 GB, well above the 10 GB from which the cases below expect the studio file, so free space
// does not influence a row that uses it.
constexpr std::uint64_t kPlenty = 50'000'000'000ULL;

TEST(AudioInputPlan, DeviceChoice) {
    struct Case {
        const char* name;
        std::optional<std::string> uid;
        std::vector<AudioInputDevice> devices;
        std::optional<AudioInputDevice> systemDefault;
        // chosen is the device found by uid or by the automatic choice, input the one that opens.
        // They part when the plan falls back: with uid "gone" chosen is empty while input is the
        // system default, kMic.
        std::optional<AudioInputDevice> chosen, input;
        // Follows whether a uid was given, not how the device was found: the row with the missing
        // uid falls back to the system input and still expects false.
        bool automatic;
        // Stays 1 when there is no device at all, although the fake would answer 0 for an unknown
        // id.
        int channels;
        std::vector<std::string> logLines;
    };
    // clang-format off
    const Case cases[] = {
        {"automatic takes the interface", std::nullopt, {kMic, kBox}, kMic, kBox, kBox, true, 2,
         {"Audio input: Automatic chose Stage Box", "Audio input format: 32-bit float, 2 ch, 48000 Hz"}},
        {"automatic takes the default interface", std::nullopt, {kMic, kBox, kUsbMic}, kUsbMic, kUsbMic, kUsbMic,
         true, 1, {"Audio input: Automatic chose USB Mic", "Audio input format: 32-bit float, 1 ch, 16000 Hz"}},
        {"automatic without an interface opens the system input", std::nullopt, {kMic}, kMic, std::nullopt, kMic,
         true, 1,
         {"Audio input: Automatic found no audio interface; the system input is Built-in Microphone",
          "Audio input format: 16-bit integer, 1 ch, 44100 Hz"}},
        {"a chosen device", "builtin", {kMic, kBox}, kBox, kMic, kMic, false, 1,
         {"Audio input: Built-in Microphone", "Audio input format: 16-bit integer, 1 ch, 44100 Hz"}},
        {"a chosen device that is gone", "gone", {kMic, kBox}, kMic, std::nullopt, kMic, false, 1,
         {"Audio input: the chosen device (gone) is not connected; the system input is Built-in Microphone",
          "Audio input format: 16-bit integer, 1 ch, 44100 Hz"}},
        {"no devices at all", std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, true, 1,
         {"Audio input: Automatic found no audio interface; the system input is none"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither recording nor sending is asked for and free space is unknown, so the recording
        // and both notes must stay empty whichever device is picked.
        auto plan = AudioInputPlan::make(c.uid, fakeInputs(c.devices, c.systemDefault), false, false, std::nullopt);
        EXPECT_EQ(plan.chosen, c.chosen);
        EXPECT_EQ(plan.input, c.input);
        EXPECT_EQ(plan.automatic, c.automatic);
        EXPECT_EQ(plan.channels, c.channels);
        // Compared as a whole, so order counts: the line on the choice comes first, then the
        // format line, which is absent when nothing opens.
        EXPECT_EQ(plan.logLines, c.logLines);
        EXPECT_EQ(plan.recording, std::nullopt);
        EXPECT_EQ(plan.diskNote, std::nullopt);
        EXPECT_EQ(plan.previewNote, std::nullopt);
    }
}

TEST(AudioInputPlan, RecordingFormatAndDiskNotes) {
    struct Case {
        const char* name;
        AudioInputDevice device;
        bool record, sends;
        // Empty means the free space could not be read. The plan then records as if there were
        // room instead of refusing.
        std::optional<std::uint64_t> freeBytes;
        std::optional<RecordingFormat> recording;
        // onlyForSending is true when sending alone asks for the file. Both flags must drop to
        // false when the disk has no room for the recording, since there is nothing left to send.
        bool onlyForSending, sendsForCorrection;
        // The same finding in two wordings: diskNote for a session under way ("recording"),
        // previewNote for one not yet started ("will record"). The rows expect both or neither.
        std::optional<std::string> diskNote, previewNote;
        std::vector<std::string> recordingLines;  // the log lines after the device's two
    };
    // The studio format carries the device's rate, here the box's 48000 Hz; speech is fixed at 16
    // kHz.
    const auto studio = RecordingFormat::studio(48000);
    const auto speech = RecordingFormat::speech();
    // clang-format off
    const Case cases[] = {
        {"a float device records at its own rate", kBox, true, false, kPlenty, studio, false, false, {}, {},
         {"Recording: 32-bit float mono 48000 Hz"}},
        {"free space not read", kBox, true, false, std::nullopt, studio, false, false, {}, {},
         {"Recording: 32-bit float mono 48000 Hz"}},
        {"an integer device records speech", kMic, true, false, kPlenty, speech, false, false, {}, {},
         {"Recording: 32-bit float mono 16000 Hz"}},
        {"a 16 kHz device records speech", kUsbMic, true, false, kPlenty, speech, false, false, {}, {},
         {"Recording: 32-bit float mono 16000 Hz"}},
        {"recording to send only is the small file", kBox, false, true, kPlenty, speech, true, true, {}, {},
         {"Recording: 32-bit float mono 16000 Hz, only to send the session for correction"}},
        {"recording and sending", kBox, true, true, kPlenty, studio, false, true, {}, {},
         {"Recording: 32-bit float mono 48000 Hz"}},
        {"neither recording nor sending", kBox, false, false, 1'000, std::nullopt, false, false, {}, {}, {}},
        {"little space falls back to 16 kHz", kBox, true, false, 9'999'999'999ULL, speech, false, false,
         "Little disk space (10.0 GB free): recording the small 16 kHz file",
         "Little disk space (10.0 GB free): will record the small 16 kHz file",
         {"Little disk space (10.0 GB free): recording the small 16 kHz file",
          "Recording: 32-bit float mono 16000 Hz"}},
        {"ten gigabytes is enough for the studio file", kBox, true, false, 10'000'000'000ULL, studio, false, false,
         {}, {}, {"Recording: 32-bit float mono 48000 Hz"}},
        {"little space does not matter to a speech recording", kMic, true, false, 2'500'000'000ULL, speech, false,
         false, {}, {}, {"Recording: 32-bit float mono 16000 Hz"}},
        {"2 GB is just enough", kBox, true, false, 2'000'000'000ULL, speech, false, false,
         "Little disk space (2.0 GB free): recording the small 16 kHz file",
         "Little disk space (2.0 GB free): will record the small 16 kHz file",
         {"Little disk space (2.0 GB free): recording the small 16 kHz file",
          "Recording: 32-bit float mono 16000 Hz"}},
        {"too little space records nothing", kBox, true, false, 1'940'000'000ULL, std::nullopt, false, false,
         "Not recording: only 1.9 GB free on the disk", "Will not record: only 1.9 GB free on the disk",
         {"Not recording: only 1.9 GB free on the disk"}},
        {"too little space to record for sending", kMic, false, true, 850'000'000ULL, std::nullopt, false, false,
         "Not recording: only 850 MB free on the disk", "Will not record: only 850 MB free on the disk",
         {"Not recording: only 850 MB free on the disk",
          "Not sent for correction: only 850 MB free on the disk for its recording"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three devices are connected and the uid names one of them, so the device is settled
        // and a row differs only in what is recorded.
        auto plan =
            AudioInputPlan::make(c.device.uid, fakeInputs({kMic, kBox, kUsbMic}, kMic), c.record, c.sends, c.freeBytes);
        EXPECT_EQ(plan.input, c.device);
        // The limits lie at exact byte counts. For the box, 10,000,000,000 free bytes give studio
        // and one byte less gives speech; 2,000,000,000 still give speech, while 1,940,000,000
        // give no recording.
        EXPECT_EQ(plan.recording, c.recording);
        EXPECT_EQ(plan.recordsOnlyForSending, c.onlyForSending);
        EXPECT_EQ(plan.sendsForCorrection, c.sendsForCorrection);
        EXPECT_EQ(plan.diskNote, c.diskNote);
        EXPECT_EQ(plan.previewNote, c.previewNote);
        // Must stop the test here: with fewer than two lines, begin() + 2 on the next line would
        // point past the end.
        ASSERT_GE(plan.logLines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(plan.logLines.begin() + 2, plan.logLines.end()), c.recordingLines);
    }
}

TEST(AudioInputPlan, ARecordingThatCannotStart) {
    struct Case {
        bool record, sends;
        // Sending decides the wording: when it was asked for, the line speaks of the correction,
        // even if the user wanted a recording too.
        std::string line;
    };
    // clang-format off
    const Case cases[] = {
        {true, false, "Could not start the recording: disk full"},
        {true, true, "Not sent for correction: the recording could not start (disk full)"},
        {false, true, "Not sent for correction: the recording could not start (disk full)"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The box with plenty of space gets a planned recording in each row, so the failure has
        // something to take back.
        auto plan = AudioInputPlan::make("box", fakeInputs({kBox}, kBox), c.record, c.sends, kPlenty);
        ASSERT_TRUE(plan.recording.has_value());
        // The call both returns the log line and changes the plan, so it has to come before the
        // checks below, which read the changed state.
        EXPECT_EQ(plan.recordingFailed("disk full"), c.line);
        EXPECT_EQ(plan.recording, std::nullopt);
        EXPECT_FALSE(plan.recordsOnlyForSending);
        EXPECT_FALSE(plan.sendsForCorrection);
        EXPECT_EQ(plan.input, kBox) << "the device still opens";
    }
}

// Sizes are decimal. Below 1,000,000,000 bytes whole megabytes are cut off, not rounded, so
// 999,999,999 is "999 MB" and never "1000 MB". From there on one decimal is rounded: 1,549,000,000
// gives "1.5 GB" and 9,999,999,999 gives "10.0 GB", which is why a note can name 10.0 GB although
// the space is just under that limit.
TEST(AudioInputPlan, SizesAsTheDiskNotesWriteThem) {
    // clang-format off
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 MB"},
        {999'999, "0 MB"},
        {850'400'000, "850 MB"},
        {999'999'999, "999 MB"},
        {1'000'000'000, "1.0 GB"},
        {1'549'000'000, "1.5 GB"},
        {9'999'999'999ULL, "10.0 GB"},
        {123'456'000'000ULL, "123.5 GB"},
    };
    // clang-format on
    for (const auto& [bytes, text] : cases) EXPECT_EQ(AudioInputPlan::gigabytes(bytes), text) << bytes;
}

}  // namespace
}  // namespace cantavo
