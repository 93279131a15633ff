/*
 * Starts other programs in two ways. runProcess() spawns a child on three pipes, moves all data in
 * one poll loop and then collects the exit status. startDetached() forks twice, so that the
 * program belongs to nobody here, and learns through a pipe whether exec worked. Both build their
 * argument array with argvPointers() and rely on close-on-exec pipes, so that stray copies of an
 * end do not delay end of file.
 */
#include "core/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cantavo {
namespace {

// The pointers refer to the strings of `argv`, which must stay alive and unchanged while the
// result is used. exec needs the closing null.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// A program that exits with 3 gives 3; one ended by SIGKILL (9) gives 137.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Owns both ends; -1 marks a closed one, so closing twice does no harm and the destructor closes
// what is left, also when an exception is thrown.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw ProcessError(std::string("Could not make a pipe: ") + std::strerror(errno));
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

}  // namespace

std::optional<std::string> findProgram(std::string_view name) {
    // A name with a slash is a path already and is returned as it stands, without checking that it
    // exists.
    if (name.find('/') != std::string_view::npos) return std::string(name);
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + std::string(name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

ProcessResult runProcess(const std::vector<std::string>& argv, std::string_view input) {
    if (argv.empty()) throw ProcessError("No program to run.");
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not inherit close-on-exec, so the child keeps exactly these three
    // while the original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    auto args = argvPointers(argv);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw ProcessError("Could not start " + argv[0] + ": " + std::strerror(rc));
    // The child's ends must be closed here: while this process held a write end of its own, the
    // output pipes would never report end of file and the loop below would not finish.
    in.closeRead();
    out.closeWrite();
    err.closeWrite();

    // Feed the input and drain both outputs together, so a program that writes much never blocks.
    ProcessResult result;
    std::size_t written = 0;
    if (input.empty()) in.closeWrite();
    else ::fcntl(in.write, F_SETFL, O_NONBLOCK);
    // With the signal ignored, writing to a program that has closed its input fails with EPIPE
    // instead of ending this process. The setting applies to the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    // Ends when both outputs are closed; input the program has not taken by then is dropped.
    while (out.read >= 0 || err.read >= 0) {
        pollfd fds[3];
        int n = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (out.read >= 0) {
            outIndex = n;
            fds[n++] = {out.read, POLLIN, 0};
        }
        if (err.read >= 0) {
            errIndex = n;
            fds[n++] = {err.read, POLLIN, 0};
        }
        if (in.write >= 0) {
            inIndex = n;
            fds[n++] = {in.write, POLLOUT, 0};
        }
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto drain = [](Pipe& p, std::string& into) {
            char buffer[65536];
            ssize_t got = ::read(p.read, buffer, sizeof buffer);
            if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR) p.closeRead();
        };
        // Any event leads to a read, a hang-up included: remaining data is taken first, and a read
        // of 0 then closes the end.
        if (outIndex >= 0 && fds[outIndex].revents) drain(out, result.output);
        if (errIndex >= 0 && fds[errIndex].revents) drain(err, result.errorText);
        if (inIndex >= 0 && fds[inIndex].revents) {
            ssize_t put = ::write(in.write, input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if (put < 0 && errno != EAGAIN && errno != EINTR) in.closeWrite();
            // Closing the pipe tells the program that its input is complete.
            if (written >= input.size()) in.closeWrite();
        }
    }
    in.closeWrite();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exitCode = exitCodeOf(status);
    return result;
}

bool startDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    // Looked up before the fork, since the search allocates memory, which the child must not do.
    auto program = findProgram(argv[0]);
    if (!program) return false;
    auto args = argvPointers(argv);
    // The program is started by a short-lived child in a session of its own and handed to init, so
    // no thread waits for it and it leaves no zombie. A pipe closed by a successful exec tells
    // whether it started. Between fork and exec only async-signal-safe calls are made.
    std::optional<Pipe> pipe;
    try {
        pipe.emplace();
    } catch (const ProcessError&) {
        return false;
    }
    Pipe& started = *pipe;
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(started.read);
        ::setsid();
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // The first child exits at once, which leaves the grandchild without a parent here.
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execve(program->c_str(), args.data(), environ);
            int error = errno;
            [[maybe_unused]] auto ignored = ::write(started.write, &error, sizeof error);
            ::_exit(127);
        }
        if (grandchild < 0) {
            int error = errno;
            [[maybe_unused]] auto ignored = ::write(started.write, &error, sizeof error);
        }
        ::_exit(0);
    }
    // Without this the read below would wait on our own write end for ever.
    started.closeWrite();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(started.read, &error, sizeof error)) < 0 && errno == EINTR) {}
    // Nothing read means exec closed the last write end, so the program started; a failed fork or
    // exec sends its errno instead.
    return got == 0;
}

}  // namespace cantavo
