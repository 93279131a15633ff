#pragma once
// Child processes of a test: started from an argument list with an environment of the test's own
// and their output in a file, ended (TERM, then KILL) and reaped when the object goes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/MainExecutor.h"

namespace cantavo::testing {

// A child process of the test, ended (TERM, then KILL) when the object goes.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)), signal_(o.signal_) {}
    Child& operator=(Child&& o) noexcept {
        if (this != &o) {
            end(signal_);
            pid_ = std::exchange(o.pid_, -1);
            signal_ = o.signal_;
        }
        return *this;
    }
    ~Child() { end(signal_); }
    // The signal that ends it when the object goes.
    Child& endWith(int signal) {
        signal_ = signal;
        return *this;
    }

    pid_t pid() const { return pid_; }
    // The process was reaped elsewhere: nothing to end.
    void forget() { pid_ = -1; }
    bool alive() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    // Ends the process and reaps it; waits at most 3 s before killing it outright.
    void end(int signal = SIGTERM) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int signal_ = SIGTERM;
};

// Polls `done` (running the executor's ready jobs, when one is given) until it holds or `seconds`
// of real time passed. For events that come from the sound server's own threads.
inline bool waitFor(const std::function<bool()>& done, double seconds = 5, ManualExecutor* executor = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        if (executor) executor->runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Where a child's outputs go, and what it starts with besides its arguments and environment.
struct ChildStart {
    std::filesystem::path out;  // standard output
    std::filesystem::path err;  // the error stream; none: into `out` as well
    // Every signal unblocked and at its default, whatever the test process set up.
    bool defaultSignals = false;
    std::filesystem::path in{};  // standard input; none: /dev/null
};

// Starts argv[0] (looked up in PATH) with exactly `env`, its standard input and outputs where
// `start` says; the pid, or -1 when it could not start.
inline pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const ChildStart& start) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, start.in.empty() ? "/dev/null" : start.in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, start.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (start.err.empty()) posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else posix_spawn_file_actions_addopen(&actions, 2, start.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (start.defaultSignals) {
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The same with both outputs into `log`.
inline pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::filesystem::path& log) {
    return spawnChild(argv, env, ChildStart{log});
}

// This process's environment with some entries replaced or added ("NAME=value").
inline std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    auto changed = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& change : changes)
            if (change.compare(0, name.size(), name) == 0) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!changed(*e)) env.emplace_back(*e);
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

}  // namespace cantavo::testing
