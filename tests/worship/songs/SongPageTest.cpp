// The song page calls as the service double sees them (methods, paths, bodies read back as JSON,
// the device token), what their replies give, and how refusals reach the caller.
#include "worship/songs/SongPage.h"

#include <gtest/gtest.h>

#include "SongPrinters.h"
#include "platform/net/HttpGet.h"
#include "service/ServiceRig.h"
#include "worship/songs/PastedSong.h"

namespace cantavo {
namespace {

using nlohmann::json;
using testing::bodyOf;
using testing::described;
using testing::ServiceDouble;
using testing::ServiceRig;

// The dereference relies on this text parsing as a UUID. The request bodies below are expected to
// carry the id in this same upper-case spelling.
const Uuid kId = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// Sets the four members that several calls need and leaves youtube, shared and synced at their
// defaults, so a test that cares about one of those sets it itself. The mixed Korean and English
// lyrics also show that text outside ASCII survives the trip through JSON.
LibrarySong librarySong() {
    LibrarySong song;
    song.id = kId;
    song.title = "Amazing Grace";
    song.lyrics = "Verse 1\n놀라운 은혜\nAmazing grace";
    song.order = "V1";
    return song;
}

// The transfer itself failed (a time-out, an answer over the cap), not the service.
bool isNetError(const std::exception_ptr& failure) {
    // A null pointer means the call raised nothing, and rethrowing a null exception_ptr is
    // undefined, so it has to be answered first.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const net::NetError&) {
        return true;
    } catch (...) {}
    // Reached through the catch-all, so a failure of another type, such as a refusal by the
    // service, counts as no transfer failure.
    return false;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own rig. The
// queued answers and the request log of one test cannot leak into the next.
class SongPageCalls : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a double that could not start
    // shows up once, with its own message, instead of as a row of failed calls.
    void SetUp() override { ASSERT_EQ(rig.service.failure(), ""); }

    // Gives the newest request in the log, so it has to be read after the call under test and
    // before the next one. With an empty log it records a failure and hands back a blank request,
    // because back() on an empty vector is undefined.
    ServiceDouble::Request lastRequest() {
        const auto seen = rig.service.requests();
        EXPECT_FALSE(seen.empty());
        return seen.empty() ? ServiceDouble::Request{} : seen.back();
    }

    // Holds what the POST calls have in common. The bearer value is the token that client() passes
    // in, so the two have to change together.
    void expectAuthorisedPost(const ServiceDouble::Request& request, const std::string& path) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path(), path);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), "Bearer device-7");
        EXPECT_EQ(request.header("X-Cantavo-Features"), "line-breaks");
    }

    ApiClient client() { return rig.client(std::string("device-7")); }

    ServiceRig rig;
};

TEST_F(SongPageCalls, TheSongListIsReadInOrderWithItsOptionalMembers) {
    // The first song has just the four required members. The second adds a date, a null link, one
    // file and a member named "more" that the reader does not know.
    rig.service.answer("POST v1/songs/list",
                       {200,
                        {},
                        R"({"songs":[)"
                        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","lyrics":"B","order":"C"},)"
                        R"({"id":"x","title":"T","lyrics":"L","order":"O","updated":"2026-12-01","youtube":null,)"
                        R"("files":[{"id":"f1","name":"lead.pdf","type":"application/pdf","size":1234}],"more":1}]})"});
    const auto songs = rig.run(SongPage::sharedSongs(client()));
    ASSERT_EQ(songs.size(), 2u);
    // Members absent from the reply come out empty rather than failing the read.
    EXPECT_EQ(songs[0], (SharedSong{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "A", "B", "C", {}, {}, {}}));
    // The null youtube reads the same as a missing one, and the unknown "more" is passed over, so
    // the service can add members without breaking the list.
    EXPECT_EQ(songs[1], (SharedSong{"x", "T", "L", "O", "2026-12-01", std::nullopt,
                                    std::vector<SheetFile>{{"f1", "lead.pdf", "application/pdf", 1234}}}));
    const auto request = lastRequest();
    expectAuthorisedPost(request, "v1/songs/list");
    // A call without arguments still posts a JSON object, not an empty body.
    EXPECT_EQ(bodyOf(request), json::object());
}

// One bad record fails the entire reply: the caller gets an error and no shortened list. A reader
// that skipped broken songs would pass the other tests and fail here.
TEST_F(SongPageCalls, RepliesMissingARequiredMemberFailWhole) {
    struct Case {
        const char* route;
        std::string body;
    };
    // The bodies go wrong at different depths. In the third, the first song is complete and the
    // second lacks its order; in the fourth, a file lacks its size. Others have a number for an
    // id, an array or a bare string for the object, or text that is no JSON. All of them come with
    // status 200, so the reading of the body alone has to find the fault.
    const std::vector<Case> cases{
        {"POST v1/songs/list", R"({})"},
        {"POST v1/songs/list", R"({"songs":null})"},
        {"POST v1/songs/list",
         R"({"songs":[{"id":"a","title":"A","lyrics":"B","order":"C"},{"id":"b","title":"A","lyrics":"B"}]})"},
        {"POST v1/songs/list",
         R"({"songs":[{"id":"a","title":"A","lyrics":"B","order":"C","files":[{"id":"f","name":"n","type":"t"}]}]})"},
        {"POST v1/songs/list", R"({"songs":[{"id":1,"title":"A","lyrics":"B","order":"C"}]})"},
        {"POST v1/songs/list", "[]"},
        {"POST v1/songs/list", "not json"},
        {"POST v1/songs/services", R"({"services":[{"id":"s","date":"2026-12-20","name":"Sunday"}]})"},
        {"POST v1/songs/services",
         R"({"services":[{"id":"s","date":"2026-12-20","name":"Sunday","songs":[{"id":"a","title":"A","lyrics":"B"}]}]})"},
        {"POST v1/songs/services", R"({"songs":[]})"},
        {"POST v1/songs/find", R"({"song":{"title":"A"}})"},
        {"POST v1/songs/find", R"({"song":"A"})"},
        {"POST v1/songs/find", R"("")"},
    };
    for (const Case& c : cases) {
        rig.service.answer(c.route, {200, {}, c.body});
        std::exception_ptr failure;
        // The three calls give different result types, so the route picks the one to run, and
        // failureOf reduces each to an exception_ptr that one check can handle.
        if (std::string(c.route) == "POST v1/songs/list") failure = rig.failureOf(SongPage::sharedSongs(client()));
        else if (std::string(c.route) == "POST v1/songs/services")
            failure = rig.failureOf(SongPage::churchServices(client()));
        else failure = rig.failureOf(SongPage::findSharedSong(client(), {{"title", "A"}}));
        // Looks for a part of the message, which leaves the rest of its wording free to change.
        EXPECT_NE(described<ApiClient::UnreadableReply>(failure).find("could not be read"), std::string::npos)
            << c.route << " " << c.body;
    }
}

TEST_F(SongPageCalls, AServiceBecomesAPlanOfItsParsedSongs) {
    // The first service has two songs, one with a link and a full order, one with neither. The
    // second service has an empty song list, which is allowed, while a missing list is refused in
    // the test above.
    rig.service.answer(
        "POST v1/songs/services",
        {200,
         {},
         R"({"services":[{"id":"s1","date":"2026-12-20","name":"Sunday Worship","songs":[)"
         R"({"id":"a","title":"Amazing Grace","lyrics":"Verse 1\nAmazing grace\n\nChorus\nMy chains","order":"V1 C V1","youtube":"y"},)"
         R"({"id":"b","title":"주님","lyrics":"주님의 사랑","order":""}]},)"
         R"({"id":"s2","date":"2026-12-27","name":"Christmas","songs":[]}]})"});
    const auto services = rig.run(SongPage::churchServices(client()));
    ASSERT_EQ(services.size(), 2u);
    expectAuthorisedPost(lastRequest(), "v1/songs/services");
    EXPECT_EQ(bodyOf(lastRequest()), json::object());
    EXPECT_EQ(services[0].id, "s1");
    EXPECT_EQ(services[0].songs.size(), 2u);
    EXPECT_EQ(services[0].songs[0].youtube, "y");

    const WorshipPlan plan = services[0].plan();
    // The plan's date is the service's date and name joined by a middle dot with a space on each
    // side. The escape here and the plain character in the last check are the same code point.
    EXPECT_EQ(plan.date, "2026-12-20 \u00B7 Sunday Worship");
    // The expected songs come from the parser for pasted songs, given the same title, lyrics and
    // order. This ties the plan to that parser's result instead of spelling out the sections here.
    EXPECT_EQ(plan.songs,
              (std::vector<WorshipSong>{
                  PastedSong::song("Amazing Grace", "Verse 1\nAmazing grace\n\nChorus\nMy chains", "V1 C V1"),
                  PastedSong::song("주님", "주님의 사랑", ""),
              }));
    EXPECT_EQ(plan.source, std::nullopt);
    // A service without songs still gives a plan with its heading.
    EXPECT_EQ(services[1].plan(), (WorshipPlan{"2026-12-27 · Christmas", {}, std::nullopt}));
}

TEST_F(SongPageCalls, SharingSendsAllFiveMembersAndOnlyItMeetsTheRateLimit) {
    LibrarySong song = librarySong();
    // The id is parsed from lower case, yet the body below has it in upper case: the spelling sent
    // comes from the UUID value, not from the text it was read from.
    song.id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // These two members are set so that the exact comparison of the body would catch them if they
    // were sent along.
    song.shared = true;
    song.synced = "fp";
    rig.run(SongPage::share(client(), song));
    expectAuthorisedPost(lastRequest(), "v1/songs/share");
    // Compares the whole object, so an extra member fails as surely as a missing one. A song
    // without a link sends an empty string rather than leaving youtube out.
    EXPECT_EQ(bodyOf(lastRequest()), (json{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                                           {"title", "Amazing Grace"},
                                           {"lyrics", "Verse 1\n놀라운 은혜\nAmazing grace"},
                                           {"order", "V1"},
                                           {"youtube", ""}}));
    song.youtube = "https://youtu.be/abc";
    rig.run(SongPage::share(client(), song));
    EXPECT_EQ(bodyOf(lastRequest())["youtube"], "https://youtu.be/abc");

    // From here on the share route refuses, so the two successful calls have to come before this
    // line.
    rig.service.answer("POST v1/songs/share", {429, {{"Retry-After", "120"}}, R"({"error":"Too many songs at once"})"});
    const auto limited = rig.failureOf(SongPage::share(client(), song));
    // The message is made of the status and the error text from the reply body.
    EXPECT_EQ(described<ApiClient::Limited>(limited), "The Cantavo server answered 429: Too many songs at once");
    // The description gives just the text, so the exception is thrown again to reach the waiting
    // time. The catch-all needs no check of its own, since the line above has already tested the
    // type.
    try {
        std::rethrow_exception(limited);
    } catch (const ApiClient::Limited& error) {
        // The header's text "120" arrives as the number 120.
        EXPECT_EQ(error.retryAfter(), 120.0);
    } catch (...) {}

    // Every other call reports the 429 as it reports any refusal.
    const std::string busy = R"({"error":"busy"})";
    // The file route ends in a slash and answers for the path with an id behind it, as the sheet
    // music call for "abc" shows.
    for (const char* route : {"POST v1/songs/list", "POST v1/songs/services", "POST v1/songs/find",
                              "GET v1/songs/file/", "POST v1/songs/unshare"}) {
        rig.service.answer(route, {429, {{"Retry-After", "120"}}, busy});
    }
    // The calls run while this list is being filled, so the refusals have to be in place before
    // it.
    const std::vector<std::exception_ptr> failures{
        rig.failureOf(SongPage::sharedSongs(client())),
        rig.failureOf(SongPage::churchServices(client())),
        rig.failureOf(SongPage::findSharedSong(client(), {{"title", "A"}})),
        rig.failureOf(SongPage::sheetMusic(client(), SheetFile{"abc", "a.pdf", "application/pdf", 3})),
        rig.failureOf(SongPage::unshare(client(), song, false)),
    };
    // Each failure has to read like a plain refusal with status 429, with the error text of the
    // body and no word of the waiting time.
    for (const auto& failure : failures) {
        EXPECT_EQ(described<ApiClient::Failure>(failure), ApiClient::Failure::http(429, "busy").description());
    }
}

TEST_F(SongPageCalls, TakingOffSendsDuplicateOnlyWhenTrue) {
    // A false flag is left out of the body altogether, not sent as false. The body is checked
    // directly first, then as the calls send it.
    EXPECT_EQ(SongPage::unshareBody(kId, false), (json{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}}));
    EXPECT_EQ(SongPage::unshareBody(kId, true),
              (json{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}, {"duplicate", true}}));
    rig.run(SongPage::unshare(client(), librarySong(), false));
    expectAuthorisedPost(lastRequest(), "v1/songs/unshare");
    EXPECT_EQ(bodyOf(lastRequest()), (json{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}}));
    rig.run(SongPage::unshare(client(), librarySong(), true));
    EXPECT_EQ(bodyOf(lastRequest()), (json{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}, {"duplicate", true}}));
}

TEST_F(SongPageCalls, FindingSendsTheQueryAndMayFindNothing) {
    struct Case {
        std::string reply;
        std::optional<FoundSong> found;
    };
    // A missing song and a null song both mean that nothing was found, which is a success. A song
    // without an order keeps that member absent rather than empty, and unknown members are passed
    // over.
    const std::vector<Case> cases{
        {"{}", std::nullopt},
        {R"({"song":null})", std::nullopt},
        {R"({"song":{"title":"Amazing Grace","lyrics":"Amazing grace"}})",
         FoundSong{"Amazing Grace", "Amazing grace", std::nullopt}},
        {R"({"song":{"title":"A","lyrics":"B","order":"V1 C","extra":true}})", FoundSong{"A", "B", "V1 C"}},
    };
    for (const Case& c : cases) {
        rig.service.answer("POST v1/songs/find", {200, {}, c.reply});
        EXPECT_EQ(rig.run(SongPage::findSharedSong(client(), {{"lyrics", "Amazing grace"}})), c.found) << c.reply;
        expectAuthorisedPost(lastRequest(), "v1/songs/find");
        // The query given by the caller is the whole body, with nothing added to it.
        EXPECT_EQ(bodyOf(lastRequest()), (json{{"lyrics", "Amazing grace"}}));
    }
}

TEST_F(SongPageCalls, FindingGivesUpAfterFiveSeconds) {
    // The answer is held back for six seconds, one more than the call is willing to wait.
    rig.service.answer("POST v1/songs/find", {200, {}, "{}", std::chrono::seconds(6)});
    const auto started = std::chrono::steady_clock::now();
    const auto failure = rig.failureOf(SongPage::findSharedSong(client(), {{"title", "A"}}));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(isNetError(failure)) << described<net::NetError>(failure);
    // The lower bound shows that the call did wait, with a tenth of a second to spare for timers.
    // The upper bound stays under the six seconds of the delay, so a call that sat out the whole
    // answer fails. The steady clock keeps changes of the system time out of the measurement.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::milliseconds(5900));
}

TEST_F(SongPageCalls, SheetMusicIsAGetWithoutBodyAndAnswersTheBytes) {
    // The explicit length is needed because a string built from the pointer alone would stop at
    // the NUL after nine bytes. The 19 bytes take in the literal's closing NUL too. With a NUL and
    // the byte 0xff inside, treating the file as text anywhere on the way would show.
    const std::string pdf = std::string("%PDF-1.7\n\0\xff binary", 19);
    rig.service.answer("GET v1/songs/file/", {200, {{"Content-Type", "application/pdf"}}, pdf});
    EXPECT_EQ(rig.run(SongPage::sheetMusic(client(), SheetFile{"abc", "lead.pdf", "application/pdf", 19})), pdf);
    const auto request = lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/songs/file/abc");
    EXPECT_EQ(request.body, "");
    // With no body there is no content type to declare, but the token is still sent.
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    EXPECT_EQ(request.header("Authorization"), "Bearer device-7");

    // An empty success is empty bytes; ids stay one path segment.
    EXPECT_EQ(rig.run(SongPage::sheetMusic(client(), SheetFile{"..", "x", "t", 0})), "");
    // Left plain, two dots would mean the parent folder in a URL path and the request would reach
    // another route, so they are escaped too.
    EXPECT_EQ(lastRequest().target, "/v1/songs/file/%2E%2E");
    rig.run(SongPage::sheetMusic(client(), SheetFile{"a/b c", "x", "t", 0}));
    // The slash becomes %2F and the space %20, so an id containing a slash cannot add a path
    // segment.
    EXPECT_EQ(lastRequest().target, "/v1/songs/file/a%2Fb%20c");
}

TEST_F(SongPageCalls, SheetMusicMayBeLargerThanAJsonReply) {
    // The client holds JSON replies to its 16 MB cap; a file of 20 MB still arrives whole.
    const std::string big(20 * 1024 * 1024, 'x');
    // The file record below gives its size as 0, and the full 20,971,520 bytes still have to
    // arrive: the stated size does not cut the transfer.
    rig.service.answer("GET v1/songs/file/", {200, {}, big});
    EXPECT_EQ(rig.run(SongPage::sheetMusic(client(), SheetFile{"big", "big.pdf", "application/pdf", 0})).size(),
              big.size());
    // The padding sits in an unknown member of otherwise valid JSON, so the size is the one reason
    // to refuse it. The failure is therefore a transfer error and not an unreadable reply.
    rig.service.answer("POST v1/songs/list", {200, {}, R"({"songs":[],"pad":")" + big + R"("})"});
    const auto refused = rig.failureOf(SongPage::sharedSongs(client()));
    EXPECT_TRUE(isNetError(refused)) << described<net::NetError>(refused);
}

TEST_F(SongPageCalls, NoCallIsSentSignedOutOrUnconfigured) {
    // Each entry takes the client as an argument, so the same six calls can run once signed out
    // and once unconfigured.
    const std::vector<std::function<std::exception_ptr(ApiClient)>> calls{
        [&](ApiClient c) { return rig.failureOf(SongPage::sharedSongs(c)); },
        [&](ApiClient c) { return rig.failureOf(SongPage::churchServices(c)); },
        [&](ApiClient c) { return rig.failureOf(SongPage::share(c, librarySong())); },
        [&](ApiClient c) {
            return rig.failureOf(SongPage::findSharedSong(c, {{"title", "A"}}));
        },
        [&](ApiClient c) {
            return rig.failureOf(SongPage::sheetMusic(c, SheetFile{"abc", "a", "t", 1}));
        },
        [&](ApiClient c) { return rig.failureOf(SongPage::unshare(c, librarySong(), false)); },
    };
    for (const auto& call : calls) {
        // Without a token the rig's client counts as signed out.
        EXPECT_EQ(described<ApiClient::Failure>(call(rig.client())), ApiClient::Failure::signedOut().description());
        EXPECT_EQ(described<ApiClient::Failure>(call(rig.unconfigured())),
                  ApiClient::Failure::notConfigured().description());
    }
    // Counted after all twelve attempts: each was refused before anything went out, so no song
    // data left the device.
    EXPECT_EQ(rig.service.requestCount(), 0u);
}

}  // namespace
}  // namespace cantavo
