/*
 * Serves scripted HTTPS answers and a WebSocket to a client under test, from threads inside the
 * test process. The constructor has openssl write a key and certificate, then starts Server, whose
 * accepting thread gives each connection a thread running serve(). That thread turns each HTTP
 * message into a Request, has replyTo() record it and choose the Reply, and writes it back, or
 * hands an accepted upgrade to runPublisher(). Test and connection threads share the scripts and
 * recordings under mutex_, while Server::mutex guards the connection bookkeeping; the two are not
 * held together. A failed start leaves server_ null and the cause in failure_.
 */
#include "support/ServiceDouble.h"

#include <sys/socket.h>

#include <atomic>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include "core/Process.h"

namespace cantavo::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Method and path joined by one space, as in "PUT v1/uploads/log/", form the key under which
// answers are scripted and looked up.
struct Route {
    const char* method;
    const char* path;  // ending in "/": one more segment follows
    int status;
    const char* body;
};

// The service's routes and what each answers while a test has scripted nothing else.
const std::vector<Route>& routes() {
    static const std::vector<Route> table{
        {"POST", "v1/auth/start", 200, R"({"signInID":"sign-in-1","expiresIn":600})"},
        {"POST", "v1/auth/finish", 202, "{}"},
        {"POST", "v1/hello", 200, R"({"account":{"id":"account-1","email":"pastor@example.org"}})"},
        {"POST", "v1/events", 200, "{}"},
        {"PUT", "v1/uploads/log/", 200, "{}"},
        {"PUT", "v1/uploads/session/", 200, "{}"},
        {"POST", "v1/reports", 200, "{}"},
        {"POST", "v1/songs/list", 200, R"({"songs":[]})"},
        {"POST", "v1/songs/services", 200, R"({"services":[]})"},
        {"POST", "v1/songs/share", 200, "{}"},
        {"POST", "v1/songs/find", 200, "{}"},
        {"GET", "v1/songs/file/", 200, ""},
        {"POST", "v1/songs/unshare", 200, "{}"},
        {"POST", "v1/feed/link", 200, "{}"},
        {"POST", "v1/feed/reset", 200, "{}"},
        {"GET", "v1/feed/publish", 101, ""},
        {"POST", "v1/planningcenter/start", 200,
         R"({"pollID":"poll-1","url":"https://planningcenter.cantavo.test/sign-in","expiresIn":600})"},
        {"POST", "v1/planningcenter/poll", 200, R"({"status":"pending"})"},
        {"POST", "v1/planningcenter/refresh", 200,
         R"({"accessToken":"access-2","refreshToken":"refresh-2","expiresIn":3600})"},
        // Planning Center's Services API, under "services/v2/"; "*" is one segment (an id).
        {"GET", "services/v2/service_types", 200, R"({"data":[]})"},
        {"GET", "services/v2/service_types/*/plans", 200, R"({"data":[]})"},
        {"GET", "services/v2/service_types/*/plans/*/items", 200, R"({"data":[],"included":[]})"},
        {"GET", "services/v2/service_types/*/plans/*/items/*/attachments", 200, R"({"data":[]})"},
        {"GET", "services/v2/songs/*/arrangements/*/sections", 200, R"({"data":[]})"},
        {"GET", "services/v2/songs/*/arrangements/*/attachments", 200, R"({"data":[]})"},
        {"GET", "services/v2/songs/*/attachments", 200, R"({"data":[]})"},
        {"POST", "services/v2/attachments/*/open", 200, R"({"data":[]})"},
        // Where attachments are downloaded from.
        {"GET", "files/", 200, ""},
        // The language packs and the publisher's settings: the account's manifest, the pack files
        // beside the configured manifest (and on its beta channel), the signed settings file.
        {"GET", "v1/packs/manifest", 200, R"({"packs":[]})"},
        {"GET", "packs/", 404, ""},
        {"GET", "packs/beta/", 404, ""},
        {"GET", "settings.json", 404, ""},
    };
    return table;
}

bool sameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters of b
    // as a has. The casts matter because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Beast's own limit for a request body is far smaller; a body above this one fails the read, which
// ends the connection without recording the request.
constexpr std::size_t kBodyLimit = 64 * 1024 * 1024;

using PublisherStream = websocket::stream<asio::ssl::stream<tcp::socket>&>;

// One publisher socket on its connection's thread, blocking as the script goes.
class Publisher final : public ServiceDouble::PublishSocket {
public:
    // The stream is borrowed from serve(), which keeps it alive until runPublisher() returns; the
    // descriptor is borrowed too and is not closed here.
    Publisher(PublisherStream& ws, int fd, ServiceDouble::Request request,
              std::function<void(const std::string&)> record)
        : ws_(ws), fd_(fd), request_(std::move(request)), record_(std::move(record)) {}

    std::optional<std::string> receive() override {
        while (!ended_) {
            // A fresh buffer for each message, since read() appends and would otherwise join this
            // message to the one before.
            beast::flat_buffer buffer;
            beast::error_code error;
            ws_.read(buffer, error);
            if (error) {
                ended_ = true;
                // Only a close frame from the client fills closedBy_; a cut connection or a close
                // begun by the script leaves it empty.
                if (error == websocket::error::closed) {
                    const auto& reason = ws_.reason();
                    closedBy_.emplace(reason.code, std::string(reason.reason.data(), reason.reason.size()));
                }
                return std::nullopt;
            }
            // Binary messages are skipped without being recorded, so a script sees text only.
            if (!ws_.got_text()) continue;
            std::string text = beast::buffers_to_string(buffer.data());
            record_(text);
            return text;
        }
        return std::nullopt;
    }
    void sendText(const std::string& text) override { write(text, true); }
    void sendBinary(const std::string& data) override { write(data, false); }
    void close(int code, const std::string& reason) override {
        if (ended_) return;
        // Set before the handshake, so that later sends, receives and closes return at once
        // whatever its outcome.
        ended_ = true;
        websocket::close_reason frame;
        frame.code = static_cast<std::uint16_t>(code);
        frame.reason = reason;
        beast::error_code error;
        ws_.close(frame, error);
    }
    // Shuts the descriptor down beneath both TLS and WebSocket, so the client sees neither layer's
    // closing message. The descriptor itself stays open until serve() lets go of its stream.
    void drop() override {
        ended_ = true;
        ::shutdown(fd_, SHUT_RDWR);
    }
    std::optional<std::pair<int, std::string>> closedBy() const override { return closedBy_; }
    const ServiceDouble::Request& request() const override { return request_; }

private:
    void write(const std::string& data, bool text) {
        if (ended_) return;
        // The text or binary mode stays set on the stream, so it is chosen anew for each message.
        ws_.text(text);
        beast::error_code error;
        ws_.write(asio::buffer(data), error);
        if (error) ended_ = true;
    }

    PublisherStream& ws_;
    int fd_;
    ServiceDouble::Request request_;
    std::function<void(const std::string&)> record_;
    bool ended_ = false;
    std::optional<std::pair<int, std::string>> closedBy_;
};

}  // namespace

std::optional<std::string> ServiceDouble::Request::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (sameName(n, name)) return v;
    }
    return std::nullopt;
}

std::string ServiceDouble::Request::path() const {
    // Without a "?", find() gives npos and substr() keeps the whole target.
    // "/v1/uploads/log/a%20b.log?x=1" becomes "v1/uploads/log/a%20b.log": percent escapes are left
    // as sent.
    std::string p = target.substr(0, target.find('?'));
    if (!p.empty() && p.front() == '/') p.erase(0, 1);
    return p;
}

namespace {

// The path of a route with "*" segments: each stands for one non-empty segment.
bool matchesSegments(std::string_view route, std::string_view path) {
    while (true) {
        const std::size_t r = route.find('/');
        const std::size_t p = path.find('/');
        const std::string_view routePart = route.substr(0, r);
        const std::string_view pathPart = path.substr(0, p);
        if (routePart == "*" ? pathPart.empty() : routePart != pathPart) return false;
        // At least one side is on its last segment here, so r == p holds only when both are npos,
        // that is, when both have the same number of segments.
        if (r == std::string_view::npos || p == std::string_view::npos) return r == p;
        route.remove_prefix(r + 1);
        path.remove_prefix(p + 1);
    }
}

}  // namespace

std::optional<std::string> ServiceDouble::routeOf(const std::string& method, const std::string& path) {
    for (const auto& r : routes()) {
        if (method != r.method) continue;
        const std::string_view route = r.path;
        const bool takesName = route.back() == '/';
        // A route ending in "/" is a prefix whose remainder may hold no further "/". Thus
        // "packs/beta/x" is not taken by "packs/", whose remainder would be "beta/x", and goes on
        // to "packs/beta/". The remainder may be empty.
        if (takesName ? path.rfind(route, 0) == 0 && path.find('/', route.size()) == std::string::npos
                      : matchesSegments(route, path))
            return std::string(r.method) + " " + r.path;
    }
    return std::nullopt;
}

// One thread accepts; each connection is served on a thread of its own, its requests one after
// another on the kept connection, until the client closes it or the double ends.
struct ServiceDouble::Server {
    ServiceDouble& owner;
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::atomic<bool> stopping{false};
    std::mutex mutex;  // guards the three below
    std::condition_variable stopped;
    std::vector<int> open;  // the sockets of the connections being served
    int accepted = 0;
    std::vector<std::thread> connections;
    std::thread accepting;

    explicit Server(ServiceDouble& o) : owner(o) {}

    // Throws when a file cannot be loaded or the socket cannot listen. The thread starts last, so
    // a throw leaves none running, and port_ is already set when the first connection is accepted.
    void start(const std::filesystem::path& folder) {
        tls.use_certificate_chain_file((folder / "cert.pem").string());
        tls.use_private_key_file((folder / "key.pem").string(), asio::ssl::context::pem);
        // Port 0 lets the system pick a free port, which is read back below.
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        owner.port_ = acceptor.local_endpoint().port();
        accepting = std::thread([this] { acceptAll(); });
    }

    void stop() {
        stopping = true;
        ::shutdown(acceptor.native_handle(), SHUT_RDWR);
        // Joined first, so that no connection can be added once the list below has been gone
        // through.
        if (accepting.joinable()) accepting.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex);
            // Wakes threads blocked reading or writing on their sockets; without it the joins
            // below could wait on an idle client.
            for (int fd : open) ::shutdown(fd, SHUT_RDWR);
            // The threads are taken out under the lock but joined without it, because serve()
            // needs the same mutex to remove its descriptor before it ends.
            threads.swap(connections);
        }
        // stopping was set before the mutex was taken above, so a thread in wait() either sees it
        // in its check or is already waiting and gets this notification.
        stopped.notify_all();
        for (auto& t : threads) t.join();
    }

    void acceptAll() {
        while (!stopping) {
            tcp::socket socket(io);
            beast::error_code error;
            acceptor.accept(socket, error);
            if (error || stopping) return;
            std::lock_guard lock(mutex);
            // Noted before the move below, which leaves this socket object without its descriptor.
            // Threads of finished connections stay in the list until stop() joins them.
            open.push_back(socket.native_handle());
            connections.emplace_back(
                [this, s = std::move(socket), number = ++accepted]() mutable { serve(std::move(s), number); });
        }
    }

    // Waits out a scripted delay, or less when the double ends meanwhile.
    void wait(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        stopped.wait_for(lock, delay, [this] { return stopping.load(); });
    }

    void serve(tcp::socket socket, int number) {
        const int fd = socket.native_handle();
        asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
        beast::error_code error;
        stream.handshake(asio::ssl::stream_base::server, error);
        // Kept across requests, because a read may take in the first bytes of the next request
        // along with the current one.
        beast::flat_buffer buffer;
        while (!error && !stopping) {
            // A parser holds one message, so each request needs a new one.
            http::request_parser<http::string_body> parser;
            parser.body_limit(kBodyLimit);
            http::read(stream, buffer, parser, error);
            if (error) break;
            const auto& message = parser.get();
            Request request;
            request.method = std::string(message.method_string());
            request.target = std::string(message.target());
            for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
            request.body = message.body();
            request.connection = number;
            const bool upgrade = websocket::is_upgrade(message) &&
                                 routeOf(request.method, request.path()) == std::optional<std::string>("GET v1/feed/publish");
            // Asked for upgrades too, so a handshake is recorded like any other request and a
            // scripted status other than 101 is sent as a plain HTTP answer.
            const Reply reply = owner.replyTo(request);
            if (upgrade && reply.status == 101) {
                PublisherStream ws(stream);
                // The handshake request has already been read from the stream, so it is passed in
                // rather than read again.
                ws.accept(message, error);
                if (!error) {
                    Publisher publisher(ws, fd, request, [this](const std::string& text) { owner.record(text); });
                    owner.runPublisher(publisher);
                }
                break;
            }
            // The request was recorded in replyTo(), so waitForRequests() can return while its
            // answer is still being held back.
            if (reply.delay.count() > 0) wait(reply.delay);
            if (stopping) break;
            http::response<http::string_body> response{static_cast<http::status>(reply.status), message.version()};
            // set() replaces a header of the same name, so the last of several equal names is the
            // one sent.
            for (const auto& [name, value] : reply.headers) response.set(name, value);
            response.body() = reply.body;
            response.keep_alive(message.keep_alive());
            // Derives Content-Length from the body, so it must follow the body's assignment.
            response.prepare_payload();
            http::write(stream, response, error);
            if (!message.keep_alive()) break;
        }
        if (!stopping) stream.shutdown(error);
        std::lock_guard lock(mutex);
        // Removed while the stream still owns the descriptor: the lock is released before the
        // stream is destroyed. stop() therefore cannot shut down a number the system has since
        // given to another socket.
        std::erase(open, fd);
    }
};

ServiceDouble::ServiceDouble(const std::string& certificateNames) {
    const auto openssl = findProgram("openssl");
    if (!openssl) {
        failure_ = "the openssl program is not installed";
        return;
    }
    // The certificate is self-signed, so the file the server presents is also the authority a
    // client has to trust. "-nodes" leaves the key unencrypted, so loading it needs no password,
    // and "-subj" spares openssl its prompts.
    const auto made = runProcess({*openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                  "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                                  "subjectAltName=" + certificateNames, "-keyout",
                                  (folder_.path() / "key.pem").string(), "-out", authorities().string()});
    if (made.exitCode != 0) {
        failure_ = "openssl could not make a certificate: " + made.errorText;
        return;
    }
    // Held locally until it listens, so that after a failure the destructor finds server_ null and
    // has nothing to stop.
    auto server = std::make_unique<Server>(*this);
    try {
        server->start(folder_.path());
    } catch (const std::exception& error) {
        failure_ = std::string("the service double could not listen: ") + error.what();
        return;
    }
    server_ = std::move(server);
    // These replace the table's "{}" because the reply needs the port, which is known only once
    // the server listens.
    answerWith("POST v1/feed/link", [this](const Request&) {
        return Reply{200, {{"Content-Type", "application/json"}}, linkReply(kFeedKey)};
    });
    answerWith("POST v1/feed/reset", [this](const Request&) {
        return Reply{200, {{"Content-Type", "application/json"}}, linkReply(kResetKey)};
    });
}

std::string ServiceDouble::linkReply(const std::string& key) const {
    return R"({"version":1,"key":")" + key + R"(","url":")" + kPhonesPage + key + R"(","publishURL":"wss://127.0.0.1:)" +
           std::to_string(port_) + "/v1/feed/publish?key=" + key + R"("})";
}

void ServiceDouble::publishWith(PublishScript script) {
    std::lock_guard lock(mutex_);
    // A socket copies the script when it opens, so those already open keep the one they started
    // with.
    publish_ = std::move(script);
}

void ServiceDouble::acknowledgeAll(PublishSocket& socket) {
    while (auto text = socket.receive()) {
        // With exceptions off, text that is not JSON gives a discarded value, which is no object
        // and is skipped. A state frame with sequence 4 is acknowledged with sequence 4; a missing
        // sequence becomes 0 and a missing sessionID null.
        const auto frame = nlohmann::json::parse(*text, nullptr, false);
        if (!frame.is_object() || frame.value("type", "") != "state") continue;
        socket.sendText(nlohmann::json{{"version", 1},
                                       {"type", "ack"},
                                       {"sessionID", frame.value("sessionID", nlohmann::json())},
                                       {"sequence", frame.value("sequence", 0)}}
                            .dump());
    }
}

void ServiceDouble::runPublisher(PublishSocket& socket) {
    PublishScript script;
    {
        std::lock_guard lock(mutex_);
        ++socketsOpened_;
        // Copied so the script runs without mutex_, which receive() takes again through record().
        script = publish_;
    }
    if (script) script(socket);
    else acknowledgeAll(socket);
    // Goes on recording frames and lets the client's close be answered; if the script ended the
    // socket, receive() returns none at once.
    while (socket.receive()) {
    }
}

void ServiceDouble::record(const std::string& text) {
    std::lock_guard lock(mutex_);
    published_.push_back(text);
    // Waiters for frames and for requests share this condition variable, so all are woken and each
    // checks its own count.
    arrived_.notify_all();
}

std::vector<std::string> ServiceDouble::published() const {
    std::lock_guard lock(mutex_);
    return published_;
}

int ServiceDouble::socketsOpened() const {
    std::lock_guard lock(mutex_);
    return socketsOpened_;
}

bool ServiceDouble::waitForPublished(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The count is the total since the start, not of new frames: after two frames, waiting for one
    // more takes a count of 3. A total already reached returns at once.
    return arrived_.wait_for(lock, limit, [&] { return published_.size() >= count; });
}

ServiceDouble::~ServiceDouble() {
    // Joins the connection threads while the members they use still exist. A script or answer
    // function that blocks on something other than its socket holds this up.
    if (server_) server_->stop();
}

std::string ServiceDouble::base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

void ServiceDouble::answer(const std::string& route, Reply reply) {
    std::lock_guard lock(mutex_);
    // The route must be spelled as routeOf() returns it, with its "*" or final "/"; under any
    // other key the answer is not found.
    scripted_[route].push_back(std::move(reply));
}

void ServiceDouble::answerWith(const std::string& route, std::function<Reply(const Request&)> reply) {
    std::lock_guard lock(mutex_);
    // The function runs on connection threads, perhaps several at once, so it must guard what it
    // shares, and what it captures must outlive the server's threads.
    standing_[route] = std::move(reply);
}

std::vector<ServiceDouble::Request> ServiceDouble::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ServiceDouble::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool ServiceDouble::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

// Chooses in order: the next queued answer, the standing function, then the table's entry.
// Requests without a route are recorded before their 404.
ServiceDouble::Reply ServiceDouble::replyTo(const Request& request) {
    std::function<Reply(const Request&)> standing;
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        arrived_.notify_all();
        const auto route = routeOf(request.method, request.path());
        if (!route) return Reply{404, {{"Content-Type", "application/json"}}, R"({"error":"no such route"})"};
        if (auto it = scripted_.find(*route); it != scripted_.end() && !it->second.empty()) {
            reply = std::move(it->second.front());
            it->second.erase(it->second.begin());
            return reply;
        }
        if (auto it = standing_.find(*route); it != standing_.end()) {
            // Copied out and called after the lock is released, so the function may itself use
            // methods such as requests() that take mutex_.
            standing = it->second;
        } else {
            // routeOf() built the route from this same table, so an entry is found, and the call
            // at the end is reached only with a standing function set.
            for (const auto& r : routes()) {
                if (*route == std::string(r.method) + " " + r.path)
                    return Reply{r.status, {{"Content-Type", "application/json"}}, r.body};
            }
        }
    }
    return standing(request);
}

}  // namespace cantavo::testing
