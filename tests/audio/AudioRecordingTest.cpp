// Session recordings as outside readers see them: sox and ffprobe read the header and the samples
// of every part file back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "audio/AudioRecording.h"
#include "audio/MediaFixtures.h"
#include "audio/WavHeader.h"
#include "core/Process.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::MediaFixtures;
using namespace std::chrono;

const Date kStart = sys_days{year{2026} / 3 / 1} + hours{10} + minutes{30};
// How kStart and the source name appear in a file name: 10:30 becomes "1030", without a colon. The
// tests add ".wav", " part 2.wav" and so on.
const std::string kStem = "2026-03-01 1030 Audio Input";

// A sine of height 0.8, one turn in about 628 samples. Neighbouring samples differ, so a block
// that is lost, repeated or out of place shows up when the samples are compared, which constant
// audio would hide.
std::vector<float> ramp(std::size_t n, float offset = 0) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::sin(0.01f * static_cast<float>(i) + offset) * 0.8f;
    return out;
}

// Runs an outside program and returns its output without trailing newlines and spaces. A non-zero
// exit or any text on the error stream fails the test, because the readers' warnings about a
// header arrive there; the output is returned all the same.
std::string tool(const std::vector<std::string>& argv) {
    ProcessResult r = runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.errorText;
    EXPECT_EQ(r.errorText, "") << argv[0] << " warns of the file";
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// What soxi and ffprobe say of a file.
struct ReadBack {
    // Kept as the text the tools print, so nothing is converted before comparing. samples comes
    // from soxi and ffprobeSamples from ffprobe, two separate readings of the length.
    std::string rate, channels, encoding, samples, codec, ffprobeSamples;
    bool operator==(const ReadBack&) const = default;
};
// Lets gtest print a mismatch in readable form.
std::ostream& operator<<(std::ostream& o, const ReadBack& r) {
    return o << r.rate << " Hz, " << r.channels << " ch, " << r.encoding << ", " << r.samples << " samples; ffprobe "
             << r.codec << " " << r.ffprobeSamples;
}

// The value after "<field> : " in soxi's report.
std::string field(const std::string& report, const std::string& name) {
    auto at = report.find(name);
    if (at == std::string::npos) return "";
    // Skips the padding between the name and the colon: "Sample Rate    : 16000" gives "16000".
    // The value runs to the end of its line, and a name that is not in the report gives an empty
    // string.
    at = report.find(": ", at) + 2;
    return report.substr(at, report.find('\n', at) - at);
}

ReadBack readBack(const fs::path& file) {
    ReadBack r;
    std::string report = tool({"soxi", file.string()});
    r.rate = field(report, "Sample Rate");
    r.channels = field(report, "Channels");
    r.encoding = field(report, "Sample Encoding");
    std::string duration = field(report, "Duration");  // "00:00:00.35 = 5600 samples ~ 26.25 CDDA sectors"
    auto equals = duration.find("= ");
    // Takes the word after the equals sign, "5600" in the example above. Without one, samples
    // stays empty and the comparison fails.
    if (equals != std::string::npos)
        r.samples = duration.substr(equals + 2, duration.find(' ', equals + 2) - equals - 2);
    // These options print bare values, one per line: the codec name, then the duration in time
    // base units. For PCM in a WAV file that unit is one sample, so the number is the sample
    // count.
    std::string probe = tool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                              "stream=codec_name,duration_ts", "-of", "default=nw=1:nk=1", file.string()});
    r.codec = probe.substr(0, probe.find('\n'));
    r.ffprobeSamples = probe.find('\n') == std::string::npos ? "" : probe.substr(probe.find('\n') + 1);
    return r;
}

ReadBack expected(int rate, std::size_t samples) {
    // In the order of ReadBack's fields; the same count stands twice because both tools must agree
    // on it.
    return {std::to_string(rate),    "1",         "32-bit Floating Point PCM",
            std::to_string(samples), "pcm_f32le", std::to_string(samples)};
}

TEST(AudioRecording, SpeechRecordingReadsBackSampleForSample) {
    testing::TempFolder temp;
    fs::path folder = temp / "Sessions/2026-03-01 1030 Audio Input";  // made by the recording
    AudioRecording recording(kStart, "Audio Input", folder, RecordingFormat::speech(), 3'800'000'000ULL);
    EXPECT_EQ(recording.url(), folder / (kStem + ".wav"));
    EXPECT_EQ(recording.format(), RecordingFormat::speech());

    auto samples = ramp(5600);
    // Chunks of 1600 do not divide 5600 evenly: three full ones are followed by one of 800, which
    // is why the length is capped by what remains.
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
        recording.append(std::span<const float>(samples).subspan(at, std::min<std::size_t>(1600, samples.size() - at)));
    }
    recording.append(std::span<const float>());  // ignored
    float one = 0.5f;
    const float* plane = &one;
    // One frame at 48 kHz. Were it written, the file would hold 5601 samples and the counts below
    // would be off.
    recording.append(AudioBuffer{&plane, 1, 1, 48000});  // a device buffer: not for a speech recording

    auto seconds = recording.finish();
    ASSERT_TRUE(seconds.has_value());
    // 5600 samples at 16000 Hz are 0.35 s.
    EXPECT_DOUBLE_EQ(*seconds, 5600.0 / 16000);
    EXPECT_EQ(recording.files(), std::vector<fs::path>{recording.url()});
    EXPECT_EQ(readBack(recording.url()), expected(16000, 5600));
    // Exact equality is fair here, since 32-bit floats go into the file without conversion.
    EXPECT_EQ(MediaFixtures::decodedSamples(recording.url()), samples);
    EXPECT_EQ(recording.finish(), seconds) << "finishing twice gives the same answer";
}

TEST(AudioRecording, StudioRecordingWritesDeviceBuffersAtTheDeviceRate) {
    testing::TempFolder temp;
    AudioRecording recording(kStart, "Audio Input", temp.path(), RecordingFormat::studio(48000), 3'800'000'000ULL);
    auto samples = ramp(4800);
    // If these were taken as well, the file would hold 9600 samples instead of the 4800 expected
    // below.
    recording.append(std::span<const float>(samples));  // 16 kHz chunks: not for a studio recording
    // Ten buffers of 480 frames, 10 ms each at 48 kHz, together the 0.1 s that finish must report.
    for (std::size_t at = 0; at < samples.size(); at += 480) {
        const float* plane = samples.data() + at;
        recording.append(AudioBuffer{&plane, 1, 480, 48000});
    }
    auto seconds = recording.finish();
    ASSERT_TRUE(seconds.has_value());
    EXPECT_DOUBLE_EQ(*seconds, 0.1);
    EXPECT_EQ(readBack(recording.url()), expected(48000, 4800));
    EXPECT_EQ(MediaFixtures::decodedSamples(recording.url()), samples);
}

TEST(AudioRecording, ContinuesInPartFilesPastTheByteLimit) {
    testing::TempFolder temp;
    // Room for 1,000 samples per file.
    AudioRecording recording(kStart, "Audio Input", temp.path(), RecordingFormat::speech(), wav::kHeaderBytes + 4000);
    auto samples = ramp(2500);
    // The chunk size of 700 makes chunks straddle the file ends. Samples 700 to 1399 must be split
    // at 1000, and 1400 to 2099 at 2000, so one append has to write to two files.
    for (std::size_t at = 0; at < samples.size(); at += 700) {
        recording.append(std::span<const float>(samples).subspan(at, std::min<std::size_t>(700, samples.size() - at)));
    }
    auto seconds = recording.finish();
    ASSERT_TRUE(seconds.has_value());
    EXPECT_DOUBLE_EQ(*seconds, 2500.0 / 16000);

    // The first file has no part number; counting starts with "part 2".
    const std::vector<fs::path> files{temp / (kStem + ".wav"), temp / (kStem + " part 2.wav"),
                                      temp / (kStem + " part 3.wav")};
    EXPECT_EQ(recording.files(), files);
    const std::size_t counts[] = {1000, 1000, 500};
    std::vector<float> joined;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(readBack(files[i]), expected(16000, counts[i])) << files[i];
        // Four bytes per sample after the header: a full part is the header plus 4000 bytes,
        // exactly the limit and not over it.
        EXPECT_EQ(fs::file_size(files[i]), wav::kHeaderBytes + 4 * counts[i]);
        auto part = MediaFixtures::decodedSamples(files[i]);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    // Joined in file order, the parts must give the input again, with nothing lost or doubled at
    // the seams.
    EXPECT_EQ(joined, samples);
}

TEST(AudioRecording, NeverOverwritesAFileThatExists) {
    testing::TempFolder temp;
    testing::writeFile(temp / (kStem + ".wav"), "an earlier recording");
    testing::writeFile(temp / (kStem + " part 2.wav"), "an earlier part");
    {
        // The limit leaves room for 100 samples, so the 150 below need a second part and the part
        // name is tried against an existing file too.
        AudioRecording recording(kStart, "Audio Input", temp.path(), RecordingFormat::speech(),
                                 wav::kHeaderBytes + 400);
        recording.append(std::span<const float>(ramp(150)));
        ASSERT_TRUE(recording.finish().has_value());
        EXPECT_EQ(recording.url(), temp / (kStem + " 2.wav"));
        ASSERT_EQ(recording.files().size(), 2u);
        EXPECT_EQ(recording.files()[1], temp / (kStem + " 2 part 2.wav")) << "the parts follow the first file";
        for (const auto& f : recording.files()) EXPECT_EQ(readBack(f).rate, "16000") << f;
    }
    // Checked after the recording is destroyed, so its last writes are covered as well.
    EXPECT_EQ(testing::readFile(temp / (kStem + ".wav")), "an earlier recording");
    EXPECT_EQ(testing::readFile(temp / (kStem + " part 2.wav")), "an earlier part");
}

TEST(AudioRecording, AnOutsideSourceNameStaysInsideTheFolder) {
    testing::TempFolder temp;
    fs::path folder = temp / "session";
    // The name tries to climb two folders up and also holds a slash and a colon. It must end up as
    // part of one file name directly in the session folder.
    AudioRecording recording(kStart, "../../Sermon: part/1", folder, RecordingFormat::speech(), 1'000'000);
    EXPECT_EQ(recording.url().parent_path(), folder);
    EXPECT_EQ(recording.url().filename().string().find('/'), std::string::npos);
    // rfind with position 0 looks at the beginning only, so this asks whether the name starts with
    // the date and time.
    EXPECT_EQ(recording.url().filename().string().rfind("2026-03-01 1030 ", 0), 0u);
    EXPECT_TRUE(recording.finish().has_value());
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1)
        << "nothing written beside the session folder";
}

TEST(AudioRecording, AnEmptyRecordingIsAValidFileOfNoSeconds) {
    testing::TempFolder temp;
    AudioRecording recording(kStart, "Audio Input", temp.path(), RecordingFormat::speech(), 1'000'000);
    // Zero seconds is a success and differs from the empty result, which stands for a failed
    // write.
    EXPECT_EQ(recording.finish(), 0.0);
    auto read = readBack(recording.url());
    EXPECT_EQ(tool({"soxi", "-s", recording.url().string()}), "0");
    EXPECT_EQ(read.rate, "16000");
    EXPECT_EQ(read.encoding, "32-bit Floating Point PCM");
    // The file is the header alone, with no sample data behind it.
    EXPECT_EQ(fs::file_size(recording.url()), wav::kHeaderBytes);
}

TEST(AudioRecording, DroppedWithoutFinishingStillLeavesAReadableFile) {
    testing::TempFolder temp;
    fs::path url;
    auto samples = ramp(3200);
    {
        AudioRecording recording(kStart, "Audio Input", temp.path(), RecordingFormat::speech(), 1'000'000);
        // Copied out, because the recording is gone when the file is read.
        url = recording.url();
        recording.append(std::span<const float>(samples));
    }
    // Nobody called finish, so leaving the scope has to write the samples out and make the sizes
    // in the header match them.
    EXPECT_EQ(readBack(url), expected(16000, 3200));
}

TEST(AudioRecording, CannotBeMadeWhereNoFolderCanBe) {
    testing::TempFolder temp;
    // A plain file takes the place of the parent folder, so no folder can be made beneath it. The
    // constructor must throw then, so that the caller learns of it before any audio arrives.
    testing::writeFile(temp / "blocked", "a file where the folder should be");
    EXPECT_THROW(AudioRecording(kStart, "Audio Input", temp / "blocked/session", RecordingFormat::speech(), 1'000'000),
                 Error);
}

// A disk that fills up while recording: writes past a size fail as they do on a full disk
// (EFBIG from the file size limit, with its signal ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Has to come before the limit: by default SIGXFSZ ends the process, and only when it is
        // ignored does the write fail with an error instead.
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Starts from the old values so that just the soft limit drops. The hard limit stays,
        // which lets the destructor raise the soft one again without special rights.
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Limit and signal handling belong to the whole process, so they are put back as soon as the
    // scope ends; otherwise later tests would run under them.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit previous_{};
    sighandler_t previousHandler_{};
    bool ok_ = false;
};

TEST(AudioRecording, AFailedWriteMakesFinishGiveNoneAndKeepsWhatWasWrittenReadable) {
    testing::TempFolder temp;
    fs::path url;
    // Starts with a value, so the empty result checked below can come only from finish.
    std::optional<double> seconds = 1;
    auto samples = ramp(3000);
    {
        // Room for 1,000 samples and half of the next one.
        FileSizeLimit limit(wav::kHeaderBytes + 4 * 1000 + 2);
        ASSERT_TRUE(limit.ok());
        // Declared after the limit and therefore destroyed before it, so the recording also closes
        // its file while the disk still counts as full.
        AudioRecording recording(kStart, "Audio Input", temp.path(), RecordingFormat::speech(), 1'000'000);
        url = recording.url();
        // Five chunks of 600. The first fits, the second breaks off at sample 1000, and the rest
        // arrive after the failure and must do no harm.
        for (std::size_t at = 0; at < samples.size(); at += 600) {
            recording.append(std::span<const float>(samples).subspan(at, 600));
        }
        seconds = recording.finish();
        recording.append(std::span<const float>(samples));  // after finishing: ignored
    }
    EXPECT_EQ(seconds, std::nullopt);
    // The two bytes of sample 1001 that still fit must not count: the file reads as 1000 samples.
    EXPECT_EQ(readBack(url), expected(16000, 1000)) << "whole samples only, sizes that match them";
    EXPECT_EQ(MediaFixtures::decodedSamples(url), std::vector<float>(samples.begin(), samples.begin() + 1000));
}

TEST(AudioRecording, AFailureInALaterPartKeepsTheEarlierPartsWhole) {
    testing::TempFolder temp;
    std::vector<fs::path> files;
    std::optional<double> seconds = 1;
    auto samples = ramp(2500);
    {
        AudioRecording recording(kStart, "Audio Input", temp.path(), RecordingFormat::speech(),
                                 wav::kHeaderBytes + 4000);
        // Fills the first part to exactly its 1000 samples, so what follows belongs to the second.
        recording.append(std::span<const float>(samples).subspan(0, 1000));
        // Called for its effect, not its result. The first part is larger than the limit set next,
        // so a write of it still pending would fail there and spoil the part that should stay
        // whole.
        recording.files();  // the first part is written in full
        // Room for 300 samples in a file, so of the 1500 appended next the second part keeps 300.
        FileSizeLimit limit(wav::kHeaderBytes + 4 * 300);
        ASSERT_TRUE(limit.ok());
        recording.append(std::span<const float>(samples).subspan(1000));
        seconds = recording.finish();
        files = recording.files();
    }
    EXPECT_EQ(seconds, std::nullopt);
    // No third part is begun after the failure, although the samples left over would have needed
    // one.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(readBack(files[0]), expected(16000, 1000));
    EXPECT_EQ(readBack(files[1]), expected(16000, 300));
}

}  // namespace
}  // namespace cantavo
