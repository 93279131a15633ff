/*
 * Hands addresses, byte strings and plain numeric times to the feed's HTTP helpers and log
 * limiters and compares the exact results, so the tests themselves open no socket and wait on no
 * clock. The HTTP tests follow a request on its way: who is calling, whether its head can be read,
 * where the path leads under the key, and which bytes go back. The limiter tests pass the current
 * time and the window length with the calls, and there the order counts, because a call is judged
 * by what the same object was told before.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "feed/StreamFeedHTTP.h"
#include "feed/StreamFeedLogLimit.h"

namespace cantavo {
namespace {

namespace http = StreamFeedHTTP;

// The accepted addresses sit at the edges of their ranges: 172.16 and 172.31 are the ends of one
// block, and febf::1 lies in the last part of fe80::/10. An IPv4 address mapped into IPv6 is
// judged by the IPv4 part, and a link-local address may carry a zone such as %en0.
TEST(StreamFeedHTTPTest, PrivatePeers) {
    for (const char* address : {"192.168.1.20", "10.0.0.5", "172.31.255.1", "172.16.0.1", "169.254.3.4", "127.0.0.1",
                                "fe80::1%en0", "fd00::1", "fc00::2", "::ffff:192.168.0.9", "::1", "febf::1"})
        EXPECT_TRUE(http::isPrivatePeer(address)) << address;
    // These lie just past the same edges, such as 172.15, 172.32 and fec0::1, or are no full
    // address at all. A name is not looked up, so "localhost" fails like the empty string does.
    for (const char* address : {"172.32.0.1", "172.15.0.1", "8.8.8.8", "2001:db8::1", "::ffff:8.8.8.8", "fec0::1",
                                "169.253.1.1", "192.169.0.1", "localhost", "", "10.0.0", "::", "::ffff:1.2.3.4%x",
                                "010.0.0.1x"})
        EXPECT_FALSE(http::isPrivatePeer(address)) << address;
}

TEST(StreamFeedHTTPTest, ReadsHeadsAndTurnsAwayWhatCanNeverBeARequest) {
    using Kind = http::Reading::Kind;
    // The method and path are compared for Kind::request alone, so the other cases leave them
    // empty.
    struct Case {
        std::string bytes;
        Kind kind;
        std::string method;
        std::string path;
    };
    // Incomplete means that more bytes could still finish the head, as with "GET /ab"; rejected
    // means that none could. Bytes after the blank line do not spoil a request. The last case has
    // no blank line yet is rejected, because a head that has grown past 8,200 bytes is not waited
    // for. In \xc3\x28 the first byte opens a two-byte UTF-8 character that the second does not
    // continue.
    const Case cases[] = {
        {"GET /abc/ HTTP/1.1\r\nHost: x\r\n\r\n", Kind::request, "GET", "/abc/"},
        {"POST /abc/state.json HTTP/1.0\r\n\r\n", Kind::request, "POST", "/abc/state.json"},
        {"GET /abc/?x=1 HTTP/1.1\r\n\r\nbody", Kind::request, "GET", "/abc/?x=1"},
        {"GET /abc/ HTTP/1.1\r\nHost: x\r\n", Kind::incomplete, "", ""},
        {"GET /ab", Kind::incomplete, "", ""},
        {"", Kind::incomplete, "", ""},
        {"GET  /abc/ HTTP/1.1\r\n\r\n", Kind::rejected, "", ""},
        {"GET /abc/ FTP/1.1\r\n\r\n", Kind::rejected, "", ""},
        {"GET abc HTTP/1.1\r\n\r\n", Kind::rejected, "", ""},
        {"GET * HTTP/1.1\r\n\r\n", Kind::rejected, "", ""},
        {"GET http://x/abc/ HTTP/1.1\r\n\r\n", Kind::rejected, "", ""},
        {"\x01\x02garbage\r\n\r\n", Kind::rejected, "", ""},
        {"GET /abc/ HTTP/1.1\r\nBad Field\r\n\r\n", Kind::rejected, "", ""},
        {"GET /\xff\xfe HTTP/1.1\r\n\r\n", Kind::rejected, "", ""},
        {"GET /abc/ HTTP/1.1\r\nX: \xc3\x28\r\n\r\n", Kind::rejected, "", ""},
        {"GET /abc/ HTTP/1.1\r\nX: " + std::string(8200, 'a') + "\r\n\r\n", Kind::rejected, "", ""},
        {"GET /abc/ HTTP/1.1\r\nX: " + std::string(8200, 'a'), Kind::rejected, "", ""},
    };
    for (const auto& c : cases) {
        const auto reading = http::read(c.bytes);
        // The cut at 60 bytes keeps a failure of the 8,200-byte cases readable.
        EXPECT_EQ(reading.kind, c.kind) << c.bytes.substr(0, 60);
        if (c.kind == Kind::request) {
            EXPECT_EQ(reading.request.method, c.method);
            EXPECT_EQ(reading.request.path, c.path);
            EXPECT_EQ(http::parse(c.bytes), (http::Request{c.method, c.path}));
        } else {
            // Unlike read, parse gives the same empty answer for incomplete and rejected bytes, so
            // a caller that must decide whether to keep reading needs read.
            EXPECT_FALSE(http::parse(c.bytes));
        }
    }
}

TEST(StreamFeedHTTPTest, RoutesUnderTheKeyOnly) {
    const std::string key = "abcdefgh1234";
    // The key must be the whole first part of the path and be followed by a slash, so one
    // character less or a missing slash leads nowhere. A query is ignored when the route is
    // chosen, and a key inside the query does not count.
    const std::pair<std::string, std::optional<http::Route>> cases[] = {
        {"/abcdefgh1234/", http::Route::page},
        {"/abcdefgh1234/?x=1", http::Route::page},
        {"/abcdefgh1234/events", http::Route::events},
        {"/abcdefgh1234/events?since=3", http::Route::events},
        {"/abcdefgh1234/state.json", http::Route::state},
        {"/abcdefgh1234", std::nullopt},
        {"/abcdefgh1235/", std::nullopt},
        {"/abcdefgh123/", std::nullopt},
        {"/abcdefgh1234/state.json/", std::nullopt},
        {"/abcdefgh1234//", std::nullopt},
        {"/", std::nullopt},
        {"/?abcdefgh1234/", std::nullopt},
    };
    for (const auto& [path, route] : cases) EXPECT_EQ(http::route(path, key), route) << path;
}

TEST(StreamFeedHTTPTest, ResponseBytes) {
    EXPECT_EQ(http::response(200, "application/json", "{}", false),
              "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Type: application/json\r\n"
              "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    // With the last argument true the body is dropped and no Content-Length is sent, since events
    // follow on the open connection and their total length is not known.
    EXPECT_EQ(http::response(200, "text/event-stream", "ignored", true),
              "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Type: text/event-stream\r\n"
              "Connection: keep-alive\r\n\r\n");
    const std::pair<int, const char*> statuses[] = {{404, "HTTP/1.1 404 Not Found\r\n"},
                                                    {405, "HTTP/1.1 405 Method Not Allowed\r\n"},
                                                    {503, "HTTP/1.1 503 Service Unavailable\r\n"},
                                                    {500, "HTTP/1.1 500 Error\r\n"}};
    // Without a content type the header is left out altogether, while an empty body still gets its
    // length of 0.
    for (const auto& [status, line] : statuses)
        EXPECT_EQ(http::response(status, std::nullopt, "", false),
                  std::string(line) + "Cache-Control: no-store\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The empty line after the data ends the event; a browser's EventSource delivers nothing
    // before it.
    EXPECT_EQ(http::event(R"({"a":1})"), "data: {\"a\":1}\n\n");
}

TEST(StreamFeedHTTPTest, KeysAreTwelveUniformCharacters) {
    std::map<char, int> counts;
    std::set<std::string> keys;
    for (int i = 0; i < 3000; ++i) {
        const std::string key = http::makeKey();
        ASSERT_EQ(key.size(), 12u);
        keys.insert(key);
        for (char c : key) {
            ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << key;
            ++counts[c];
        }
    }
    // There are 36 to the power of 12 possible keys, so even one repeat among 3,000 would point to
    // a poor random source.
    EXPECT_EQ(keys.size(), 3000u);
    // The sum below runs over the characters that were seen. One that never came up would have no
    // entry and its deviation would be missed, so all 36 must be present first.
    ASSERT_EQ(counts.size(), 36u);
    // 36,000 draws: 1,000 expected per character. A chi-square of 35 degrees of freedom past 90
    // happens about once in a million runs with a fair source.
    double chi = 0;
    // A character drawn 1,100 times, for example, adds 100 * 100 / 1000 = 10.
    for (const auto& [c, n] : counts) chi += (n - 1000.0) * (n - 1000.0) / 1000.0;
    EXPECT_LT(chi, 90) << "the characters are not equally likely";
    EXPECT_TRUE(http::sameKey("abc", "abc"));
    EXPECT_FALSE(http::sameKey("abc", "abd"));
    EXPECT_FALSE(http::sameKey("abc", "abcd"));
}

TEST(StreamFeedLogLimitTest, TenRefusalsInAMinuteMakeTheFirstLineThenOneCount) {
    StreamFeedLogLimit limit = StreamFeedLogLimit::refused();
    auto noted = limit.note(100, 60);
    EXPECT_EQ(noted.line, "Stream feed refused a connection from outside the local network");
    EXPECT_FALSE(noted.flushAt);
    // The line at 100 opened the minute, so these nine are held, and the flush is due at 100 + 60
    // = 160.
    for (int i = 1; i < 10; ++i) {
        noted = limit.note(100 + i, 60);
        EXPECT_FALSE(noted.line);
        // Only the first event held asks for a flush, at the end of the minute.
        EXPECT_EQ(noted.flushAt, i == 1 ? std::optional<double>(160) : std::nullopt);
    }
    // A flush that comes too early keeps what is held and names the time to try again.
    auto early = limit.flush(159.5, 60);
    EXPECT_FALSE(early.line);
    EXPECT_EQ(early.flushAt, 160);
    auto flushed = limit.flush(160, 60);
    EXPECT_EQ(flushed.line, "Stream feed refused 9 more connections from outside the local network");
    EXPECT_EQ(limit.held, 0);
    EXPECT_FALSE(limit.flush(161, 60).line);

    // One more after the minute since the flush: its own count line.
    limit.note(170, 60);
    // The note at 170 is held, being within 60 of the flush at 160. The one at 221 is past that
    // minute, so it brings the line out at once and counts itself, which makes 2.
    EXPECT_EQ(limit.note(221, 60).line, "Stream feed refused 2 more connections from outside the local network");
}

TEST(StreamFeedLogLimitTest, TextsOfEachKindSingularAndPlural) {
    EXPECT_EQ(StreamFeedLogLimit::refused().more(1),
              "Stream feed refused 1 more connection from outside the local network");
    EXPECT_EQ(StreamFeedLogLimit::notReading().first, "Stream feed dropped a browser that stopped reading");
    EXPECT_EQ(StreamFeedLogLimit::notReading().more(1), "Stream feed dropped 1 more browser that stopped reading");
    EXPECT_EQ(StreamFeedLogLimit::notReading().more(3), "Stream feed dropped 3 more browsers that stopped reading");
    EXPECT_EQ(StreamFeedLogLimit::stalled().first, "Stream feed dropped a browser after a stalled write");
    EXPECT_EQ(StreamFeedLogLimit::stalled().more(2), "Stream feed dropped 2 more browsers after a stalled write");
    StreamFeedLogLimit limit = StreamFeedLogLimit::stalled();
    limit.note(0, 60);
    limit.note(1, 60);
    limit.note(2, 60);
    // The first note went out as its own line and the other two were held. Drain takes no time and
    // gives them whatever the minute says, then has nothing left.
    EXPECT_EQ(limit.drain(), "Stream feed dropped 2 more browsers after a stalled write");
    EXPECT_FALSE(limit.drain());
}

TEST(StreamFeedViewersLogTest, TellsTheCountAtMostEveryFiveSeconds) {
    StreamFeedViewersLog log;
    auto step = log.report(1, 10, 5);
    EXPECT_EQ(step.line, "Stream feed: 1 connected");
    step = log.report(2, 11, 5);
    EXPECT_FALSE(step.line);
    EXPECT_EQ(step.checkAt, 15);
    // The count is back at 0 before the check at 10 + 5 = 15, so the 2 is never told: the check
    // tells the latest count, not each one in between.
    step = log.report(0, 12, 5);
    EXPECT_FALSE(step.line);
    step = log.check(15, 5);
    EXPECT_EQ(step.line, "Stream feed: no one connected");
    EXPECT_FALSE(log.report(0, 16, 5).line);  // unchanged: nothing
    log.report(3, 17, 5);
    // The 3 came only 2 after the line at 15 and was held; drain tells it anyway and forgets the
    // last count and time.
    EXPECT_EQ(log.drain(), "Stream feed: 3 connected");
    EXPECT_EQ(log.logged, 0);
    EXPECT_FALSE(log.lastLogged);
}

}  // namespace
}  // namespace cantavo
