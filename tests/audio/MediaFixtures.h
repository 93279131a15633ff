#pragma once
// Media files for the tests, made on first use with ffmpeg and espeak-ng in a folder of the
// test's temporary home, once per test program.
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Process.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

class MediaFixtures {
public:
    static MediaFixtures& shared() {
        static MediaFixtures fixtures;
        return fixtures;
    }

    // About 3 s of synthetic speech, 22,050 Hz mono.
    std::filesystem::path wav() {
        return make("speech.wav", [](const std::filesystem::path& out) {
            run({"espeak-ng", "-v", "en-us", "-w", out.string(),
                 "In the beginning was the Word, and the Word was with God."});
        });
    }
    // The speech as stereo MP3 at 44.1 kHz.
    std::filesystem::path mp3() {
        return make("speech.mp3", [this](const std::filesystem::path& out) {
            ffmpeg(
                {"-i", wav().string(), "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "96k", out.string()});
        });
    }
    // The speech as MPEG-4 audio (AAC, 48 kHz mono).
    std::filesystem::path m4a() {
        return make("speech.m4a", [this](const std::filesystem::path& out) {
            ffmpeg({"-i", wav().string(), "-ar", "48000", "-c:a", "aac", "-b:a", "96k", out.string()});
        });
    }
    // A movie: a test picture with the speech as its sound.
    std::filesystem::path mp4() {
        return make("movie.mp4", [this](const std::filesystem::path& out) {
            ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3", "-i", wav().string(), "-c:v",
                    "mpeg4", "-c:a", "aac", "-shortest", out.string()});
        });
    }
    // A movie with two sound tracks: the speech and a quiet 1 kHz tone.
    std::filesystem::path twoTracks() {
        return make("two tracks.mp4", [this](const std::filesystem::path& out) {
            ffmpeg({"-i", wav().string(), "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=22050:duration=3",
                    "-map", "0:a", "-map", "1:a", "-c:a", "aac", "-shortest", out.string()});
        });
    }
    // A movie with a picture and no sound.
    std::filesystem::path videoOnly() {
        return make("silent film.mp4", [](const std::filesystem::path& out) {
            ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-c:v", "mpeg4", out.string()});
        });
    }
    // The first half of an MPEG-4 audio file whose index sits at its end.
    std::filesystem::path truncated() {
        return make("cut off.m4a", [this](const std::filesystem::path& out) {
            std::string whole = readFile(m4a());
            writeFile(out, whole.substr(0, whole.size() / 2));
        });
    }
    // The first two thirds of an MPEG-4 audio file whose index comes first: it opens, and its
    // sound stops part way.
    std::filesystem::path cutOffAfterIndex() {
        return make("cut short.m4a", [this](const std::filesystem::path& out) {
            auto whole = out.parent_path() / "index first.m4a";
            ffmpeg({"-i", wav().string(), "-c:a", "aac", "-movflags", "+faststart", whole.string()});
            std::string bytes = readFile(whole);
            writeFile(out, bytes.substr(0, bytes.size() * 2 / 3));
        });
    }
    // Text with a media file's name.
    std::filesystem::path notMedia() {
        return make("notes.mp3", [](const std::filesystem::path& out) {
            writeFile(out, "These are sermon notes, not a recording.\n");
        });
    }
    // Ten minutes of a tone with noise, mono 22,050 Hz MP3 (quick to make; the stereo files above
    // cover the mixing of channels).
    std::filesystem::path tenMinutes() {
        return make("ten minutes.mp3", [](const std::filesystem::path& out) {
            ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=600", "-f", "lavfi", "-i",
                    "anoisesrc=sample_rate=22050:amplitude=0.1:duration=600:seed=7", "-filter_complex",
                    "[0][1]amix=inputs=2", "-c:a", "libmp3lame", "-compression_level", "9", "-b:a", "32k",
                    out.string()});
        });
    }

    // What `ffmpeg -ac 1 -ar 16000 -f f32le` makes of a file (from `start` for `length` seconds
    // when given).
    static std::vector<float> ffmpegSamples(const std::filesystem::path& file, double start = 0, double length = 0) {
        std::vector<std::string> args{"ffmpeg", "-v", "error", "-nostdin"};
        if (start > 0) {
            args.push_back("-ss");
            args.push_back(std::to_string(start));
        }
        args.push_back("-i");
        args.push_back(file.string());
        if (length > 0) {
            args.push_back("-t");
            args.push_back(std::to_string(length));
        }
        for (const char* a : {"-vn", "-ac", "1", "-ar", "16000", "-f", "f32le", "-"}) args.push_back(a);
        return floatsFrom(args);
    }
    // The file's samples as ffmpeg decodes them, at the file's own rate (sox would pass them
    // through integers, which rounds them).
    static std::vector<float> decodedSamples(const std::filesystem::path& file) {
        return floatsFrom({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "f32le", "-"});
    }

    // A strict reading of a WAV file's chunks, or why it is not one: the RIFF size must be the
    // file's size - 8, every chunk must end inside the file and the last one at its end, the format
    // fields must agree, the data must hold whole frames, and a file of float samples must count them
    // in its "fact" chunk. Gives "<format tag> <bits>-bit, <channels> ch, <rate> Hz, <frames> frames".
    static std::string strictWav(const std::filesystem::path& file) {
        static const char* kReader = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
def fail(why):
    print(why)
    sys.exit(1)
if len(data) < 12 or data[0:4] != b'RIFF' or data[8:12] != b'WAVE':
    fail('not a RIFF/WAVE file')
riff = struct.unpack_from('<I', data, 4)[0]
if riff != len(data) - 8:
    fail('RIFF size %d, but the file holds %d bytes after it' % (riff, len(data) - 8))
chunks = {}
at = 12
while at < len(data):
    if at + 8 > len(data):
        fail('a chunk header is cut off at %d' % at)
    name, size = data[at:at + 4], struct.unpack_from('<I', data, at + 4)[0]
    if at + 8 + size > len(data):
        fail('the %r chunk claims %d bytes, the file holds %d' % (name, size, len(data) - at - 8))
    if name in chunks:
        fail('two %r chunks' % name)
    chunks[name] = data[at + 8:at + 8 + size]
    at += 8 + size + (size & 1)
if at != len(data):
    fail('the last chunk has no pad byte')
for needed in (b'fmt ', b'data'):
    if needed not in chunks:
        fail('no %r chunk' % needed)
tag, channels, rate, byte_rate, align, bits = struct.unpack_from('<HHIIHH', chunks[b'fmt '])
if align != channels * bits // 8 or byte_rate != rate * align:
    fail('the format fields disagree: %d ch, %d bits, block %d, %d bytes/s' % (channels, bits, align, byte_rate))
frames, rest = divmod(len(chunks[b'data']), align)
if rest:
    fail('the data holds %d bytes past its last whole frame' % rest)
if tag == 3:
    if b'fact' not in chunks:
        fail('float samples with no fact chunk')
    counted = struct.unpack_from('<I', chunks[b'fact'])[0]
    if counted != frames:
        fail('the fact chunk counts %d frames, the data holds %d' % (counted, frames))
print('%s %d-bit, %d ch, %d Hz, %d frames' % ({1: 'PCM', 3: 'float'}.get(tag, str(tag)), bits, channels, rate, frames))
)";
        auto result = runProcess({"python3", "-c", kReader, file.string()});
        EXPECT_EQ(result.errorText, "");
        std::string out = result.output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    static void run(const std::vector<std::string>& args) {
        auto result = runProcess(args);
        if (result.exitCode != 0) throw std::runtime_error(args[0] + " failed: " + result.errorText);
    }
    static void ffmpeg(std::vector<std::string> args) {
        args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
        run(args);
    }

private:
    static std::vector<float> floatsFrom(const std::vector<std::string>& args) {
        auto result = runProcess(args);
        EXPECT_EQ(result.exitCode, 0) << result.errorText;
        std::vector<float> samples(result.output.size() / sizeof(float));
        std::memcpy(samples.data(), result.output.data(), samples.size() * sizeof(float));
        return samples;
    }

    template <class Maker>
    std::filesystem::path make(const std::string& name, Maker maker) {
        std::lock_guard guard(lock_);
        auto path = folder_ / name;
        if (!made_.count(name)) {
            maker(path);
            made_[name] = true;
        }
        return path;
    }

    TempFolder temp_;
    std::filesystem::path folder_ = temp_.path();
    std::recursive_mutex lock_;
    std::map<std::string, bool> made_;
};

}  // namespace cantavo::testing
