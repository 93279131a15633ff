/*
 * Translates lines by running Apertium's programs as a chain of child processes joined by pipes.
 * translate() numbers a line and hands it to exchange(), which writes it, reads the output and
 * picks the segment that carries the same number. A failed exchange stops the programs and empties
 * pids_, which makes the next translate() start a new chain. The mutex is held for the whole
 * exchange, because the pipes, the error text and the segments belong to one request at a time.
 * translateOnce() uses none of this state and runs a program of its own.
 */
#include "platform/apertium/ApertiumPipeline.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/Process.h"
#include "core/Text.h"

extern char** environ;

namespace cantavo {
namespace {

constexpr std::size_t kErrorTail = 2000;         // bytes of the error stream kept for messages
constexpr std::size_t kLongestAnswer = 1 << 20;  // an answer past this is not a caption

// Directions are names of mode files: letters, digits, "-" and "_".
bool validDirection(const std::string& direction) {
    // The name becomes part of a path, so "/" and "." are not admitted: "../x" is refused before a
    // file is looked for.
    if (direction.empty() || direction.size() > 64) return false;
    for (char c : direction) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    }
    return true;
}

std::filesystem::path dataFolder() {
    const char* folder = std::getenv("APERTIUM_DATADIR");
    // A variable that is set but empty counts as unset.
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path("/usr/share/apertium");
}

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    // -1 marks the descriptor as closed: a second call does nothing, and exchange() leaves a
    // closed error stream out of its poll.
    fd = -1;
}

// The line as the direction's analyser reads it best. Recognizers write English in lower case
// with "i" as a word, which the English analyser does not know ("*i"): it gets the pronoun and the
// first letter as capitals. Only what goes to Apertium changes; the caption's line stays as heard.
std::string request(const std::string& direction, std::string_view text) {
    return ApertiumText::escaped(direction.starts_with("eng-") ? ApertiumText::writtenEnglish(text) : text);
}

// One decimal, cut rather than rounded: 15000 ms gives "15", 1500 ms "1.5" and 1250 ms "1.2".
std::string seconds(std::chrono::milliseconds time) {
    return std::to_string(time.count() / 1000) +
           (time.count() % 1000 ? "." + std::to_string(time.count() % 1000 / 100) : "");
}

}  // namespace

ApertiumPipeline::ApertiumPipeline(std::string direction) : ApertiumPipeline(std::move(direction), Options{}) {}

ApertiumPipeline::ApertiumPipeline(std::string direction, Options options)
    : direction_(std::move(direction)), options_(std::move(options)) {}

ApertiumPipeline::~ApertiumPipeline() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

bool ApertiumPipeline::hasDirection(const std::string& direction) {
    std::error_code error;
    // The name is checked before the path is built from it. With the error argument a folder that
    // cannot be read counts as a missing direction instead of throwing.
    return validDirection(direction) &&
           std::filesystem::is_regular_file(dataFolder() / "modes" / (direction + ".mode"), error);
}

bool ApertiumPipeline::running() const {
    std::lock_guard lock(mutex_);
    // True from a successful start until stopLocked() empties the list. The call waits while a
    // translation holds the mutex.
    return !pids_.empty();
}

void ApertiumPipeline::start() {
    std::lock_guard lock(mutex_);
    if (pids_.empty()) startLocked();
}

ApertiumPipeline::Stages ApertiumPipeline::modeStages(const std::string& direction) {
    if (!hasDirection(direction)) {
        throw ApertiumError("Apertium has no " + direction + " translation on this computer");
    }
    ProcessResult mode;
    try {
        mode = runProcess({"apertium-wblank-mode", "-z", (dataFolder() / "modes" / (direction + ".mode")).string()});
    } catch (const ProcessError& error) {
        throw ApertiumError("Apertium is not installed on this computer: " + error.description());
    }
    if (mode.exitCode != 0) {
        throw ApertiumError("Apertium could not read its " + direction + " mode: " + text::trimmed(mode.errorText));
    }
    // "-n": the generator leaves unknown words unmarked.
    auto stages = ApertiumText::stages(mode.output, "-n");
    if (!stages) throw ApertiumError("Apertium's " + direction + " mode is not a plain list of programs");
    return *stages;
}

void ApertiumPipeline::startLocked() {
    // The stages are settled before a descriptor is opened, so a mode that cannot be read leaves
    // nothing to close.
    const Stages stages = options_.stages.empty() ? modeStages(direction_) : options_.stages;
    auto pipe = [](int fds[2]) {
        // Close-on-exec keeps the programs from inheriting pipe ends other than their own three. A
        // stray copy of a write end would keep its reader from seeing the end of the stream.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw ApertiumError(std::string("Could not make a pipe: ") + std::strerror(errno));
    };
    int in[2], err[2];
    pipe(in);
    try {
        pipe(err);
    } catch (...) {
        ::close(in[0]), ::close(in[1]);
        throw;
    }
    // Stored in the members at once, so that stopLocked() closes them if a later step fails.
    input_ = in[1];
    errors_ = err[0];
    int previous = in[0];  // what the next program reads
    // Closes the two ends that no member holds, ends the programs started so far and returns the
    // error for the caller to throw.
    auto endAll = [&](const std::string& message) {
        ::close(previous);
        ::close(err[1]);
        stopLocked();
        return ApertiumError(message);
    };
    for (std::size_t i = 0; i < stages.size(); ++i) {
        int out[2];
        try {
            pipe(out);
        } catch (const ApertiumError& error) {
            throw endAll(error.description());
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, previous, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // One process group for the programs, so that they end together.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the first program the leader of a new group under its own pid; the later
        // ones join that group, which stopLocked() signals as a whole.
        posix_spawnattr_setpgroup(&attributes, pids_.empty() ? 0 : pids_.front());
        std::vector<char*> args;
        for (const auto& a : stages[i]) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(previous);
        ::close(out[1]);
        // This process has just closed its copies of the old read end and the new write end;
        // otherwise output_ would not reach its end when the last program does. The new read end
        // is taken over before rc is checked, so that endAll() closes this one and not the one
        // already closed.
        previous = out[0];
        // posix_spawnp returns the error number itself, so errno is not used here.
        if (rc != 0) throw endAll("Could not start Apertium's " + stages[i][0] + ": " + std::strerror(rc));
        pids_.push_back(pid);
    }
    ::close(err[1]);
    output_ = previous;
    // A pipeline that ends while a line is written must not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    ::fcntl(input_, F_SETFL, O_NONBLOCK);
    // A new chain must not begin with the error text or the half-read segment of the one before.
    // serial_ runs on, so a number is not used again after a restart.
    errorText_.clear();
    segments_ = {};
}

// Does nothing harmful when called on a stopped pipeline. The pipes are closed first, then the
// group is told to end, and each program is waited for so that none stays behind as a zombie.
void ApertiumPipeline::stopLocked() {
    closeQuietly(input_);
    closeQuietly(output_);
    closeQuietly(errors_);
    if (pids_.empty()) return;
    ::kill(-pids_.front(), SIGTERM);
    for (pid_t pid : pids_) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    pids_.clear();
}

std::string ApertiumPipeline::translate(std::string_view text) {
    // Needs no lock, as it reads just the direction, which does not change after construction.
    std::string line = request(direction_, text);
    if (text::trimmed(line).empty()) return {};
    std::lock_guard lock(mutex_);
    if (pids_.empty()) startLocked();
    // The first line gets 1 and goes in as "[cv:1]" before its text. escaped() has already turned
    // control characters in the text into spaces, so the null character added below is the single
    // one in the request.
    const std::uint64_t serial = ++serial_;
    // The line break before the null character lets every program see the last word end.
    return exchange(ApertiumText::marker(serial) + line + "\n" + '\0', serial);
}

std::string ApertiumPipeline::exchange(const std::string& request, std::uint64_t serial) {
    // Builds the message with the end of the error stream, then stops the pipeline, since an
    // answer may still be on its way and the chain cannot be trusted to be in step.
    auto fail = [this](const std::string& what) {
        std::string message = "Apertium (" + direction_ + ") " + what;
        if (const auto detail = text::trimmed(errorText_); !detail.empty()) message += ": " + detail;
        stopLocked();
        return ApertiumError(message);
    };
    // One deadline covers the whole exchange: output that trickles in does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + options_.answerTime;
    std::size_t written = 0;
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw fail("gave no translation within " + seconds(options_.answerTime) + " s");
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {output_, POLLIN, 0};
        // The output is at index 0 and the others follow if they are wanted: with the error stream
        // closed, the input moves from index 2 to 1. The input is polled just while bytes remain
        // to be sent, because a writable pipe would otherwise wake the loop without pause.
        const int errorIndex = errors_ >= 0 ? static_cast<int>(count) : -1;
        if (errors_ >= 0) fds[count++] = {errors_, POLLIN, 0};
        const int inputIndex = written < request.size() ? static_cast<int>(count) : -1;
        if (inputIndex >= 0) fds[count++] = {input_, POLLOUT, 0};
        if (::poll(fds, count, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) continue;
            throw fail(std::string("could not be read: ") + std::strerror(errno));
        }
        // The error stream is read before the output, so that when a program ends, its last words
        // are already there for the message.
        if (errorIndex >= 0 && fds[errorIndex].revents) {
            const ssize_t got = ::read(errors_, buffer, sizeof buffer);
            if (got > 0) {
                errorText_.append(buffer, static_cast<std::size_t>(got));
                // Keeps the newest bytes: 1990 held and 100 more make 2090, and the first 90 go.
                if (errorText_.size() > kErrorTail) errorText_.erase(0, errorText_.size() - kErrorTail);
            } else if (got == 0 || errno != EINTR) {
                // An ended error stream is no failure in itself, but left open it would make each
                // poll return at once.
                closeQuietly(errors_);
            }
        }
        if (inputIndex >= 0 && fds[inputIndex].revents) {
            if (fds[inputIndex].revents & (POLLERR | POLLHUP)) throw fail("ended");
            // The input does not block, so a long line may go in by parts while output is read in
            // between. Blocking here could leave both sides waiting on a full pipe.
            const ssize_t put = ::write(input_, request.data() + written, request.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            else if (put < 0 && errno != EAGAIN && errno != EINTR) throw fail("ended");
        }
        if (fds[0].revents) {
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR)) throw fail("ended");
            if (got > 0) {
                // An unfinished segment stays in segments_ for the next read. While 7 is awaited,
                // a segment opening with "[cv:6]" is skipped.
                for (const auto& segment : segments_.add(std::string_view(buffer, static_cast<std::size_t>(got)))) {
                    // Segments of earlier requests (a pipeline may flush more than once) are passed over.
                    if (auto answer = ApertiumText::answer(segment, serial)) return *answer;
                }
                // Counts the unfinished segment alone, so finished ones that were passed over do
                // not add up to the limit of 1048576 bytes.
                if (segments_.pending() > kLongestAnswer) throw fail("gave an answer too long for a caption");
            }
        }
    }
}

std::string ApertiumPipeline::translateOnce(const std::string& direction, std::string_view text) {
    if (!hasDirection(direction)) throw ApertiumError("Apertium has no " + direction + " translation on this computer");
    std::string line = request(direction, text);
    if (text::trimmed(line).empty()) return {};
    ProcessResult result;
    try {
        // The program reads one line and ends, so its output needs no marker to be matched and
        // goes straight through plain().
        result = runProcess({"apertium", "-f", "none", direction}, line + "\n");
    } catch (const ProcessError& error) {
        throw ApertiumError(error.description());
    }
    if (result.exitCode != 0) {
        throw ApertiumError("Apertium (" + direction + ") failed: " + text::trimmed(result.errorText));
    }
    return ApertiumText::plain(result.output);
}

}  // namespace cantavo
