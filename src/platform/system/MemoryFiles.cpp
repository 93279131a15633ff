/*
 * Turns the text of the kernel's memory files into numbers and checks pressure alarms against
 * earlier stall totals. A caller fills a buffer with readInto and hands the text to a parser,
 * which finds its lines by key through lineAfter and keeps nothing between calls. A required line
 * that is absent or malformed gives no result, while an optional one counts as 0. StallHistory is
 * the part with state: readings go in through add in time order, and stalled then compares a later
 * total with them. Swap use comes from a system call instead of a text.
 */
#include "platform/system/MemoryFiles.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

namespace cantavo::procfs {
namespace {

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// The rest of the line that begins with `key` followed by ':' (or, for a pressure line, a blank).
std::optional<std::string_view> lineAfter(std::string_view text, std::string_view key, char separator) {
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The size test comes first so that the index of the separator is in range. The separator
        // test keeps a key from matching a longer word that begins with it. With the key "some"
        // and a blank, "some avg10=1.23" gives "avg10=1.23".
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == separator)
            return line.substr(key.size() + 1);
        // A last line without a newline ends the search here. Without this, npos + 1 would wrap to
        // 0, nothing would be removed and the loop would not end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// A "<number> kB" field in bytes; nothing when absent, malformed or too large.
std::optional<std::uint64_t> kilobytes(std::string_view text, std::string_view key) {
    auto rest = lineAfter(text, key, ':');
    if (!rest) return std::nullopt;
    // from_chars skips no leading blanks, so the padding after the colon has to go first.
    // "RssAnon:   1234 kB" then gives 1234 * 1024 = 1263616.
    std::string_view digits = skipBlanks(*rest);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end == digits.data()) return std::nullopt;
    // Tested before multiplying, since the unsigned product would wrap silently. The largest value
    // let through is 2^54 - 1.
    if (value > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
    return value * 1024;
}

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
    // The comparison is made with max - b, which cannot wrap, where a + b could.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// avg10 of a pressure line ("some avg10=1.23 avg60=..."); nothing when absent or malformed.
std::optional<double> averageOf(std::string_view text, std::string_view kind) {
    auto rest = lineAfter(text, kind, ' ');
    if (!rest) return std::nullopt;
    // No blank before the name, because this field directly follows the kind and lineAfter has
    // already taken the blank between them.
    constexpr std::string_view field = "avg10=";
    auto at = rest->find(field);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view number = rest->substr(at + field.size());
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The range is written as a negation so that a NaN, which from_chars accepts and which fails
    // both comparisons, is refused too.
    if (error != std::errc() || end == number.data() || !(value >= 0 && value <= 100)) return std::nullopt;
    return value;
}

// The total of a pressure line ("some ... total=123"); nothing when absent or malformed.
std::optional<std::uint64_t> totalOf(std::string_view text, std::string_view kind) {
    auto rest = lineAfter(text, kind, ' ');
    if (!rest) return std::nullopt;
    constexpr std::string_view field = " total=";
    auto at = rest->find(field);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view number = rest->substr(at + field.size());
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number too large for 64 bits sets the error as well, so it gives nothing and not a cut
    // value.
    if (error != std::errc() || end == number.data()) return std::nullopt;
    return value;
}

// A reading taken this much before the alarm's window began still bounds the stall in it: the
// alarm is read a little after the kernel raised it.
constexpr std::chrono::milliseconds kReadingSlack{250};

}  // namespace

std::optional<StallTotals> stallTotals(std::string_view text) {
    auto some = totalOf(text, "some");
    if (!some) return std::nullopt;
    return StallTotals{*some, totalOf(text, "full").value_or(0)};
}

StallHistory::StallHistory(std::chrono::microseconds threshold, std::chrono::microseconds window)
    : threshold_(threshold), window_(window) {}

// Dropping from the front relies on the readings being in time order. With a 2 s window and a
// reading added at 10 s, the bound is 7.75 s: of readings at 5, 7 and 9 s the first is dropped,
// and the one at 7 s stays as the base.
void StallHistory::add(Clock::time_point at, StallTotals totals) {
    readings_.emplace_back(at, totals);
    // Keep the newest reading that is old enough to bound a window ending now, and all newer ones.
    while (readings_.size() >= 2 && readings_[1].first <= at - window_ - kReadingSlack) readings_.pop_front();
}

bool StallHistory::stalled(Kind kind, Clock::time_point at, StallTotals totals) const {
    if (readings_.empty()) return true;  // nothing to check against
    const auto* base = &readings_.front();
    // The readings are oldest first, so the last match is the newest one old enough. The front
    // stays the base when none is.
    for (const auto& reading : readings_) {
        if (reading.first <= at - window_ - kReadingSlack) base = &reading;
    }
    const std::uint64_t before = kind == Kind::full ? base->second.fullUs : base->second.someUs;
    const std::uint64_t now = kind == Kind::full ? totals.fullUs : totals.someUs;
    const auto threshold = static_cast<std::uint64_t>(threshold_.count());
    // The first test keeps the unsigned difference from wrapping into a huge stall when the total
    // is below the base. With a threshold of 200000 us and a base of 1000000, a total of 1150000
    // is no stall and 1200000 is one.
    return now >= before && now - before >= threshold;
}

long readInto(const char* path, std::span<char> buffer) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    std::size_t total = 0;
    long result = 0;
    // One read may return less than was asked for, so reading goes on until the end of the file or
    // a full buffer. No terminating zero is added: the returned count alone bounds the text.
    while (total < buffer.size()) {
        ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is kept before close, which may change it. An error after a partial read
            // discards the count.
            result = -errno;
            break;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return result < 0 ? result : static_cast<long>(total);
}

std::optional<std::uint64_t> footprintBytes(std::string_view status) {
    auto anonymous = kilobytes(status, "RssAnon");
    if (!anonymous) return std::nullopt;
    // For 1000 kB anonymous, 200 kB shared and 50 kB swapped the sum is 1250 * 1024 = 1280000
    // bytes. A total beyond 64 bits stays at the maximum.
    std::uint64_t sum = *anonymous;
    sum = saturatingSum(sum, kilobytes(status, "RssShmem").value_or(0));
    sum = saturatingSum(sum, kilobytes(status, "VmSwap").value_or(0));
    return sum;
}

std::optional<PressureAverages> pressureAverages(std::string_view text) {
    auto some = averageOf(text, "some");
    if (!some) return std::nullopt;
    return PressureAverages{*some, averageOf(text, "full").value_or(0)};
}

std::optional<MemoryAvailability> memoryAvailability(std::string_view meminfo) {
    auto available = kilobytes(meminfo, "MemAvailable");
    auto total = kilobytes(meminfo, "MemTotal");
    if (!available || !total || *total == 0) return std::nullopt;
    return MemoryAvailability{*available, *total};
}

std::uint64_t swapUsedBytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    // sysinfo counts swap in units of mem_unit bytes, and a unit of 0 is taken as 1. With 1000
    // units in total, 400 free and a unit of 4096, the result is 600 * 4096 = 2457600.
    const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    const std::uint64_t used = info.totalswap >= info.freeswap ? info.totalswap - info.freeswap : 0;
    return used > std::numeric_limits<std::uint64_t>::max() / unit ? std::numeric_limits<std::uint64_t>::max()
                                                                   : used * unit;
}

}  // namespace cantavo::procfs
