// The peak resident memory of a replay of the sample recording (the program's own replay mode, as
// a user runs it), beside the peak of PocketSphinx's own program, `pocketsphinx_continuous
// -infile`, on the same file: the recognizer's model is most of what either holds, so the
// replay's peak should stay within 1.2 times the recognizer program's. Both run as programs of
// their own, a few rounds each, alternating; each peak is the median of its rounds, as the kernel
// counts it for `time -v` ("Maximum resident set size"). Beside each peak: the highest anonymous
// memory (the heap, thread stacks) and the highest memory of mapped files (the program and its
// libraries, the model files) seen while it ran; and what each program holds when it only starts,
// since the program's own libraries are resident in every run.
//
// Then the application itself, idle with this computer's engines loaded: `cantavo` opening its
// window under a private X server and sound server, its resident memory once the engines have
// loaded and it has settled (target: under 150 MiB), split into anonymous memory and mapped files.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 3;

// A private temporary folder, removed when the program ends.
struct BenchFolder {
    fs::path path;
    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "cantavo-memory-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        path = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

struct Peak {
    long residentKiB = 0;  // the kernel's maximum resident set size of the program
    long anonymousKiB = 0;
    long filesKiB = 0;
};

// The named fields of /proc/<pid>/status, in KiB.
void readStatus(pid_t pid, Peak& peak) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        long kib = 0;
        fields >> key >> kib;
        if (key == "RssAnon:") peak.anonymousKiB = std::max(peak.anonymousKiB, kib);
        else if (key == "RssFile:") peak.filesKiB = std::max(peak.filesKiB, kib);
    }
}

// Starts the program with its output discarded and `overrides` ("NAME=value") in its environment,
// `passedFd` (when given) as its descriptor 3; its pid, or none when it cannot start.
std::optional<pid_t> start(const std::vector<std::string>& argv, const std::vector<std::string>& overrides,
                           int passedFd = -1) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&](const std::string& o) { return o.rfind(name, 0) == 0; });
        if (!replaced) environment.push_back(text);
    }
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (passedFd >= 0) posix_spawn_file_actions_adddup2(&actions, passedFd, 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return std::nullopt;
    return pid;
}

// Runs the program (as start() does) to its end; its peak, or none when it cannot start or (when
// `mustSucceed`) ends with a failure.
std::optional<Peak> measure(const std::vector<std::string>& argv, const std::vector<std::string>& overrides,
                            bool mustSucceed = true) {
    const auto started = start(argv, overrides);
    if (!started) return std::nullopt;
    const pid_t pid = *started;
    Peak peak;
    int status = 0;
    rusage usage{};
    for (;;) {
        readStatus(pid, peak);
        const pid_t ended = ::wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid) break;
        if (ended < 0) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (mustSucceed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) return std::nullopt;
    peak.residentKiB = usage.ru_maxrss;
    return peak;
}

Peak median(std::vector<Peak> rounds) {
    std::sort(rounds.begin(), rounds.end(), [](const Peak& a, const Peak& b) { return a.residentKiB < b.residentKiB; });
    return rounds[rounds.size() / 2];
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// HOME and the XDG folders in `home`, as a first start of the program sees them.
std::vector<std::string> privateHome(const BenchFolder& home) {
    return {
        "HOME=" + home.path.string(),
        "XDG_CONFIG_HOME=" + (home.path / ".config").string(),
        "XDG_DATA_HOME=" + (home.path / ".local/share").string(),
        "XDG_CACHE_HOME=" + (home.path / ".cache").string(),
        "XDG_DOCUMENTS_DIR=" + (home.path / "Documents").string(),
    };
}

void BM_ReplayPeakMemoryBesideRecognizer(benchmark::State& state) {
    const fs::path sample = CANTAVO_REPLAY_SAMPLE;
    if (!fs::exists(sample)) {
        state.SkipWithError("the sample recording is not built");
        return;
    }
    for (auto _ : state) {
        BenchFolder home;
        const std::vector<std::string> ownHome = privateHome(home);
        const std::vector<std::string> replay = {
            CANTAVO_EXECUTABLE,          "--replay", sample.string(), "--from", "en", "--to", "es", "--out",
            (home.path / "out").string()};
        const std::vector<std::string> recognizer = {"pocketsphinx_continuous", "-infile", sample.string()};
        std::vector<Peak> replays, recognizers;
        for (int round = 0; round < kRounds; ++round) {
            auto ofRecognizer = measure(recognizer, {});
            if (!ofRecognizer) {
                state.SkipWithError("pocketsphinx_continuous did not run (the package pocketsphinx)");
                return;
            }
            recognizers.push_back(*ofRecognizer);
            auto ofReplay = measure(replay, ownHome);
            if (!ofReplay) {
                state.SkipWithError("the replay of the sample failed");
                return;
            }
            replays.push_back(*ofReplay);
        }
        const Peak r = median(replays), p = median(recognizers);
        // Each program alone, before any engine: what it is resident with just for starting (the
        // recognizer's program without arguments prints its options and stops).
        const auto replayProgram = measure({CANTAVO_EXECUTABLE, "--version"}, ownHome);
        const auto recognizerProgram = measure({"pocketsphinx_continuous"}, {}, false);
        if (!replayProgram || !recognizerProgram) {
            state.SkipWithError("a program did not start alone");
            return;
        }
        const double ratio = static_cast<double>(r.residentKiB) / static_cast<double>(p.residentKiB);
        const double added = static_cast<double>(r.residentKiB - replayProgram->residentKiB) /
                             static_cast<double>(p.residentKiB - recognizerProgram->residentKiB);
        state.counters["replay_peak_MiB"] = mib(r.residentKiB);
        state.counters["recognizer_peak_MiB"] = mib(p.residentKiB);
        state.counters["ratio"] = ratio;
        state.counters["ratio_beyond_start"] = added;
        std::printf(
            "Peak resident memory on %s (median of %d runs each):\n"
            "  replay (cantavo --replay)             %6.1f MiB  (anonymous up to %5.1f, files up to %5.1f)\n"
            "  pocketsphinx_continuous -infile       %6.1f MiB  (anonymous up to %5.1f, files up to %5.1f)\n"
            "  replay / recognizer: %.2f (target: at most 1.20)\n"
            "The programs alone: cantavo %.1f MiB, pocketsphinx_continuous %.1f MiB; what the replay holds\n"
            "beyond its start / what the recognizer holds beyond its start: %.2f\n",
            sample.filename().c_str(), kRounds, mib(r.residentKiB), mib(r.anonymousKiB), mib(r.filesKiB),
            mib(p.residentKiB), mib(p.anonymousKiB), mib(p.filesKiB), ratio, mib(replayProgram->residentKiB),
            mib(recognizerProgram->residentKiB), added);
    }
}
BENCHMARK(BM_ReplayPeakMemoryBesideRecognizer)->Unit(benchmark::kSecond)->Iterations(1);

// A private X server, ended when the object goes.
struct XServer {
    pid_t pid = -1;
    std::string display;
    XServer() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const auto started =
            start({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {}, fds[1]);
        ::close(fds[1]);
        if (started) {
            pid = *started;
            char text[32] = {};
            std::size_t got = 0;
            ssize_t n = 0;
            while (got + 1 < sizeof text && (n = ::read(fds[0], text + got, sizeof text - 1 - got)) > 0) {
                got += static_cast<std::size_t>(n);
                if (std::string_view(text, got).find('\n') != std::string_view::npos) break;
            }
            const std::string number(text, std::string_view(text, got).find_last_not_of("\n") + 1);
            if (!number.empty()) display = ":" + number;
        }
        ::close(fds[0]);
    }
    ~XServer() { end(pid); }

    static void end(pid_t pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

// A private sound server in `runtime` (its XDG_RUNTIME_DIR), without the system's or the user's
// configuration: a silent output and a silent microphone, as on a computer with nothing plugged
// in. Ended when the object goes.
struct SoundServer {
    pid_t pid = -1;
    explicit SoundServer(const fs::path& runtime) {
        const fs::path config = runtime / "pulse.pa";
        std::ofstream(config) << "load-module module-native-protocol-unix\n"
                                 "load-module module-null-sink sink_name=speakers\n"
                                 "load-module module-null-source source_name=microphone\n";
        const auto started = start({"pulseaudio", "-n", "-F", config.string(), "--daemonize=no", "--exit-idle-time=-1",
                                    "--disallow-exit", "--log-target=stderr"},
                                   {"XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + runtime.string()});
        if (!started) return;
        pid = *started;
        for (int i = 0; i < 200 && !fs::exists(runtime / "pulse" / "native"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(runtime / "pulse" / "native")) {
            XServer::end(pid);
            pid = -1;
        }
    }
    ~SoundServer() { XServer::end(pid); }
};

// What a process holds resident, from /proc/<pid>/smaps, in KiB.
struct Resident {
    long totalKiB = 0;
    long anonymousKiB = 0;  // the heap, thread stacks, libraries' relocated data
    long filesKiB = 0;      // mapped files as read: libraries and the program, fonts, model files
    long librariesKiB = 0;  // of the files: the program and its shared libraries
    long sharedKiB = 0;     // memory shared with the X server (the window's pixels)
    bool webEngine = false;
    bool openGL = false;
};

Resident readResident(pid_t pid) {
    Resident r;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    const fs::path program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe");
    std::string line, path;
    long rss = 0;
    auto account = [&](long anonymous) {
        r.totalKiB += rss;
        r.anonymousKiB += anonymous;
        const long file = rss - anonymous;
        if (path.rfind("/memfd:", 0) == 0 || path.rfind("/SYSV", 0) == 0 || path.rfind("/dev/shm/", 0) == 0) {
            r.sharedKiB += file;
        } else if (!path.empty() && path[0] == '/') {
            r.filesKiB += file;
            const std::string name = fs::path(path).filename().string();
            if (path == program.string() || name.find(".so") != std::string::npos) r.librariesKiB += file;
        }
        if (rss > 0 && path.find("libQt6WebEngineCore") != std::string::npos) r.webEngine = true;
        if (rss > 0 && (path.find("_dri.so") != std::string::npos || path.find("libLLVM") != std::string::npos))
            r.openGL = true;
    };
    while (std::getline(smaps, line)) {
        // A mapping's first line: "start-end perms offset dev inode [path]".
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields >> std::ws, path);
            rss = 0;
        } else if (line.rfind("Rss:", 0) == 0) {
            rss = std::stol(line.substr(4));
        } else if (line.rfind("Anonymous:", 0) == 0) {
            account(std::stol(line.substr(10)));
        }
    }
    return r;
}

// Whether the process has mapped the speech recognizer's model, which it does as it loads it.
bool recognizerModelMapped(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/pocketsphinx/model/") != std::string::npos) return true;
    return false;
}

// The lines of the application's log (written as it ends) saying an engine loaded ("Loaded
// standard in 0.8 s") at or before `before`, a local time of day in seconds.
std::vector<std::string> engineLoads(const fs::path& logs, double before) {
    std::vector<std::string> loads;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(logs, error)) {
        if (entry.path().filename().string().find("App.log") == std::string::npos) continue;
        std::ifstream log(entry.path());
        std::string line;
        while (std::getline(log, line)) {
            // "[HH:mm:ss.SSS] Loaded standard in 0.8 s"
            int h = 0, m = 0;
            double sec = 0;
            if (line.find("] Loaded ") != 13 || std::sscanf(line.c_str(), "[%d:%d:%lf]", &h, &m, &sec) != 3) continue;
            if (h * 3600 + m * 60 + sec <= before) loads.push_back(line.substr(15));
        }
    }
    return loads;
}

// The local time of day now, in seconds.
double timeOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    const double fraction = std::chrono::duration<double>(now.time_since_epoch()).count() - static_cast<double>(t);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + fraction;
}

// Ends the program with SIGTERM, as the desktop asks it to; SIGKILL only when it has not ended
// within half a minute.
void terminate(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The application started as a user starts it (`cantavo`, which becomes `cantavo-app`), under a
// private X server and sound server, with a first start's folders. As its window shows it loads
// this computer's engines; once it has mapped the recognizer's model and its resident memory has
// then not moved by more than 256 KiB for five seconds, what it holds is measured and it is asked
// to end. Its log, written as it ends, must say the engines had loaded by then.
void BM_ApplicationIdleMemory(benchmark::State& state) {
    for (auto _ : state) {
        XServer x;
        if (x.display.empty()) {
            state.SkipWithError("Xvfb did not start (the package xvfb)");
            return;
        }
        BenchFolder home;
        const fs::path runtime = home.path / "run";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        SoundServer sound(runtime);
        if (sound.pid <= 0) {
            state.SkipWithError("the private sound server did not start (the package pulseaudio)");
            return;
        }
        auto environment = privateHome(home);
        environment.push_back("DISPLAY=" + x.display);
        environment.push_back("QT_QPA_PLATFORM=xcb");
        environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        const auto started = start({CANTAVO_EXECUTABLE}, environment);
        if (!started) {
            state.SkipWithError("the application did not start");
            return;
        }
        const pid_t pid = *started;
        using Clock = std::chrono::steady_clock;
        const auto begin = Clock::now();
        std::optional<Clock::time_point> loadingAt;
        auto steadySince = begin;
        long settled = 0;
        bool ended = false;
        while (Clock::now() - begin < std::chrono::seconds(120)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                ended = true;
                break;
            }
            if (!loadingAt) {
                if (recognizerModelMapped(pid)) loadingAt = steadySince = Clock::now();
                continue;
            }
            const long resident = readResident(pid).totalKiB;
            if (std::abs(resident - settled) > 256) {
                settled = resident;
                steadySince = Clock::now();
            }
            if (Clock::now() - steadySince >= std::chrono::seconds(5)) break;
        }
        const bool measured = !ended && loadingAt;
        const Resident idle = measured ? readResident(pid) : Resident{};
        const double measuredAt = timeOfDay();
        if (!ended) terminate(pid);
        if (ended) {
            state.SkipWithError("the application ended before it settled");
            return;
        }
        // The log says which engines had loaded by then.
        const fs::path logs = home.path / ".local/share/Cantavo/Logs";
        const auto loads = engineLoads(logs, measuredAt);
        if (!measured || loads.empty()) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(logs, error)) {
                std::ifstream log(entry.path());
                std::printf("%s:\n%s\n", entry.path().filename().c_str(),
                            std::string(std::istreambuf_iterator<char>(log), {}).c_str());
            }
            state.SkipWithError("the application had not loaded its engines when it was measured");
            return;
        }
        const auto seconds = [&](Clock::time_point t) { return std::chrono::duration<double>(t - begin).count(); };
        state.counters["idle_MiB"] = mib(idle.totalKiB);
        std::string loaded;
        for (const auto& line : loads) loaded += (loaded.empty() ? "" : "; ") + line;
        std::printf(
            "The application idle, its window on a private X server and a private sound server (the model\n"
            "mapped at %.1f s, settled at %.1f s; its log: %s):\n"
            "  cantavo                               %6.1f MiB  (target: under 150)\n"
            "    anonymous (heap, stacks)            %6.1f MiB\n"
            "    files                               %6.1f MiB  (the program and libraries %.1f, other files %.1f)\n"
            "    shared with the X server            %6.1f MiB\n"
            "  web engine loaded: %s; OpenGL driver loaded: %s\n",
            seconds(*loadingAt), seconds(steadySince), loaded.c_str(), mib(idle.totalKiB), mib(idle.anonymousKiB),
            mib(idle.filesKiB), mib(idle.librariesKiB), mib(idle.filesKiB - idle.librariesKiB), mib(idle.sharedKiB),
            idle.webEngine ? "yes" : "no", idle.openGL ? "yes" : "no");
    }
}
BENCHMARK(BM_ApplicationIdleMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
