/*
 * Takes a replay from its options to an exit code: run settles the language pack, checks the
 * recordings and outputs, loads the engines, then awaits replay for one file at a time on the same
 * pipeline. replay pushes audio through gain, sound measurement and the pipeline, whose events
 * fill a transcript while the minute log fills the sound lines; once the pipeline is idle, both go
 * to ReplayOutputs. Errors travel as exceptions up to run, which prints them and returns 1.
 * Cancellation while loading or replaying is rethrown instead.
 */
#include "replay/Replay.h"

#include <cmath>
#include <mutex>
#include <variant>

#include "audio/InputGain.h"
#include "audio/MediaAudioReader.h"
#include "checks/SoundCheck.h"
#include "checks/SoundMinuteLog.h"
#include "core/Files.h"
#include "core/MainExecutor.h"
#include "engines/ErrorText.h"
#include "engines/SpeakerJudge.h"
#include "language/LanguagePack.h"
#include "language/PackKeys.h"
#include "pipeline/CaptionTiming.h"
#include "pipeline/PipelineEngine.h"
#include "platform/speech/RepositoryId.h"
#include "replay/ReplayLine.h"
#include "replay/ReplayOutputs.h"
#include "session/Transcript.h"
#include "worship/listening/CaptionsAutoLevel.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// What one file's replay gathers from the pipeline's events on the main executor.
struct FileEvents {
    Transcript transcript;
    std::vector<int> recognitionDelays;
};

// The per-minute sound lines, appended from the main executor and the recognition queue.
struct SoundLines {
    std::mutex lock;
    std::vector<std::string> lines;
};

// Whatever way a file's replay ends, the pipeline keeps no handler of it.
struct FileScope {
    PipelineEngine& pipeline;
    ~FileScope() { pipeline.setOnEvent(nullptr); }
};

// Joins several lambdas into one overloaded callable for std::visit. A lambda for an exact event
// type is preferred over the generic one, which takes the remaining types.
template <class... F>
struct Visit : F... {
    using F::operator()...;
};
template <class... F>
Visit(F...) -> Visit<F...>;

// Each recording opens and has sound where the replay would begin; throws the first that does not.
void checkFiles(const ReplayOptions& options) {
    for (const auto& file : options.files) {
        // Constructing the reader is itself the test that the file opens. The start is compared
        // only when a length above 0 is reported; a start of 3600 s in a 3600 s file is refused,
        // since nothing would be left to play.
        MediaAudioReader reader(file, options.start, options.duration);
        const double length = reader.fileDuration();
        if (options.start > 0 && length > 0 && options.start >= length) {
            throw Error("--start " + ReplayLine::timestamp(options.start) + " is past the end of " +
                        file.filename().string() + ", which is " + ReplayLine::timestamp(length) + " long.");
        }
    }
}

}  // namespace

std::shared_ptr<const LanguagePack> Replay::openPack(const fs::path& path, const ReplayConsole& console) {
    const std::string bytes = files::read(path);
    const LanguagePackFile::Bytes data(bytes.begin(), bytes.end());
    // A pack as published: the envelope's key id chooses the key; a device-sealed copy does not open.
    auto contents = LanguagePackFile::open(data, packkeys::publishingKey(), std::nullopt, packkeys::keyRing());
    auto pack = std::make_shared<const LanguagePack>(contents, LanguagePack::Source::downloaded);
    console.status("Language pack: " + pack->summary());
    return pack;
}

// The parameters are taken by value so that they live in the coroutine's frame across its
// suspensions. The load may change this copy of the options, and the files are then replayed with
// the changed copy.
Task<int> Replay::run(ReplayOptions options, Environment environment) {
    const ReplayConsole& console = environment.console;
    std::shared_ptr<const LanguagePack> pack = environment.pack;
    try {
        // The loads take the repository from the options; a name that is not owner/name stops the
        // run before anything is said about it.
        if (options.t3Model && options.t3Model->kind == ReplayOptions::T3Model::Kind::repository)
            RepositoryId::require(options.t3Model->name);
        if (options.t3Model) {
            console.status("T3 model: " + options.t3Model->name +
                           (options.t3Model->checked() ? " (replay override; its files must pass the checksum table)"
                                                       : " (local folder, not checked against the checksum table)"));
        }
        if (options.pack) pack = openPack(*options.pack, console);
    } catch (...) {
        console.error(errorText(std::current_exception()));
        co_return 1;
    }

    // What can be known of the recordings and the output folder is checked before the engines
    // load, which can take minutes, and before any file is replayed.
    try {
        checkFiles(options);
        ReplayOutputs::checkWritable(options);
    } catch (...) {
        console.error(errorText(std::current_exception()));
        co_return 1;
    }

    ReplayEngine engine;
    try {
        // With neither --pack nor an application pack, a default one stands in, so the load is
        // handed a pack that is not null.
        if (!pack) pack = std::make_shared<const LanguagePack>();
        engine = co_await environment.load(options, pack, console);
    } catch (const CancellationError&) {
        // Without its own handler, cancellation would fall into the catch-all below and be
        // reported as an ordinary error with exit code 1.
        throw;
    } catch (...) {
        console.error(errorText(std::current_exception()));
        co_return 1;
    }

    try {
        files::createFolder(options.outputDirectory);
    } catch (...) {
        console.error(errorText(std::current_exception()));
        co_return 1;
    }

    // The files share one pipeline, so each replay must be finished before the next begins. The
    // first failure returns at once and leaves the later files untouched.
    for (const auto& file : options.files) {
        try {
            co_await replay(file, engine, options, environment);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            console.error(errorText(std::current_exception()));
            co_return 1;
        }
    }
    co_return 0;
}

// The references stay valid across the suspensions because run awaits this task while its own
// frame holds what they refer to.
Task<void> Replay::replay(fs::path file, const ReplayEngine& engine, const ReplayOptions& options,
                          const Environment& environment) {
    const ReplayConsole& console = environment.console;
    PipelineEngine& pipeline = *engine.pipeline;
    auto reader = std::make_unique<MediaAudioReader>(file, options.start, options.duration);
    const double duration = reader->duration();
    console.status("Replaying " + file.filename().string() + " (" + ReplayLine::timestamp(duration) + ")");

    auto events = std::make_shared<FileEvents>();
    // The handler shares ownership of the gathered events and holds its own copy of the console,
    // so neither depends on this frame.
    pipeline.setOnEvent([events, console](const PipelineEngine::Event& event) {
        events->transcript.apply(event);
        std::visit(Visit{[&](const PipelineEngine::Event::Line& line) {
                             if (line.recognitionMs) events->recognitionDelays.push_back(*line.recognitionMs);
                         },
                         [&](const PipelineEngine::Event::Status& status) { console.status(status.text); },
                         [](const auto&) {}},
                   event.value);
    });
    FileScope scope{pipeline};
    const Date began = environment.clock();
    std::shared_ptr<CaptionTiming> recorder;
    if (options.timing) recorder = std::make_shared<CaptionTiming>();

    // Each file collects the minute lines of its own replay.
    auto sound = std::make_shared<SoundLines>();
    const double offset = options.start;
    auto minutes = std::make_shared<SoundMinuteLog>([sound, offset](int minute, const std::string& line) {
        std::lock_guard guard(sound->lock);
        // Minutes count from 0 and are stamped at their end in file time: with an offset of 600 s,
        // minute 0 is stamped at 660 s, "00:11:00.0".
        sound->lines.push_back(ReplayLine::timestamp(offset + (minute + 1) * 60.0) + " " + line);
    });
    pipeline.useBible(engine.bible, options.bibleLookup, options.bibleKorean, options.bibleEnglish, false);
    pipeline.start(CaptionRun{options.source, options.target, engine.pack, recorder, minutes});

    InputGain gain(options.inputGainDb, options.autoLevel, captionsAutoLevel());
    // Decibels to an amplitude factor: 20 dB gives 0.1.
    const float attenuation = std::pow(10.0f, -options.attenuateDb / 20.0f);
    SoundCheck soundCheck;
    // The reference to gain holds because soundCheck is declared after it and is therefore
    // destroyed first.
    soundCheck.setOnMinute([&gain, minutes](const SoundCheck::Minute& minute) {
        std::string text = SoundCheck::logLine(minute);
        const auto state = gain.autoState();
        if (state.on) text += " \u00B7 Auto " + InputGain::label(state.addedDb);
        minutes->sound(minute.index, std::move(text));
    });

    std::int64_t samples = 0;
    std::int64_t chunks = 0;
    double nextProgress = kProgressSeconds;
    std::vector<float> chunk;
    // A read failure part way stops the pushing; what was heard before it is still finished and
    // written, and the failure then ends the run.
    std::optional<std::string> failure;
    // False means either the end of the audio or a read error, and failure tells them apart. Other
    // exceptions pass through and end the replay before its outputs are written.
    auto nextChunk = [&] {
        try {
            return reader->next(kChunkSamples, chunk);
        } catch (const MediaAudioReader::ReadError& error) {
            failure = error.description();
            return false;
        }
    };
    while (nextChunk()) {
        const auto length = static_cast<std::int64_t>(chunk.size());
        if (options.realtime) {
            // A chunk is due when its last sample would have been heard live: the first 1,600
            // samples at 0.1 s, so with 0.02 s elapsed the wait is 0.08 s. Measuring from the
            // start of the file's replay keeps small delays from adding up, and a late chunk goes
            // out without a wait.
            const double due = static_cast<double>(samples + length) / kSampleRate;
            const double elapsed = std::chrono::duration<double>(environment.clock() - began).count();
            if (due - elapsed > 0) co_await sleepFor(Seconds(due - elapsed));
        }
        // Attenuation comes before the gain, so the gain works on the quieter sound, and the sound
        // check below compares its result with the attenuated chunk.
        if (options.attenuateDb > 0) {
            for (float& sample : chunk) sample *= attenuation;
        }
        std::vector<float> gained = gain.apply(chunk, false);
        soundCheck.addCaptionAudio(gained, std::span<const float>(chunk), environment.clock());
        // The buffer is moved away here, so the sound check has to read it first.
        pipeline.push(std::move(gained), gain.linear() > 1);
        if (auto line = gain.takeLogLine()) {
            console.status("  " + ReplayLine::timestamp(offset + static_cast<double>(samples + length) / kSampleRate) +
                           " " + *line);
        }
        samples += length;
        ++chunks;
        // Unpaced reading can outrun recognition, so after each 100 chunks, 10 s of audio, the
        // loop waits for it to catch up. Real-time pacing already limits how fast audio arrives.
        if (chunks % kRecognitionWaitChunks == 0 && !options.realtime) co_await pipeline.waitUntilRecognized();
        const double pushed = static_cast<double>(samples) / kSampleRate;
        if (pushed >= nextProgress) {
            std::size_t translated = 0;
            // Whatever is no longer pending counts, so lines shown untranslated are included in
            // the number.
            for (const auto& line : events->transcript.lines())
                translated += line.translation.kind != TranscriptSegment::Translation::Kind::pending;
            // 300 s of 900 s gives 33. A zero duration would divide by zero and is reported as
            // 100. The time printed with it counts replayed audio without the start offset, unlike
            // the gain lines above, which give the position in the file.
            const int percent = duration > 0 ? static_cast<int>(std::floor(100.0 * pushed / duration)) : 100;
            console.status("  " + ReplayLine::timestamp(pushed) + " recognized (" +
                           std::to_string(std::min(percent, 100)) + "%), " + std::to_string(translated) +
                           " lines translated");
            nextProgress += kProgressSeconds;
        }
    }

    // The silence skips the gain and the sound check and is not added to samples, so the durations
    // below cover the recording alone.
    for (int i = 0; i < kTrailingSilenceChunks; ++i) pipeline.push(std::vector<float>(kChunkSamples, 0.0f), false);
    pipeline.stop();
    // The queues post their events before they resume this task, so every event is in by now.
    co_await pipeline.waitUntilIdle();

    ReplayOutputs::Finish finish;
    finish.file = file;
    // finish points at the options and the transcript instead of copying them, so both must
    // outlive the call to ReplayOutputs::finish.
    finish.options = &options;
    finish.transcript = &events->transcript;
    finish.recognitionDelays = events->recognitionDelays;
    {
        std::lock_guard guard(sound->lock);
        finish.soundLines = sound->lines;
    }
    finish.began = began;
    finish.duration = duration;
    if (failure) {
        // After a read error the duration shrinks to what was pushed: 1,200 full chunks make 120
        // s, reported as "00:02:00.0".
        finish.duration = std::min(duration, static_cast<double>(samples) / kSampleRate);
        finish.failure = "reading stopped after " + ReplayLine::timestamp(finish.duration) + " of " +
                         ReplayLine::timestamp(duration) + ": " + *failure;
    }
    finish.recorder = recorder;
    if (engine.speakers) finish.speakers = engine.speakers->summary();
    finish.now = environment.clock;
    const auto outcome = ReplayOutputs::finish(finish, console);
    // Both errors are thrown only after the outputs are written, so the partial transcript is
    // kept. The read failure goes first, as the cause to report.
    if (failure) throw Error(*failure);
    // A recording that produced no captions is not a failure; only captions that all failed are.
    if (outcome.captions > 0 && outcome.failed == outcome.captions)
        throw Error("No caption of " + file.filename().string() + " was translated.");
}

}  // namespace cantavo
