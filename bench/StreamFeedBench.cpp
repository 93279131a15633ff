// The time from StreamFeed::update to the event's arrival at each of 8 browsers on the loopback,
// with a picture of 60 caption lines: the median and 99th percentile over 200 updates. The
// coalescing holds every update 50 ms; the target is a 99th percentile under 60 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/MainExecutor.h"
#include "feed/StreamFeed.h"
#include "log/SessionLog.h"

namespace {

using namespace cantavo;

// Runs a feed and its eight clients in one process, over real sockets. Each client connects, sends
// its GET and reads past the first event before any timing begins. Every round then puts a new
// marker into the last caption line, publishes the picture and waits until each client has
// received that marker. Bytes read beyond a marker stay in that client's pending buffer for the
// next wait.
int openStream(std::uint16_t port, const std::string& key) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return -1;
    const std::string request = "GET /" + key + "/events HTTP/1.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
}

// Reads until `marker` arrived on the stream (at most 5 s).
bool readUntil(int fd, std::string& pending, const std::string& marker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The search covers all pending bytes, so a marker split over two reads is still found, and
    // one that is already buffered returns without touching the socket.
    while (pending.find(marker) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // The 100 ms limit lets the deadline below be checked even while the stream is silent.
        if (::poll(&p, 1, 100) > 0) {
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero means the peer closed the connection and a negative count is an error; neither
            // can bring the marker.
            if (n <= 0) return false;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
    }
    pending.erase(0, pending.find(marker) + marker.size());
    return true;
}

void BM_StreamFeedArrival(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "cantavo-bench-feed";
    // Clears what an earlier run left, as the folder name is the same each time.
    std::filesystem::remove_all(folder);
    SessionLog log(folder);
    ManualExecutor executor;
    const std::string key = "benchkey0001";
    StreamFeed feed(executor, 0, key, "<!DOCTYPE html>", 15, DiagnosticLog("stream-feed", log));
    feed.start();
    while (feed.boundPort() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<int> streams;
    std::vector<std::string> pending(8);
    for (int i = 0; i < 8; ++i) {
        streams.push_back(openStream(feed.boundPort(), key));
        // HTTP header lines end in CRLF, so their closing blank line does not contain two bare
        // newlines in a row. This therefore waits for the end of the first event, not of the
        // header.
        readUntil(streams.back(), pending[static_cast<std::size_t>(i)], "\n\n");
    }
    std::vector<double> millis;
    ProjectorFeedState picture;
    picture.running = true;
    for (int i = 0; i < 60; ++i) picture.lines.push_back("A caption line of ordinary length, number " + std::to_string(i) + ".");
    int round = 0;
    for (auto _ : state) {
        for (int n = 0; n < 200; ++n) {
            // The final full stop keeps "Update 1." from matching inside "Update 12.", and the
            // round number never repeats.
            const std::string marker = "Update " + std::to_string(++round) + ".";
            picture.lines.back() = marker;
            const auto sent = std::chrono::steady_clock::now();
            feed.update(picture);
            // The streams are read in turn on one thread, so a later stream's time includes any
            // wait for those before it.
            for (std::size_t s = 0; s < streams.size(); ++s) {
                if (!readUntil(streams[s], pending[s], marker)) state.SkipWithError("an event did not arrive");
                millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
            }
        }
    }
    for (int fd : streams) ::close(fd);
    std::sort(millis.begin(), millis.end());
    state.counters["median_ms"] = millis[millis.size() / 2];
    // One iteration gives 200 updates times 8 streams, 1,600 times; the 99th percentile is the
    // sorted element 1,584.
    state.counters["p99_ms"] = millis[millis.size() * 99 / 100];
}
BENCHMARK(BM_StreamFeedArrival)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
