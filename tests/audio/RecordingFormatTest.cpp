// Recording formats as the log, the panels and the usage data write them.
#include <gtest/gtest.h>

#include "audio/RecordingFormat.h"

namespace cantavo {
namespace {

// Table-driven checks of the texts made from a recording format, a device's stream format and a
// bare sample rate. Each table pairs an input with the exact string expected, so a change of
// wording, separator or rounding fails here. The cases run from the fixed speech format and studio
// formats at several rates to a stream format that is not known.
TEST(RecordingFormat, Texts) {
    struct Case {
        RecordingFormat format;
        const char* description;
        const char* displayName;
        const char* code;
    };
    // clang-format off
    const Case cases[] = {
        {RecordingFormat::speech(), "32-bit float mono 16000 Hz", "32-bit float \u00b7 mono \u00b7 16 kHz",
         "float32-1ch-16000"},
        {RecordingFormat::studio(48000), "32-bit float mono 48000 Hz", "32-bit float \u00b7 mono \u00b7 48 kHz",
         "float32-1ch-48000"},
        {RecordingFormat::studio(44100), "32-bit float mono 44100 Hz", "32-bit float \u00b7 mono \u00b7 44.1 kHz",
         "float32-1ch-44100"},
        {RecordingFormat::studio(96000), "32-bit float mono 96000 Hz", "32-bit float \u00b7 mono \u00b7 96 kHz",
         "float32-1ch-96000"},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(c.format.description(), c.description);
        // Here the rate is in kilohertz, with a decimal only where needed: 44100 gives "44.1 kHz",
        // while description() keeps "44100 Hz".
        EXPECT_EQ(c.format.displayName(), c.displayName);
        EXPECT_EQ(c.format.code(), c.code);
    }
    EXPECT_EQ(RecordingFormat::speech().sampleRate(), 16000);
    EXPECT_EQ(RecordingFormat::studio(48000).sampleRate(), 48000);
    EXPECT_NE(RecordingFormat::speech(), RecordingFormat::studio(48000));
}

// Without a stream format the text still gives the channel count, even 0, and leaves out the rate.
TEST(RecordingFormat, DescribeAStreamFormat) {
    struct Case {
        std::optional<StreamFormat> format;
        int channels;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {StreamFormat{true, 32, 48000, 2}, 2, "32-bit float, 2 ch, 48000 Hz"},
        {StreamFormat{false, 24, 44100, 8}, 8, "24-bit integer, 8 ch, 44100 Hz"},
        {StreamFormat{false, 16, 16000, 1}, 1, "16-bit integer, 1 ch, 16000 Hz"},
        // The channel count is the device's input channels, given apart from the stream's.
        {StreamFormat{true, 32, 96000, 2}, 18, "32-bit float, 18 ch, 96000 Hz"},
        {std::nullopt, 2, "unknown, 2 ch"},
        {std::nullopt, 0, "unknown, 0 ch"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(RecordingFormat::describe(c.format, c.channels), c.text);
}

// Whole kilohertz print without decimals, others with one. 11025 Hz is 11.025 kHz and becomes
// "11.0 kHz": the zero stays because the rate is not whole.
TEST(RecordingFormat, Kilohertz) {
    const std::pair<double, const char*> cases[] = {
        {16000, "16 kHz"},   {48000, "48 kHz"},   {96000, "96 kHz"},   {8000, "8 kHz"},
        {44100, "44.1 kHz"}, {88200, "88.2 kHz"}, {11025, "11.0 kHz"}, {192000, "192 kHz"},
    };
    for (const auto& [rate, text] : cases) EXPECT_EQ(RecordingFormat::kilohertz(rate), text) << rate;
}

}  // namespace
}  // namespace cantavo
