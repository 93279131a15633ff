#pragma once
// A private PulseAudio daemon for capture tests: its own runtime folder, no system or user
// configuration, one null sink as the default output, and the command-line tools (pactl, parec)
// pointed at it. Tests load further modules, play tones into the sink and capture from its
// monitor or from sources made over it.
//
// When the daemon cannot start, running() is false and failure() says why (with the daemon's own
// words): a test asserts on it, so a missing sound server fails loudly instead of skipping.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/MainExecutor.h"
#include "platform/audio/PulseAudio.h"
#include "support/Child.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

// Interleaved 32-bit float frames of a sine per channel (amplitude 0 for a silent channel).
inline std::vector<float> sineFrames(double seconds, int rate, const std::vector<double>& amplitudes,
                                     double frequency = 440) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    const std::size_t channels = amplitudes.size();
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        for (std::size_t c = 0; c < channels; ++c) {
            out[i * channels + c] = static_cast<float>(amplitudes[c] * std::sin(phase));
        }
    }
    return out;
}

class PulseServer {
public:
    static constexpr int kSinkRate = 48000;
    static constexpr int kSinkChannels = 2;

    PulseServer() { start(); }
    ~PulseServer() {
        keepers_.clear();
        daemon_.end();
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool running() { return daemon_.alive() && failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // The server address for a client ("unix:<socket>").
    std::string address() const { return "unix:" + socket_.string(); }
    // The null sink that is the default output, and its monitor.
    static std::string sink() { return "tone"; }
    static std::string monitor() { return "tone.monitor"; }

    std::shared_ptr<pulse::Context> connect() { return pulse::Context::connect(address()); }

    // Runs a tool (pactl, parec ...) against this server; its exit status, output in `output`.
    int run(const std::vector<std::string>& argv, std::string* output = nullptr) {
        auto log = folder_.path() / "tool.out";
        Child child(spawn(argv, log));
        if (child.pid() <= 0) return -1;
        int status = 0;
        ::waitpid(child.pid(), &status, 0);
        child.forget();
        if (output) *output = readText(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Loads a module; its index, or -1 (with the reason in `error`).
    int loadModule(const std::string& name, const std::vector<std::string>& arguments, std::string* error = nullptr) {
        std::vector<std::string> argv{"pactl", "load-module", name};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string out;
        if (run(argv, &out) != 0) {
            if (error) *error = out;
            return -1;
        }
        try {
            return std::stoi(out);
        } catch (...) {
            if (error) *error = out;
            return -1;
        }
    }
    bool unloadModule(int index) { return run({"pactl", "unload-module", std::to_string(index)}) == 0; }

    // A source over the sink's monitor that is not itself a monitor: an input device as the
    // server lists one. `properties` are extra device properties ("device.bus=usb").
    int addInput(const std::string& name, const std::string& description, const std::string& properties = "",
                 std::string* error = nullptr) {
        std::string props = "source_properties='device.description=\"" + description + "\"" +
                            (properties.empty() ? "" : " " + properties) + "'";
        return loadModule("module-remap-source", {"source_name=" + name, "master=" + monitor(), "channels=2", props},
                          error);
    }

    // Plays interleaved float frames into the sink, and returns once they play. The clip goes into
    // the server's sample cache whole and the server plays it from there: no player process has to
    // keep the sink fed, so a busy machine cannot leave gaps of silence in the tone. False when the
    // server refused the clip.
    [[nodiscard]] bool play(const std::vector<float>& frames, int channels = kSinkChannels, int rate = kSinkRate) {
        const std::string name = "clip" + std::to_string(clips_++);
        auto file = folder_.path() / (name + ".wav");
        writeFloatWav(file, frames, channels, rate);
        return run({"pactl", "upload-sample", file.string(), name}) == 0 &&
               run({"pactl", "play-sample", name, sink()}) == 0;
    }
    // Silences every clip still playing; no more of their sound reaches the sink after it returns.
    void stopPlaying() {
        std::string inputs;
        run({"pactl", "list", "short", "sink-inputs"}, &inputs);
        std::istringstream lines(inputs);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) run({"pactl", "set-sink-input-mute", line.substr(0, line.find('\t')), "1"});
        }
    }

    // Ends the daemon at once, as a crash would.
    void kill() { daemon_.end(); }

    std::string daemonLog() { return readText(folder_.path() / "daemon.log"); }

private:
    void start() {
        namespace fs = std::filesystem;
        runtime_ = folder_.path() / "runtime";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(folder_.path() / "home");
        socket_ = runtime_ / "native";
        auto script = folder_.path() / "server.pa";
        {
            std::ofstream out(script);
            out << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_.string() << "\n"
                << "load-module module-null-sink sink_name=" << sink() << " rate=" << kSinkRate
                << " channels=" << kSinkChannels << " format=float32le"
                << " sink_properties='device.description=\"Test Output\"'\n"
                << "set-default-sink " << sink() << "\n";
        }
        daemon_ = Child(spawn({"pulseaudio", "--daemonize=no", "--system=false", "--disallow-exit",
                               "--exit-idle-time=-1", "--use-pid-file=no", "--high-priority=no", "--realtime=no",
                               "--disable-shm=yes", "--log-target=stderr", "-n", "-F", script.string()},
                              folder_.path() / "daemon.log"));
        if (daemon_.pid() <= 0) {
            failure_ = "could not start pulseaudio (is the pulseaudio package installed?)";
            return;
        }
        bool up = waitFor([&] { return !daemon_.alive() || run({"pactl", "info"}) == 0; }, 10);
        if (!daemon_.alive()) {
            failure_ = "pulseaudio exited at start: " + daemonLog();
        } else if (!up) {
            failure_ = "pulseaudio did not answer within 10 s: " + daemonLog();
        } else {
            std::string sources;
            run({"pactl", "list", "short", "sources"}, &sources);
            if (sources.find(monitor()) == std::string::npos) {
                failure_ = "pulseaudio started without its null sink: " + daemonLog();
                return;
            }
            if (!keepBusy(sink())) failure_ = "the null sink's listener did not start: " + daemonLog();
        }
    }

public:
    // A null sink with no listener of low latency renders in blocks of 2 s, and a new listener
    // waits out the block under way: one steady listener, and a restart of the sink, keep the
    // blocks short.
    bool keepBusy(const std::string& sinkName) {
        auto monitorName = sinkName + ".monitor";
        const std::string client = "keeps " + sinkName + " busy";
        keepers_.emplace_back(spawn({"parec", "--latency-msec=10", "--device=" + monitorName, "--format=float32le",
                                     "--client-name=" + client, "--raw"},
                                    "/dev/null"));
        keepers_.back().endWith(SIGKILL);
        std::string outputs;
        bool listening = waitFor([&] {
            run({"pactl", "list", "source-outputs"}, &outputs);
            return outputs.find("\"" + client + "\"") != std::string::npos;
        });
        return listening && run({"pactl", "suspend-sink", sinkName, "1"}) == 0 &&
               run({"pactl", "suspend-sink", sinkName, "0"}) == 0;
    }

private:
    pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log) {
        std::vector<std::string> env{"PULSE_SERVER=" + address(),
                                     "XDG_RUNTIME_DIR=" + runtime_.string(),
                                     "PULSE_RUNTIME_PATH=" + runtime_.string(),
                                     "PULSE_STATE_PATH=" + (folder_.path() / "state").string(),
                                     "HOME=" + (folder_.path() / "home").string(),
                                     "PATH=" + std::string(::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin"),
                                     "LANG=C"};
        return spawnChild(argv, env, log);
    }

    // A WAV file of interleaved 32-bit float frames, as the sample cache reads it.
    static void writeFloatWav(const std::filesystem::path& file, const std::vector<float>& frames, int channels,
                              int rate) {
        const auto dataBytes = static_cast<std::uint32_t>(frames.size() * sizeof(float));
        const auto frameBytes = static_cast<std::uint32_t>(channels * sizeof(float));
        std::string header = "RIFF";
        auto put = [&header](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) header += static_cast<char>((value >> (8 * i)) & 0xff);
        };
        put(36 + dataBytes, 4);
        header += "WAVEfmt ";
        put(16, 4);
        put(3, 2);  // IEEE float
        put(static_cast<std::uint32_t>(channels), 2);
        put(static_cast<std::uint32_t>(rate), 4);
        put(static_cast<std::uint32_t>(rate) * frameBytes, 4);
        put(frameBytes, 2);
        put(32, 2);
        header += "data";
        put(dataBytes, 4);
        std::ofstream out(file, std::ios::binary);
        out << header;
        out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(dataBytes));
    }

    static std::string readText(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempFolder folder_;
    std::filesystem::path runtime_;
    std::filesystem::path socket_;
    Child daemon_;
    std::vector<Child> keepers_;
    int clips_ = 0;
    std::string failure_;
};

}  // namespace cantavo::testing
