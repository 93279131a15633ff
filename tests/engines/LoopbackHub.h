/*
 * Answers HTTP on real sockets with blocking calls: one thread accepts, and each connection gets
 * its own thread, which reads requests in a loop, records them and answers from folders on disk.
 * The test's settings, the recorded requests and the open connections share one mutex. Serving
 * code copies what it needs under that mutex and sends without it, so a test can change settings
 * during a transfer; a fault set then applies from the next request on. The destructor stops and
 * joins all the threads.
 */
#pragma once
// A small model hub on 127.0.0.1 for tests and benchmarks. It serves repositories from local
// folders the way the model hub does (the file list as JSON, files with single byte ranges), and
// misbehaves on demand: an error status for everything, a corrupted byte, a stalled or dropped
// connection part way through a file, ranges ignored, the file list in pages.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace cantavo::testing {

class LoopbackHub {
public:
    // The target is kept as it came over the wire, with its query and percent codes.
    struct Request {
        std::string method;
        std::string target;
        std::string range;  // the Range header, empty when none
    };

    // Port 0 lets the system pick a free port, so several hubs can run side by side; the number is
    // read back before the accept thread starts.
    LoopbackHub() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        port_ = acceptor_.local_endpoint().port();
        acceptThread_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackHub() {
        // Must be set before the wake-up connection: accept then returns, and the loop ends
        // because it sees this flag. Stalled transfers watch it too.
        stopping_ = true;
        boost::system::error_code ec;
        {
            // Wake a blocked accept; the acceptor closes only once its thread is gone, as closing it
            // under a running accept is a race.
            boost::asio::io_context io;
            boost::asio::ip::tcp::socket s(io);
            s.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
        }
        // Once this thread is gone, no socket or connection thread can be added, so the lists
        // handled below are complete.
        acceptThread_.join();
        acceptor_.close(ec);
        std::vector<std::thread> threads;
        {
            std::lock_guard g(mutex_);
            // Shutting a socket down makes a read or write blocked on it return, which lets its
            // thread finish.
            for (auto& s : sockets_) {
                s->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
            }
            // Taken out so that the joins happen without the mutex: a connection thread may still
            // need it to finish its last request, and joining under it would deadlock.
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Serves the repository (at any revision) from the folder's files.
    void serve(const std::string& repo, const std::filesystem::path& folder) {
        std::lock_guard g(mutex_);
        repos_[repo] = folder;
    }
    // Stays in force for the rest of the hub's life and comes before any lookup, so file lists
    // fail too. The requests are still recorded.
    void failEverythingWith(int status) {
        std::lock_guard g(mutex_);
        failStatus_ = status;
    }
    // Unlike a stall or a drop, this stays: every later request that covers the offset gets the
    // changed byte, so a plain retry does not cure it.
    void corruptByte(const std::string& path, std::uint64_t offset) {
        std::lock_guard g(mutex_);
        corrupt_[path] = offset;
    }
    // Once: after sending the file up to `offset`, the connection stays silent for `pause`.
    void stallOnce(const std::string& path, std::uint64_t offset, std::chrono::milliseconds pause) {
        std::lock_guard g(mutex_);
        stall_[path] = {offset, pause};
    }
    // Once: after sending the file up to `offset`, the connection is closed.
    void dropOnce(const std::string& path, std::uint64_t offset) {
        std::lock_guard g(mutex_);
        drop_[path] = offset;
    }
    // While on, a request with a Range header is answered with status 200 and the whole file.
    void ignoreRanges(bool on) {
        std::lock_guard g(mutex_);
        ignoreRanges_ = on;
    }
    // Zero or less gives the whole list in one answer.
    void listInPagesOf(int entries) {
        std::lock_guard g(mutex_);
        pageSize_ = entries;
    }
    // Called (on the connection's thread) when a stall begins.
    void onStall(std::function<void()> fn) {
        std::lock_guard g(mutex_);
        onStall_ = std::move(fn);
    }

    std::vector<Request> requests() const {
        std::lock_guard g(mutex_);
        return requests_;
    }
    // Requests for files (not file lists), optionally of one path only.
    std::vector<Request> fileRequests(const std::string& path = {}) const {
        std::vector<Request> out;
        for (auto& r : requests()) {
            if (r.target.find("/resolve/") == std::string::npos) continue;
            // Compares the end of the undecoded target, so "b.bin" also finds requests for
            // "a/b.bin", and a name that was percent-encoded must be given in that form.
            if (!path.empty() && r.target.size() >= path.size() &&
                r.target.compare(r.target.size() - path.size(), path.size(), path) != 0)
                continue;
            out.push_back(r);
        }
        return out;
    }

private:
    using tcp = boost::asio::ip::tcp;

    void acceptLoop() {
        while (!stopping_) {
            auto socket = std::make_shared<tcp::socket>(io_);
            boost::system::error_code ec;
            acceptor_.accept(*socket, ec);
            if (ec || stopping_) break;
            // The socket goes into the list together with its thread, so the destructor can
            // unblock every thread it joins. The thread holds its own shared pointer, which keeps
            // the reference given to session() valid.
            std::lock_guard g(mutex_);
            sockets_.push_back(socket);
            threads_.emplace_back([this, socket] { session(*socket); });
        }
    }

    static std::string decode(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // "a%20b" becomes "a b": the two digits are read as hexadecimal 20, which is 32, and
            // skipped with the loop's own step. A percent sign with fewer than two characters
            // after it stays as it is, and so does a plus sign.
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    void session(tcp::socket& socket) {
        namespace http = boost::beast::http;
        // Outlives the single request because a read may already take in bytes of the next one on
        // the same connection.
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request<http::empty_body> request;
            boost::system::error_code ec;
            http::read(socket, buffer, request, ec);
            // Also the way out when the client hangs up or the destructor shuts the socket down.
            if (ec) return;
            {
                // Recorded before answering, so a test sees a request while it is stalled and also
                // when it ends in an error.
                std::lock_guard g(mutex_);
                requests_.push_back({std::string(request.method_string()), std::string(request.target()),
                                     std::string(request[http::field::range])});
            }
            if (!answer(socket, request)) return;
            if (!request.keep_alive()) return;
        }
    }

    template <class Request>
    bool sendSimple(tcp::socket& socket, const Request& request, unsigned status, const std::string& body,
                    const std::string& type = "text/plain", const std::string& link = {}) {
        namespace http = boost::beast::http;
        http::response<http::string_body> response{static_cast<http::status>(status), request.version()};
        response.set(http::field::content_type, type);
        if (!link.empty()) response.set(http::field::link, link);
        response.keep_alive(request.keep_alive());
        response.body() = body;
        // Sets the content length from the body, so it has to follow the assignment above.
        response.prepare_payload();
        boost::system::error_code ec;
        http::write(socket, response, ec);
        return !ec;
    }

    template <class Request>
    bool answer(tcp::socket& socket, const Request& request) {
        std::string target(request.target());
        std::optional<int> fail;
        std::map<std::string, std::filesystem::path> repos;
        {
            // Copied and released at once: sendList() and sendFile() lock the same mutex, which is
            // not recursive, so holding it across those calls would deadlock.
            std::lock_guard g(mutex_);
            fail = failStatus_;
            repos = repos_;
        }
        if (fail) return sendSimple(socket, request, *fail, "failing on purpose");
        for (auto& [repo, folder] : repos) {
            std::string list = "/api/models/" + repo + "/tree/";
            std::string file = "/" + repo + "/resolve/";
            if (target.rfind(list, 0) == 0) return sendList(socket, request, folder, target);
            if (target.rfind(file, 0) == 0) {
                // For "/org/name/resolve/main/a/b.bin" the rest is "main/a/b.bin"; the revision up
                // to the first slash is dropped and "a/b.bin" is looked up. Without that slash
                // there is no path, and the answer is 404.
                std::string rest = target.substr(file.size());
                auto slash = rest.find('/');
                if (slash == std::string::npos) break;
                return sendFile(socket, request, folder, decode(rest.substr(slash + 1)));
            }
        }
        return sendSimple(socket, request, 404, "Repository not found");
    }

    template <class Request>
    bool sendList(tcp::socket& socket, const Request& request, const std::filesystem::path& folder,
                  const std::string& target) {
        nlohmann::json all = nlohmann::json::array();
        std::vector<std::filesystem::path> paths;
        for (auto& entry : std::filesystem::recursive_directory_iterator(folder)) paths.push_back(entry.path());
        // Directory iteration has no fixed order, and the cursor is an index into this list, so
        // successive pages fit together only if it is sorted the same way each time.
        std::sort(paths.begin(), paths.end());
        for (auto& p : paths) {
            std::string rel = p.lexically_relative(folder).generic_string();
            if (std::filesystem::is_directory(p)) {
                all.push_back({{"type", "directory"}, {"path", rel}, {"oid", "tree"}, {"size", 0}});
            } else {
                auto size = std::filesystem::file_size(p);
                // Made from size and path, not from the content: a file changed without changing
                // its length keeps its oid.
                std::string oid = "oid-" + std::to_string(size) + "-" + rel;
                all.push_back({{"type", "file"},
                               {"path", rel},
                               {"size", size},
                               {"oid", oid},
                               {"lfs", {{"oid", oid}, {"size", size}}}});
            }
        }
        int pageSize;
        {
            std::lock_guard g(mutex_);
            pageSize = pageSize_;
        }
        if (pageSize <= 0) return sendSimple(socket, request, 200, all.dump(), "application/json");
        std::size_t cursor = 0;
        auto at = target.find("cursor=");
        if (at != std::string::npos) cursor = std::stoul(target.substr(at + 7));
        nlohmann::json page = nlohmann::json::array();
        for (std::size_t i = cursor; i < all.size() && i < cursor + pageSize; ++i) page.push_back(all[i]);
        std::string link;
        // With five entries in pages of two, the links carry cursor 2 and then 4; the page from 4
        // reaches the end (4 + 2 is not below 5) and has no link, which ends the listing.
        if (cursor + pageSize < all.size()) {
            std::string base = target.substr(0, target.find('?'));
            link = "<" + address() + base + "?recursive=true&cursor=" + std::to_string(cursor + pageSize) +
                   ">; rel=\"next\"";
        }
        return sendSimple(socket, request, 200, page.dump(), "application/json", link);
    }

    template <class Request>
    bool sendFile(tcp::socket& socket, const Request& request, const std::filesystem::path& folder,
                  const std::string& path) {
        namespace http = boost::beast::http;
        std::filesystem::path file = folder / path;
        if (path.find("..") != std::string::npos || !std::filesystem::is_regular_file(file))
            return sendSimple(socket, request, 404, "Entry not found");
        std::uint64_t size = std::filesystem::file_size(file);
        // Both ends are inclusive, as in a Range header. An empty file has no last byte, so 0
        // stands in and the length of 0 below keeps the send loop from running.
        std::uint64_t first = 0, last = size == 0 ? 0 : size - 1;
        bool partial = false;
        bool ignore;
        std::optional<std::uint64_t> corruptAt, dropAt;
        bool stalls = false;
        std::uint64_t stallAt = 0;
        std::chrono::milliseconds stallFor{0};
        std::function<void()> onStall;
        {
            std::lock_guard g(mutex_);
            ignore = ignoreRanges_;
            if (corrupt_.count(path)) corruptAt = corrupt_[path];
            onStall = onStall_;
        }
        std::string range(request[http::field::range]);
        if (!range.empty() && !ignore) {
            unsigned long long a = 0, b = 0;
            // "bytes=100-" fills only the first number and runs to the end of the file; an end
            // past the file is cut back to its last byte. A start at or past the size, which
            // includes any range of an empty file, gets 416.
            int n = std::sscanf(range.c_str(), "bytes=%llu-%llu", &a, &b);
            if (n < 1 || a >= size) return sendSimple(socket, request, 416, "Range not satisfiable");
            first = a;
            if (n == 2 && b < last) last = b;
            partial = true;
        }
        {
            // A fault fires on the first request whose bytes cover its place.
            std::lock_guard g(mutex_);
            auto d = drop_.find(path);
            if (d != drop_.end() && d->second >= first && d->second <= last) {
                dropAt = d->second;
                // Removing the entry is what limits the fault to one request; a retry over the
                // same bytes goes through. Requests whose range misses the offset leave it
                // waiting.
                drop_.erase(d);
            }
            auto s = stall_.find(path);
            if (s != stall_.end() && s->second.first >= first && s->second.first <= last) {
                stalls = true;
                stallAt = s->second.first;
                stallFor = s->second.second;
                stall_.erase(s);
            }
        }
        std::uint64_t length = size == 0 ? 0 : last - first + 1;
        // The body type is empty because only the header goes through Beast; the file's bytes are
        // written to the socket directly, so the content length is set by hand.
        http::response<http::empty_body> response{partial ? http::status::partial_content : http::status::ok,
                                                  request.version()};
        response.set(http::field::content_type, "application/octet-stream");
        response.set(http::field::accept_ranges, "bytes");
        response.set(http::field::content_length, std::to_string(length));
        // For bytes 100 to 199 of a 1000-byte file this reads "bytes 100-199/1000", with a content
        // length of 100.
        if (partial)
            response.set(http::field::content_range,
                         "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
        response.keep_alive(request.keep_alive());
        boost::system::error_code ec;
        http::response_serializer<http::empty_body> serializer{response};
        http::write_header(socket, serializer, ec);
        if (ec) return false;

        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        std::vector<char> chunk(256 * 1024);
        std::uint64_t at = first;
        bool ok = true;
        while (at <= last && length > 0) {
            std::uint64_t want = std::min<std::uint64_t>(chunk.size(), last + 1 - at);
            // Ends the block just before the fault. With 1000 bytes to send and a drop at 300, the
            // first block shrinks to 300 bytes, and the check further down then finds the position
            // at 300. A fault at the very first byte makes the block empty.
            if (dropAt && *dropAt >= at && *dropAt < at + want) want = *dropAt - at;
            if (stalls && stallAt >= at && stallAt < at + want) want = stallAt - at;
            if (want > 0) {
                ssize_t got = ::pread(fd, chunk.data(), want, static_cast<off_t>(at));
                // Zero means the file became shorter after its size was taken; the promised length
                // can no longer be met, so the connection is given up.
                if (got <= 0) {
                    ok = false;
                    break;
                }
                // The offset counts from the start of the file, the index from the start of the
                // block: byte 1500 in a block read from 1000 is chunk[500]. An xor with a nonzero
                // value always changes the byte, and the length stays the same.
                if (corruptAt && *corruptAt >= at && *corruptAt < at + static_cast<std::uint64_t>(got))
                    chunk[*corruptAt - at] ^= 0x5a;
                boost::asio::write(socket, boost::asio::buffer(chunk.data(), static_cast<std::size_t>(got)), ec);
                if (ec) {
                    ok = false;
                    break;
                }
                at += static_cast<std::uint64_t>(got);
            }
            // Tested before the stall, so with both at one offset the connection drops without
            // pausing, and the stall is used up.
            if (dropAt && at == *dropAt) {
                ok = false;
                break;
            }
            if (stalls && at == stallAt) {
                // Called without the mutex, so the callback may itself use the hub's methods.
                if (onStall) onStall();
                auto until = std::chrono::steady_clock::now() + stallFor;
                // Sleeps in short steps so that destroying the hub does not have to wait out a
                // long pause.
                while (!stopping_ && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // Without this the next block would again be cut to nothing at the same offset,
                // and the stall would start over.
                stalls = false;
            }
        }
        ::close(fd);
        // The header has already promised the full length, so after a short body no further answer
        // can follow on this connection.
        if (!ok) {
            // Under the lock the destructor shuts the sockets down with: never both on one socket.
            std::lock_guard g(mutex_);
            socket.shutdown(tcp::socket::shutdown_both, ec);
            socket.close(ec);
        }
        return ok;
    }

    // Declared before the acceptor and the sockets, which use it and so must be destroyed first.
    // With blocking calls alone it never needs to be run.
    boost::asio::io_context io_;
    tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    // Guards all the members below it. Those above are atomic, set before the accept thread
    // starts, or used by that thread until it is joined.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<tcp::socket>> sockets_;
    std::vector<std::thread> threads_;
    std::map<std::string, std::filesystem::path> repos_;
    std::optional<int> failStatus_;
    // This and the two maps below are keyed by the decoded path inside a repository, without the
    // repository's name, so a fault applies to that path in any repository served.
    std::map<std::string, std::uint64_t> corrupt_;
    std::map<std::string, std::pair<std::uint64_t, std::chrono::milliseconds>> stall_;
    std::map<std::string, std::uint64_t> drop_;
    bool ignoreRanges_ = false;
    int pageSize_ = 0;
    std::function<void()> onStall_;
    std::vector<Request> requests_;
};

}  // namespace cantavo::testing
