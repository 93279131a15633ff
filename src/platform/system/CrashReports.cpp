#include "platform/system/CrashReports.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "core/Files.h"
#include "core/JsonWriter.h"

namespace cantavo {
namespace fs = std::filesystem;

std::vector<CrashReports::Report> CrashReports::list(const fs::path& folder, std::string_view processName) {
    std::vector<Report> reports;
    const std::string prefix = std::string(processName) + "-";
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return reports;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || entry.path().extension() != ".ips") continue;
        std::error_code timeError;
        auto modified = fs::last_write_time(entry.path(), timeError);
        if (timeError) continue;
        reports.push_back(
            {entry.path(), std::chrono::time_point_cast<Date::duration>(std::chrono::file_clock::to_sys(modified))});
    }
    return reports;
}

bool CrashReports::namesProcess(std::string_view text, pid_t pid) {
    constexpr std::string_view kKey = "\"pid\"";
    const std::string number = std::to_string(pid);
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    for (auto at = text.find(kKey); at != std::string_view::npos; at = text.find(kKey, at + 1)) {
        std::size_t i = at + kKey.size();
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || text[i] != ':') continue;
        ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (text.substr(i, number.size()) != number) continue;
        i += number.size();
        if (i < text.size() && (text[i] < '0' || text[i] > '9')) return true;
    }
    return false;
}

// --- The writer. Everything below the installation runs inside a signal handler: no allocation,
// no locks, no stdio; only the calls POSIX lists as async-signal-safe (and backtrace(), made safe
// by a first call at installation, which loads the unwinder it needs).
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kMaxFrames = 64;

struct Prepared {
    char prefix[4096] = {};  // "<folder>/<name>-"
    char appName[256] = {};
    std::uintptr_t imageBase = 0;
    char image[1024] = {};
};

Prepared prepared;
std::atomic<bool> crashing{false};
alignas(16) char alternateStack[64 * 1024];

// A bounded text being built.
struct Text {
    char* data;
    std::size_t capacity;
    std::size_t length = 0;

    void add(const char* text) {
        for (; *text && length + 1 < capacity; ++text) data[length++] = *text;
        data[length] = '\0';
    }
    void addDecimal(unsigned long long value, int width = 0) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value && n < 24);
        while (n < width && n < 24) digits[n++] = '0';
        while (n > 0 && length + 1 < capacity) data[length++] = digits[--n];
        data[length] = '\0';
    }
    void addHex(std::uintptr_t value) {
        add("0x");
        char digits[20];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value && n < 20);
        while (n > 0 && length + 1 < capacity) data[length++] = digits[--n];
        data[length] = '\0';
    }
};

// The UTC calendar date and time of a count of seconds since 1970 (days to civil date after
// Howard Hinnant's algorithm), without the time-zone machinery, which is not safe here.
struct Civil {
    long long year;
    unsigned month, day, hour, minute, second;
};

Civil civil(long long seconds) {
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    Civil c{};
    c.day = dayOfYear - (153 * mp + 2) / 5 + 1;
    c.month = mp < 10 ? mp + 3 : mp - 9;
    c.year = static_cast<long long>(yearOfEra) + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = static_cast<unsigned>(rest / 3600);
    c.minute = static_cast<unsigned>(rest / 60 % 60);
    c.second = static_cast<unsigned>(rest % 60);
    return c;
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "unknown";
    }
}

void writeAll(int fd, const Text& text) {
    std::size_t done = 0;
    while (done < text.length) {
        ssize_t n = ::write(fd, text.data + done, text.length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Creates the report file, never replacing one: "<prefix><time>.ips", else "<prefix><time>-2.ips" ...
int createReport(const Civil& at) {
    static char path[sizeof Prepared::prefix + 64];
    for (unsigned attempt = 1; attempt < 100; ++attempt) {
        Text name{path, sizeof path};
        name.add(prepared.prefix);
        name.addDecimal(static_cast<unsigned long long>(at.year), 4);
        name.add("-");
        name.addDecimal(at.month, 2);
        name.add("-");
        name.addDecimal(at.day, 2);
        name.add("-");
        name.addDecimal(at.hour, 2);
        name.addDecimal(at.minute, 2);
        name.addDecimal(at.second, 2);
        if (attempt > 1) {
            name.add("-");
            name.addDecimal(attempt);
        }
        name.add(".ips");
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void writeReport(int signal, const siginfo_t* info) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const Civil at = civil(now.tv_sec);
    const int fd = createReport(at);
    if (fd < 0) return;

    static char buffer[16 * 1024];
    Text text{buffer, sizeof buffer};
    text.add("{\n  \"app_name\" : \"");
    text.add(prepared.appName);
    text.add("\",\n  \"pid\" : ");
    text.addDecimal(static_cast<unsigned long long>(::getpid()));
    text.add(",\n  \"timestamp\" : \"");
    text.addDecimal(static_cast<unsigned long long>(at.year), 4);
    text.add("-");
    text.addDecimal(at.month, 2);
    text.add("-");
    text.addDecimal(at.day, 2);
    text.add("T");
    text.addDecimal(at.hour, 2);
    text.add(":");
    text.addDecimal(at.minute, 2);
    text.add(":");
    text.addDecimal(at.second, 2);
    text.add("Z\",\n  \"signal\" : \"");
    text.add(signalName(signal));
    text.add("\",\n  \"signal_number\" : ");
    text.addDecimal(static_cast<unsigned long long>(signal));
    if (info && (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE)) {
        text.add(",\n  \"fault_address\" : \"");
        text.addHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        text.add("\"");
    }
    // Frames are raw return addresses; with the image's load address and path they can be turned
    // into functions and lines later (addr2line -e <image> <address - base>).
    text.add(",\n  \"image\" : \"");
    text.add(prepared.image);
    text.add("\",\n  \"image_base\" : \"");
    text.addHex(prepared.imageBase);
    text.add("\",\n  \"frames\" : [");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, static_cast<int>(kMaxFrames));
    for (int i = 0; i < count; ++i) {
        text.add(i == 0 ? "\n    \"" : ",\n    \"");
        text.addHex(reinterpret_cast<std::uintptr_t>(frames[i]));
        text.add("\"");
    }
    text.add("\n  ]\n}\n");
    writeAll(fd, text);
    ::fsync(fd);
    ::close(fd);
}

void restoreDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void onCrash(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    restoreDefault(signal);
    if (!crashing.exchange(true)) writeReport(signal, info);
    errno = savedErrno;
    // Pending until the handler returns; a fault that came from an instruction would also simply
    // happen again. Either way the process ends by this signal, with its usual core dump.
    ::raise(signal);
}

void copyText(char* into, std::size_t capacity, std::string_view text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(into, text.data(), n);
    into[n] = '\0';
}

// Copies a text as it stands inside a JSON string; a text too long for the buffer is cut.
void copyJsonText(char* into, std::size_t capacity, const std::string& text) {
    const std::string quoted = jsonQuoted(text);
    copyText(into, capacity, std::string_view(quoted).substr(1, quoted.size() - 2));
}

}  // namespace

bool CrashReports::installWriter(const fs::path& folder, std::string_view processName) {
    try {
        files::createPrivateFolder(folder);
    } catch (const FileError&) {
        return false;
    }
    const std::string prefix = (folder / (std::string(processName) + "-")).string();
    // The prefix and a time stamp must fit the handler's fixed buffers.
    if (prefix.size() + 32 >= sizeof Prepared::prefix) return false;

    // The handlers are off while the prepared texts change.
    for (int signal : kSignals) restoreDefault(signal);
    copyText(prepared.prefix, sizeof prepared.prefix, prefix);
    copyJsonText(prepared.appName, sizeof prepared.appName, std::string(processName));
    // The first entry dl_iterate_phdr reports is the program itself.
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            prepared.imageBase = info->dlpi_addr;
            return 1;
        },
        nullptr);
    std::error_code error;
    copyJsonText(prepared.image, sizeof prepared.image, fs::read_symlink("/proc/self/exe", error).string());

    // Loads the unwinder now, so that the handler's call loads nothing.
    void* frames[4];
    ::backtrace(frames, 4);

    // A stack of its own, so that a stack overflow of this thread is reported too.
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace cantavo
