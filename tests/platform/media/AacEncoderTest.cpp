/*
 * Converts small fixture recordings with media::convertToAac and checks the result from two sides:
 * the JSON report that ffprobe gives on container and stream, and the samples that AudioDecoder
 * reads back. A second test hands the converter inputs and a destination it has to refuse, then
 * looks through the folder for anything changed or left over. Both tests work in a TempFolder of
 * their own, and the probe helper needs ffprobe on the machine.
 */
#include "platform/media/AacEncoder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "audio/MediaFixtures.h"
#include "core/Process.h"
#include "platform/media/AudioDecoder.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

nlohmann::json probe(const fs::path& file) {
    // Both -show_streams and -show_format are needed, as the tests read the "streams" array and
    // the "format" object. ffprobe writes durations and bit rates as strings, hence the std::stod
    // calls below.
    auto r = runProcess({"ffprobe", "-v", "error", "-of", "json", "-show_streams", "-show_format", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.errorText;
    return nlohmann::json::parse(r.output);
}

TEST(AacEncoder, ConvertsToSixteenKilohertzMonoAacInAnM4aFile) {
    TempFolder tmp;
    auto& fixtures = testing::MediaFixtures::shared();
    for (const fs::path& input : {fixtures.wav(), fixtures.mp3()}) {
        auto output = tmp / (input.stem().string() + ".m4a");
        media::convertToAac(input, output);
        auto out = probe(output);
        ASSERT_EQ(out["streams"].size(), 1u) << input;
        const auto& stream = out["streams"][0];
        EXPECT_EQ(stream["codec_name"], "aac");
        EXPECT_EQ(stream["sample_rate"], "16000");
        EXPECT_EQ(stream["channels"], 1);
        EXPECT_NEAR(std::stod(stream["bit_rate"].get<std::string>()), 48000, 12000);
        EXPECT_NE(out["format"]["format_name"].get<std::string>().find("m4a"), std::string::npos);
        double original = std::stod(probe(input)["format"]["duration"].get<std::string>());
        EXPECT_NEAR(std::stod(out["format"]["duration"].get<std::string>()), original, 0.07) << input;

        // It decodes back to sound of the same length.
        auto decoder = media::AudioDecoder::open(output, {});
        // Room for ten seconds at 16 kHz: a single read has to take in the whole file for the
        // length check to hold.
        std::vector<float> samples(16000 * 10);
        std::size_t frames = decoder->read(samples.data(), samples.size());
        EXPECT_NEAR(static_cast<double>(frames) / 16000, original, 0.07);
        float peak = 0;
        for (std::size_t i = 0; i < frames; ++i) peak = std::max(peak, std::abs(samples[i]));
        EXPECT_GT(peak, 0.05f);
    }
}

TEST(AacEncoder, AFileThatIsNotSoundLeavesNothingBehind) {
    TempFolder tmp;
    auto input = tmp / "broken.wav";
    testing::writeFile(input, "RIFF....WAVEjunk");
    auto output = tmp / "broken.m4a";
    // An output that exists already has to keep its content through the failed conversions.
    testing::writeFile(output, "earlier");
    EXPECT_THROW(media::convertToAac(input, output), media::MediaError);
    EXPECT_EQ(testing::readFile(output), "earlier");
    EXPECT_THROW(media::convertToAac(testing::MediaFixtures::shared().videoOnly(), output), media::MediaError);
    EXPECT_THROW(media::convertToAac(testing::MediaFixtures::shared().wav(), tmp / "missing" / "x.m4a"),
                 media::MediaError);
    // Sorted because a directory is listed in no fixed order.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp.path())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"broken.m4a", "broken.wav"}));
}

}  // namespace
}  // namespace cantavo
