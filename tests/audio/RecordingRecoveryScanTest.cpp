// Recordings cut off by a crash: the header still says "no samples" (it is finished only when the
// recording is), while the samples are on the disk. The scan gives them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "audio/MediaFixtures.h"
#include "audio/RecordingRecoveryScan.h"
#include "audio/WavHeader.h"
#include "core/Folders.h"
#include "core/Process.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::MediaFixtures;
using namespace std::chrono;

const Date kLaunch = sys_days{year{2026} / 3 / 1} + hours{11};

std::vector<float> tone(std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = 0.6f * std::sin(0.05f * static_cast<float>(i));
    return out;
}

std::string bytesOf(const std::vector<float>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
}

// A recording as a crash leaves it: the header written at its start (no sizes), the samples
// written since, and maybe half a sample at the end.
void writeCutOff(const fs::path& file, const std::vector<float>& samples, std::size_t extraBytes = 0,
                 std::uint32_t rate = 16000) {
    testing::writeFile(file, wav::floatMonoHeader(rate, 0) + bytesOf(samples) + std::string(extraBytes, '\x7f'));
}

void setChanged(const fs::path& file, Date when) {
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(when));
}

std::string soxi(const std::string& option, const fs::path& file) {
    ProcessResult r = runProcess({"soxi", option, file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.errorText;
    EXPECT_EQ(r.errorText, "") << "soxi warns of the file";
    if (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    return r.output;
}

// The little-endian 32-bit field at `at`.
std::uint64_t field32(const std::string& bytes, std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// A repaired recording, byte for byte: its sizes count the whole samples it holds (the RIFF size is
// the file's size - 8), every other header byte is as the recording wrote it, and a strict reader
// takes it as it stands.
void expectRepaired(const fs::path& file, const std::string& headerBefore, std::uint32_t rate, std::uint32_t samples) {
    SCOPED_TRACE(file.filename().string());
    std::string bytes = testing::readFile(file);
    ASSERT_EQ(bytes.size(), wav::kHeaderBytes + 4 * std::size_t{samples});
    constexpr std::size_t kRiffSize = 4, kFactCount = 46, kDataSize = 54;
    EXPECT_EQ(field32(bytes, kRiffSize), bytes.size() - 8);
    EXPECT_EQ(field32(bytes, kFactCount), samples);
    EXPECT_EQ(field32(bytes, kDataSize), 4 * std::uint64_t{samples});
    std::string head = bytes.substr(0, wav::kHeaderBytes), before = headerBefore.substr(0, wav::kHeaderBytes);
    for (std::size_t at : {kRiffSize, kFactCount, kDataSize}) {
        head.replace(at, 4, "size");
        before.replace(at, 4, "size");
    }
    EXPECT_EQ(head, before) << "only the sizes change";
    EXPECT_EQ(MediaFixtures::strictWav(file),
              "float 32-bit, 1 ch, " + std::to_string(rate) + " Hz, " + std::to_string(samples) + " frames");
}

TEST(RecordingRecoveryScan, ACutOffRecordingIsRepairedAndReadsBack) {
    testing::TempFolder docs;
    fs::path file = docs / "Church/2026-03-01 0930 Audio Input/2026-03-01 0930 Audio Input.wav";
    auto samples = tone(4000);
    writeCutOff(file, samples, 3);
    setChanged(file, kLaunch - seconds(301));
    ASSERT_EQ(soxi("-s", file), "0") << "the cut-off file reads as empty";
    const std::string before = testing::readFile(file);

    std::vector<std::string> logged;
    auto result = RecordingRecoveryScan::scan(docs.path(), kLaunch, [&](const std::string& l) { logged.push_back(l); });

    EXPECT_EQ(result.repaired, std::vector<fs::path>{file});
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(logged, std::vector<std::string>{"Recording recovered after a crash: 2026-03-01 0930 Audio Input.wav"});
    EXPECT_EQ(soxi("-s", file), "4000");
    EXPECT_EQ(soxi("-r", file), "16000");
    EXPECT_EQ(soxi("-e", file), "Floating Point PCM");
    EXPECT_EQ(MediaFixtures::decodedSamples(file), samples);
    EXPECT_EQ(fs::file_size(file), wav::kHeaderBytes + 4 * 4000u) << "the half sample is cut";
    expectRepaired(file, before, 16000, 4000);

    auto again = RecordingRecoveryScan::scan(docs.path(), kLaunch);
    EXPECT_TRUE(again.repaired.empty()) << "a repaired file needs nothing more";
}

TEST(RecordingRecoveryScan, OnlyFilesChangedAtLeast300SecondsBeforeTheLaunchAreTouched) {
    struct Case {
        seconds age;
        bool repaired;
    };
    const Case cases[] = {{seconds(301), true}, {seconds(300), true},  {seconds(299), false},
                          {seconds(0), false},  {seconds(-60), false}, {hours(48), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age.count());
        testing::TempFolder docs;
        fs::path file = docs / "session/rec.wav";
        writeCutOff(file, tone(800));
        setChanged(file, kLaunch - c.age);
        std::string before = testing::readFile(file);
        auto result = RecordingRecoveryScan::scan(docs.path(), kLaunch);
        EXPECT_EQ(result.repaired.size(), c.repaired ? 1u : 0u);
        if (!c.repaired) {
            EXPECT_EQ(testing::readFile(file), before);
        }
    }
}

TEST(RecordingRecoveryScan, LeavesFinishedAndForeignFilesAlone) {
    testing::TempFolder docs;
    auto samples = tone(1000);
    // Finished: the header states its samples.
    testing::writeFile(docs / "finished.wav", wav::floatMonoHeader(16000, 4000) + bytesOf(samples));
    // Not our format: 16-bit stereo with no sizes.
    std::string pcm = wav::floatMonoHeader(16000, 0);
    pcm[20] = 1;   // PCM
    pcm[22] = 2;   // stereo
    pcm[34] = 16;  // bits
    testing::writeFile(docs / "pcm.wav", pcm + std::string(4000, '\1'));
    // Not a WAV file at all, and a cut-off recording with another extension.
    testing::writeFile(docs / "notes.wav", "these are not samples");
    writeCutOff(docs / "rec.raw", samples);
    // Only a header.
    writeCutOff(docs / "header-only.wav", {});
    std::map<fs::path, std::string> before;
    for (const auto& e : fs::directory_iterator(docs.path())) {
        setChanged(e.path(), kLaunch - hours(1));
        before[e.path()] = testing::readFile(e.path());
    }

    auto result = RecordingRecoveryScan::scan(docs.path(), kLaunch);
    EXPECT_TRUE(result.repaired.empty());
    EXPECT_TRUE(result.failed.empty());
    for (const auto& [path, bytes] : before) EXPECT_EQ(testing::readFile(path), bytes) << path;
}

// Only a header never finished is repaired: one that states sizes was written by a finished
// recording (or another program), whatever happened to the file since.
TEST(RecordingRecoveryScan, LeavesFinishedHeadersAloneWhenTheFileWasCutShortOrHasChunksAfterItsSamples) {
    auto samples = tone(600);
    std::string list = "LIST" + std::string("\x0c\0\0\0", 4) + "INFOISFT" + std::string("\0\0\0\0", 4);
    std::string listedAfterSamples = wav::floatMonoHeader(16000, 0) + bytesOf(samples) + list;
    // The RIFF size counts the samples and the LIST chunk; the data size was left at 0.
    const std::uint32_t riff = static_cast<std::uint32_t>(listedAfterSamples.size() - 8);
    std::memcpy(listedAfterSamples.data() + 4, &riff, 4);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"claims more samples than the file holds", wav::floatMonoHeader(48000, 4 * 100000) + bytesOf(samples)},
        {"no data size but a LIST chunk after the samples", listedAfterSamples},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder docs;
        fs::path file = docs / "rec.WAV";
        testing::writeFile(file, c.bytes);
        setChanged(file, kLaunch - hours(1));
        auto result = RecordingRecoveryScan::scan(docs.path(), kLaunch);
        EXPECT_TRUE(result.repaired.empty());
        EXPECT_TRUE(result.failed.empty());
        EXPECT_EQ(testing::readFile(file), c.bytes);
    }
}

TEST(RecordingRecoveryScan, LooksIntoGroupAndSessionFoldersButNoDeeper) {
    testing::TempFolder docs;
    fs::path inSession = docs / "session/a.wav";
    fs::path inGroupSession = docs / "group/session/b.wav";
    fs::path tooDeep = docs / "group/session/keep/more/c.wav";
    for (const auto& f : {inSession, inGroupSession, tooDeep}) {
        writeCutOff(f, tone(100));
        setChanged(f, kLaunch - hours(1));
    }
    auto result = RecordingRecoveryScan::scan(docs.path(), kLaunch);
    std::sort(result.repaired.begin(), result.repaired.end());
    EXPECT_EQ(result.repaired, (std::vector<fs::path>{inGroupSession, inSession}));
}

TEST(RecordingRecoveryScan, StartScansTheDocumentsFolderInTheBackground) {
    fs::path file = folders::documents() / "2026-03-01 0930 Audio Input/2026-03-01 0930 Audio Input.wav";
    writeCutOff(file, tone(1600), 1);
    setChanged(file, kLaunch - hours(2));
    const std::string before = testing::readFile(file);

    auto scanning = RecordingRecoveryScan::start(kLaunch);  // returns at once; the scan runs on its own thread
    auto deadline = steady_clock::now() + seconds(10);
    while (soxi("-s", file) != "1600" && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_EQ(soxi("-s", file), "1600");
    expectRepaired(file, before, 16000, 1600);
    fs::remove_all(folders::documents());
}

}  // namespace
}  // namespace cantavo
