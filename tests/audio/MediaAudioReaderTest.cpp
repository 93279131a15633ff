/*
 * Checks that the reader turns media files into 16 kHz mono samples like those of the ffmpeg
 * command, and that damaged files end in a clear error. Most files come from `MediaFixtures`,
 * which makes them on first use; a few with odd headers are kept as fixtures. A test opens a
 * reader, drains it in pieces through `readAll` or its own loop, and compares samples, durations
 * or error texts. Two forms of `next` are used: one returns an optional piece, the other fills a
 * given vector and returns whether there was one. Sound decoded before a fault must come out
 * before the error does.
 */
#include "audio/MediaAudioReader.h"
#include "audio/MediaFile.h"

#include <cmath>
#include <optional>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/MediaFixtures.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::MediaFixtures;

// Drains the reader until `next` gives no piece and joins what came. `piece` is the most samples a
// piece may hold; an empty piece counts as a failure, since the end is told by nullopt. A
// `ReadError` passes through to the caller, and `pieces` is then not set.
std::vector<float> readAll(MediaAudioReader& reader, std::size_t piece, std::size_t* pieces = nullptr) {
    std::vector<float> all;
    std::size_t count = 0;
    while (auto chunk = reader.next(piece)) {
        EXPECT_FALSE(chunk->empty());
        EXPECT_LE(chunk->size(), piece);
        all.insert(all.end(), chunk->begin(), chunk->end());
        ++count;
    }
    if (pieces) *pieces = count;
    return all;
}

// Compares just the length both have in common, and gives 0 if either is empty. Callers therefore
// check the sizes before they rely on it.
float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::fabs(a[i] - b[i]));
    return most;
}

// Opening and reading both sit in the `try`, so the text is the same whether the constructor or a
// later `next` fails. Other exceptions pass through and fail the test.
std::string errorText(const std::filesystem::path& file) {
    try {
        MediaAudioReader reader(file);
        readAll(reader, 1600);
    } catch (const MediaAudioReader::ReadError& e) {
        return e.description();
    }
    return "no error";
}

TEST(MediaFile, PlayableTypesInOrderAndByExtension) {
    std::vector<std::string> names;
    for (const auto& type : MediaFile::contentTypes()) names.push_back(type.name);
    EXPECT_EQ(names, (std::vector<std::string>{"MP3 audio", "MPEG-4 movie", "MPEG-4 audio", "WAV audio"}));
    struct Case {
        const char* file;
        bool supported;
    };
    // The last extension decides, in upper or lower case: "archive.mp3.zip" is a zip file, and
    // "mp3" without a dot has no extension.
    for (const Case& c :
         {Case{"sermon.mp3", true}, Case{"Sermon.MP3", true}, Case{"service.mp4", true}, Case{"clip.m4v", true},
          Case{"talk.m4a", true}, Case{"take 1.wav", true}, Case{"/music/a.b.wav", true}, Case{"notes.txt", false},
          Case{"song.flac", false}, Case{"mp3", false}, Case{"archive.mp3.zip", false}, Case{"", false}}) {
        EXPECT_EQ(MediaFile::isSupported(c.file), c.supported) << c.file;
    }
}

TEST(MediaAudioReader, TenMinuteMp3GivesTheSamplesOfTheFfmpegCommand) {
    auto file = MediaFixtures::shared().tenMinutes();
    auto expected = MediaFixtures::ffmpegSamples(file);
    MediaAudioReader reader(file);
    EXPECT_NEAR(reader.duration(), 600.0, 0.1);
    std::size_t pieces = 0;
    auto got = readAll(reader, 1600, &pieces);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_LE(largestDifference(got, expected), 1e-6f);
    // The division rounds up: this is the fewest pieces of at most 1600 samples that can hold them
    // all. 9,600,000 samples need 6000 pieces, one sample more needs 6001.
    EXPECT_EQ(pieces, (expected.size() + 1599) / 1600);
}

// Holds a pointer to the fixture method rather than a path, so the file is made when its test
// runs, not while the test program registers its tests.
struct Format {
    const char* name;
    std::filesystem::path (MediaFixtures::*file)();
};

// GoogleTest finds this by the type's namespace and prints the name in failures; without it, it
// would print the struct's raw bytes.
void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

class EveryFormat : public ::testing::TestWithParam<Format> {};

TEST_P(EveryFormat, DecodesLikeTheFfmpegCommand) {
    auto file = (MediaFixtures::shared().*GetParam().file)();
    auto expected = MediaFixtures::ffmpegSamples(file);
    // At least two seconds must be there, or the comparison below could pass on next to nothing.
    ASSERT_GT(expected.size(), 16000u * 2);
    MediaAudioReader reader(file);
    EXPECT_NEAR(reader.duration(), static_cast<double>(expected.size()) / 16000.0, 0.1);
    auto got = readAll(reader, 1000);
    // Sizes may differ by 16 samples, 1 ms at 16 kHz; the samples are then compared over the
    // shorter length.
    ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(expected.size()), 16.0);
    EXPECT_LE(largestDifference(got, expected), 1e-5f);
}

// The last argument names each test after its format, as in
// `MediaAudioReader/EveryFormat.DecodesLikeTheFfmpegCommand/wav`. GoogleTest needs these names to
// be unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(MediaAudioReader, EveryFormat,
                         ::testing::Values(Format{"wav", &MediaFixtures::wav}, Format{"mp3", &MediaFixtures::mp3},
                                           Format{"m4a", &MediaFixtures::m4a}, Format{"mp4", &MediaFixtures::mp4}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(MediaAudioReader, MixesEveryAudioTrack) {
    auto file = MediaFixtures::shared().twoTracks();
    MediaAudioReader reader(file);
    auto mixed = readAll(reader, 1600);
    MediaAudioReader speechOnly(MediaFixtures::shared().wav());
    auto speech = readAll(speechOnly, 1600);
    // `energyAt` reads the first 16000 samples without a check of its own, so the length is
    // settled here.
    ASSERT_GT(mixed.size(), 16000u);
    // The tone of the second track is in the mix: its energy at 1 kHz stands out.
    auto energyAt = [](const std::vector<float>& s, double hz) {
        // Correlates one second of sound with a cosine and a sine of `hz`. The root of both
        // squares gives the strength whatever the phase, and at 1000 Hz the second holds whole
        // cycles, so other whole frequencies cancel out.
        double re = 0, im = 0;
        for (std::size_t i = 0; i < 16000; ++i) {
            re += s[i] * std::cos(2 * M_PI * hz * static_cast<double>(i) / 16000);
            im += s[i] * std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000);
        }
        return std::sqrt(re * re + im * im);
    };
    EXPECT_GT(energyAt(mixed, 1000), 10 * energyAt(speech, 1000));
}

TEST(MediaAudioReader, ReadsARangeInSixHundredthsOfASecond) {
    auto file = MediaFixtures::shared().wav();
    auto whole = MediaFixtures::ffmpegSamples(file);
    MediaAudioReader reader(file, 1.0, 1.5);
    EXPECT_DOUBLE_EQ(reader.duration(), 1.5);
    auto got = readAll(reader, 700);
    // 1.5 s at 16,000 samples a second. Pieces of 700 do not divide this evenly, so the end of the
    // range also falls inside a piece.
    ASSERT_EQ(got.size(), 24000u);
    // The range starts one second in: compare with the whole file's samples from there (the
    // resampler's own start differs for a few samples at the cut).
    std::vector<float> tail(whole.begin() + 16000 + 64, whole.begin() + 16000 + 24000 - 64);
    // Trimmed by 64 samples (4 ms) at both ends, like `tail`, so 23,872 samples of each line up
    // one to one.
    std::vector<float> mine(got.begin() + 64, got.end() - 64);
    EXPECT_LE(largestDifference(mine, tail), 0.02f);
}

TEST(MediaAudioReader, DurationOfARangeIsBoundedByTheFile) {
    auto file = MediaFixtures::shared().wav();  // about 3.11 s
    // The duration is the smaller of the asked length and what the file holds after `start`, and
    // not below 0. From 2.5 s with 10 s asked, about 3.11 - 2.5 = 0.61 s remain.
    struct Case {
        double start;
        std::optional<double> length;
        double low, high;
    };
    for (const Case& c : {Case{0, std::nullopt, 3.0, 3.2}, Case{1, std::nullopt, 2.0, 2.2}, Case{0, 1.25, 1.25, 1.25},
                          Case{2.5, 10, 0.5, 0.7}, Case{5, std::nullopt, 0, 0}, Case{5, 2, 0, 0}}) {
        MediaAudioReader reader(file, c.start, c.length);
        EXPECT_GE(reader.duration(), c.low) << c.start;
        EXPECT_LE(reader.duration(), c.high) << c.start;
    }
    // Starting beyond the end is not an error: the reader opens and its first `next` already tells
    // the end.
    MediaAudioReader pastTheEnd(file, 5);
    EXPECT_EQ(pastTheEnd.next(1600), std::nullopt);
}

TEST(MediaAudioReader, BadFilesGiveTheirErrorText) {
    auto& f = MediaFixtures::shared();
    EXPECT_EQ(errorText(f.videoOnly()), "silent film.mp4 has no audio track.");
    EXPECT_THAT(errorText(f.notMedia()), ::testing::StartsWith("Could not read notes.mp3: "));
    EXPECT_THAT(errorText(f.truncated()), ::testing::StartsWith("Could not read cut off.m4a: "));
    EXPECT_THAT(errorText(f.wav().parent_path() / "gone.wav"), ::testing::StartsWith("Could not read gone.wav: "));
    // The text must not stop after the colon: a cause has to follow it.
    EXPECT_NE(errorText(f.notMedia()), "Could not read notes.mp3: ");
}

TEST(MediaAudioReader, ErrorKindsAndTexts) {
    auto none = MediaAudioReader::ReadError::noAudioTrack("/music/Hymn 12.mp4");
    EXPECT_EQ(none.kind(), MediaAudioReader::ReadError::Kind::noAudioTrack);
    EXPECT_EQ(none.description(), "Hymn 12.mp4 has no audio track.");
    // Without a cause the text says "unknown error". In all these texts the file goes by its name,
    // without its folder.
    EXPECT_EQ(MediaAudioReader::ReadError::cannotRead("/music/a.mp3", std::nullopt).description(),
              "Could not read a.mp3: unknown error");
    EXPECT_EQ(MediaAudioReader::ReadError::cannotRead("/music/a.mp3", "End of file").description(),
              "Could not read a.mp3: End of file");
}

TEST(MediaAudioReader, AFileCutOffPartWayFailsAndGivesNoPieceAfterTheError) {
    auto file = MediaFixtures::shared().cutOffAfterIndex();
    MediaAudioReader reader(file);
    EXPECT_NEAR(reader.duration(), 3.1, 0.1);  // the index still tells the whole length
    std::size_t samples = 0;
    std::optional<std::string> error;
    std::vector<std::size_t> pieces;
    try {
        while (auto piece = reader.next(1600)) {
            pieces.push_back(piece->size());
            samples += piece->size();
        }
    } catch (const MediaAudioReader::ReadError& e) {
        error = e.description();
        EXPECT_EQ(e.kind(), MediaAudioReader::ReadError::Kind::cannotRead);
    }
    ASSERT_TRUE(error) << "the cut-off file read to an end with " << samples << " samples";
    EXPECT_EQ(*error, "Could not read cut short.m4a: the file is damaged or cut off");
    EXPECT_GT(samples, 0u);
    // Fewer than 3 s of samples came although the duration says about 3.1 s, so the reader really
    // stopped at the cut.
    EXPECT_LT(samples, 16000u * 3);
    // What was decoded before the error came first: whole pieces, the last maybe shorter.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], 1600u) << i;
    // Every later call fails the same way, with no samples.
    std::vector<float> out(5, 1.0f);
    // `out` starts with five samples so that the next check shows the failing call emptied it,
    // leaving no old sound to be taken for new.
    EXPECT_THROW(reader.next(1600, out), MediaAudioReader::ReadError);
    EXPECT_TRUE(out.empty());
    EXPECT_THROW(reader.next(1600), MediaAudioReader::ReadError);
}

// An MP3 cut part way whose header counts its frames says its whole length: the sound before the
// cut comes first, then the reader says the file is cut off. Without a frame count the length is
// only guessed from the file's size, and where the sound ends the file ends.
TEST(MediaAudioReader, AnMp3CutPartWayFailsAfterItsSound) {
    const auto whole = MediaFixtures::shared().tenMinutes();
    testing::TempFolder folder;
    const auto uncounted = folder / "uncounted.mp3";
    // `-c copy` keeps the encoded sound as it is, and `-write_xing 0` leaves out the header that
    // would count the frames. The two files thus differ in what they say of their length.
    MediaFixtures::ffmpeg({"-i", whole.string(), "-c", "copy", "-write_xing", "0", uncounted.string()});
    for (const auto& [from, counted] : {std::pair{whole, true}, std::pair{uncounted, false}}) {
        SCOPED_TRACE(from.filename().string());
        const std::string bytes = testing::readFile(from);
        const auto cut = folder / "cut short.mp3";
        // At a constant bit rate a tenth of the bytes is a tenth of the time: about 60 of the 600
        // s, which the count of heard samples confirms within 2 s.
        testing::writeFile(cut, bytes.substr(0, bytes.size() / 10));
        MediaAudioReader reader(cut);
        // Checked for the counted file alone: it still claims all 600 s, while the other's length
        // is a guess from its size.
        if (counted) EXPECT_NEAR(reader.duration(), 600, 1);
        std::vector<float> samples;
        std::size_t heard = 0;
        std::optional<std::string> error;
        try {
            while (reader.next(16000, samples)) heard += samples.size();
        } catch (const MediaAudioReader::ReadError& e) {
            error = e.description();
        }
        EXPECT_NEAR(static_cast<double>(heard) / 16000, 60, 2);
        if (counted) {
            EXPECT_EQ(error, "Could not read cut short.mp3: the file is damaged or cut off");
            EXPECT_THROW(reader.next(1600, samples), MediaAudioReader::ReadError);
        } else {
            EXPECT_EQ(error, std::nullopt);
        }
    }
}

// Headers no real audio has are refused when the file is opened, before any buffer is sized by them.
TEST(MediaAudioReader, AbsurdHeadersAreRefusedWhenOpened) {
    // One rate far too high and one far too low, so the limit is checked at both ends.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"min-rate-738MHz.wav", "Could not read min-rate-738MHz.wav: the audio claims a sample rate of 738205504 Hz"},
        {"min-rate-1Hz-64KiB-blocks.wav",
         "Could not read min-rate-1Hz-64KiB-blocks.wav: the audio claims a sample rate of 1 Hz"},
    };
    for (const auto& [name, text] : rows) EXPECT_EQ(errorText(testing::fixturePath("hostile/media/" + name)), text);
}

// A WAV file whose header claims more samples than it holds (16,000 are there): the samples of every
// whole packet before the cut are given, in one read, before the error.
TEST(MediaAudioReader, SamplesBeforeACutAreGivenBeforeTheError) {
    MediaAudioReader reader(testing::fixturePath("hostile/media/min-header-claims-more-than-file.wav"));
    std::vector<float> samples;
    // Asks for more than the file holds. The call returns true with a short piece, and the error
    // waits for the next call, so the samples are not lost.
    EXPECT_TRUE(reader.next(100000, samples));
    // 15,360 of the 16,000 samples; the last 640 are in the packet that is cut and are not given.
    EXPECT_EQ(samples.size(), 15360u);
    EXPECT_THROW(reader.next(100000, samples), MediaAudioReader::ReadError);
    EXPECT_TRUE(samples.empty());
}

}  // namespace
}  // namespace cantavo
