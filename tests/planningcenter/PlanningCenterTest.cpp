// Planning Center's API client against the HTTPS double: the headers and paths it sends, the
// statuses it takes, the waits after rate-limit answers, and the JSON:API documents it reads.
#include "planningcenter/PlanningCenter.h"

#include <gtest/gtest.h>

#include "core/Dates.h"
#include "core/JsonReader.h"
#include "core/Settings.h"
#include "PlanningCenterRig.h"

namespace cantavo {
namespace {

using testing::failureAs;
using testing::PlanningCenterRig;
using testing::ServiceDouble;
using Failure = PlanningCenter::Failure;

// Writes the date in the form HTTP headers use, such as "Sun, 09 Mar 2025 10:00:00 GMT". It has
// whole seconds only, so a wait reckoned from it can differ by a fraction from the one asked for.
// The names of days and months come from strftime and are English only in a locale such as "C".
std::string httpDate(Date date) {
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buffer;
}

// The second resource has no attributes and still becomes a service type, with an empty name. The
// route is registered without its query, so the target is checked separately for per_page.
TEST(PlanningCenter, ARequestSendsExactlyItsHeadersToThePathUnderTheBase) {
    PlanningCenterRig rig;
    ASSERT_EQ(rig.service.failure(), "");
    rig.service.answer("GET services/v2/service_types",
                       PlanningCenterRig::json(R"({"data":[{"type":"ServiceType","id":"1","attributes":{"name":"Sunday"}},
                                                  {"type":"ServiceType","id":"2"}],
                                                  "links":{"next":"https://elsewhere/next"}})"));
    const auto types = rig.run(rig.client().serviceTypes());
    EXPECT_EQ(types, (std::vector<PlanningCenter::ServiceType>{{"1", "Sunday"}, {"2", ""}}));

    const auto requests = rig.service.requests();
    ASSERT_EQ(requests.size(), 1u);  // the next page is not followed
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/services/v2/service_types?per_page=100");
    EXPECT_EQ(sent.header("Authorization"), "Bearer access-1");
    EXPECT_EQ(sent.header("User-Agent"), "Cantavo");
    EXPECT_EQ(sent.header("X-PCO-API-Version"), "2018-11-01");
    // nullopt means that the header was not sent, which is different from one sent with an empty
    // value.
    EXPECT_EQ(sent.header("Accept"), std::nullopt);
    EXPECT_EQ(sent.header("Content-Type"), std::nullopt);
}

// Each row queues its 429 answers and then one good one, and lists the waits the client should ask
// of the rig's sleep, which records them and returns at once. In the first row the client sends,
// waits 20, sends, waits 20, sends a third time and then fails with rateLimited(20).
TEST(PlanningCenter, RateLimitAnswersAreWaitedOutAtMostTwiceAndOnlyForAMinuteOrLess) {
    const Date now = std::chrono::system_clock::now();
    struct Case {
        std::optional<std::string> retryAfter;
        int limited;  // how many 429 answers come before a 200
        std::vector<double> waits;
        std::optional<double> rateLimited;  // the failure's wait; none when the call succeeds
    };
    // A wait of 60 is still taken, while 61 fails without waiting. Fractions round up (2.1 to 3),
    // blanks around the number are ignored, and a date in the past means a wait of 0. No header, a
    // negative or non-finite number, blank text or an unreadable date fall back to 20 seconds.
    const std::vector<Case> cases{
        {std::nullopt, 3, {20, 20}, 20.0},
        {"61", 1, {}, 61.0},
        {"60", 1, {60}, std::nullopt},
        {"2.1", 1, {3}, std::nullopt},
        {"0", 1, {0}, std::nullopt},
        {"-1", 1, {20}, std::nullopt},
        {"inf", 1, {20}, std::nullopt},
        {"nan", 1, {20}, std::nullopt},
        {" 7 ", 1, {7}, std::nullopt},
        {"\t7\t", 2, {7, 7}, std::nullopt},
        {"", 1, {20}, std::nullopt},
        {"   ", 1, {20}, std::nullopt},
        {httpDate(now - std::chrono::hours(1)), 1, {0}, std::nullopt},
        {"Someday, 99 Foo 2025 25:00:00 GMT", 1, {20}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retryAfter.value_or("(none)"));
        PlanningCenterRig rig;
        ServiceDouble::Headers headers;
        if (c.retryAfter) headers.emplace_back("Retry-After", *c.retryAfter);
        for (int i = 0; i < c.limited; ++i)
            rig.service.answer("GET services/v2/service_types", PlanningCenterRig::json("{}", 429, headers));
        // The good answer comes last in the queue. The rows that expect a failure give up before
        // they reach it.
        rig.service.answer("GET services/v2/service_types",
                           PlanningCenterRig::json(R"({"data":[{"type":"ServiceType","id":"7"}]})"));
        const auto failure = rig.failureOf(rig.client().serviceTypes());
        EXPECT_EQ(rig.waits, c.waits);
        // Every wait is followed by one more send, so there is always one send more than there are
        // waits, also when the call fails in the end.
        const auto sends = static_cast<int>(c.waits.size()) + 1;
        EXPECT_EQ(static_cast<int>(rig.service.requestCount()), sends);
        EXPECT_EQ(rig.headersAsked, sends);  // asked anew before every send
        if (c.rateLimited) {
            EXPECT_EQ(failureAs<Failure>(failure), Failure::rateLimited(*c.rateLimited));
        } else {
            EXPECT_EQ(failure, nullptr);
        }
        const auto requests = rig.service.requests();
        // The rig numbers its headers as it hands them out, so the second send must carry "Bearer
        // access-2". A client that kept its first header through the retries would fail here,
        // which matters when a token is renewed during a wait.
        for (std::size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].header("Authorization"), "Bearer access-" + std::to_string(i + 1));
    }
}

// The header's name is in lower case here and must still be found.
TEST(PlanningCenter, ARetryAfterDateOverAMinuteAheadFailsAtOnce) {
    PlanningCenterRig rig;
    const std::string ahead = httpDate(std::chrono::system_clock::now() + std::chrono::seconds(90));
    rig.service.answer("GET services/v2/service_types",
                       PlanningCenterRig::json("{}", 429, {{"retry-after", ahead}}));
    const auto failure = failureAs<Failure>(rig.failureOf(rig.client().serviceTypes()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Failure::Kind::rateLimited);
    // The client reckons the wait from its own clock, a little after the date was made, so the
    // exact number isn't known. The bounds allow for that time and for rounding, while keeping the
    // wait over the minute that makes the call fail at once.
    EXPECT_GT(failure->wait(), 60);
    EXPECT_LE(failure->wait(), 91);
    EXPECT_TRUE(rig.waits.empty());
    EXPECT_EQ(rig.service.requestCount(), 1u);
}

// The time is passed in, so these dates give exact results whatever the clock says. The 300 ms on
// it show the rounding up: 10:01:30 less 10:00:00.3 is 89.7 s and becomes 90. "-0.5" counts as
// negative and gives 20, though rounding it up first would give 0. A date without its "GMT" and a
// number with a unit are unreadable and also give 20.
TEST(PlanningCenter, RetryAfterValuesBecomeWholeSeconds) {
    const Date now = dates::parseHttpDate("Sun, 09 Mar 2025 10:00:00 GMT").value() + std::chrono::milliseconds(300);
    const std::vector<std::pair<std::optional<std::string>, double>> cases{
        {std::nullopt, 20},
        {"2.1", 3},
        {"1e1", 10},
        {"0.0001", 1},
        {"-0.5", 20},
        {"Sun, 09 Mar 2025 10:01:30 GMT", 90},  // 89.7 s ahead
        {"Sun, 09 Mar 2025 09:00:00 GMT", 0},
        {"Sun, 09 Mar 2025 10:01:30", 20},
        {"7 s", 20},
    };
    for (const auto& [value, seconds] : cases) {
        SCOPED_TRACE(value.value_or("(none)"));
        EXPECT_EQ(PlanningCenter::retryAfter(value, now), seconds);
    }
}

// In these rows a GET is read on no status but 200, and a POST on 200 or 201. An empty success
// such as 204 is a failure for both, as there is no document to read.
TEST(PlanningCenter, OnlyTheAcceptedStatusesAreRead) {
    struct Case {
        std::string method;
        int status;
        bool read;
    };
    const std::vector<Case> cases{
        {"POST", 201, true}, {"POST", 200, true}, {"GET", 201, false}, {"GET", 204, false}, {"POST", 204, false},
        {"GET", 202, false}, {"GET", 301, false}, {"GET", 401, false}, {"GET", 403, false}, {"GET", 404, false},
        {"GET", 503, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + std::to_string(c.status));
        PlanningCenterRig rig;
        const std::string body = R"({"data":{"type":"AttachmentActivity","id":"1"}})";
        const bool post = c.method == "POST";
        // The star stands for one segment of the path, here the attachment's id 5.
        rig.service.answer(post ? "POST services/v2/attachments/*/open" : "GET services/v2/service_types",
                           PlanningCenterRig::json(c.status == 204 ? "" : body, c.status));
        const std::string path = post ? "attachments/5/open" : "service_types?per_page=100";
        // Spawned by hand and not through the rig's run, so that one handle serves both outcomes:
        // its result is read several times when the call succeeds, and caught by type when it
        // fails.
        const auto handle = spawn(rig.executor, rig.client().request(path, c.method));
        rig.executor.runUntilIdle();
        if (c.read) {
            // A single object under "data" is read as a list of one.
            ASSERT_EQ(handle.result().data.size(), 1u);
            EXPECT_EQ(handle.result().data[0].type, "AttachmentActivity");
        } else {
            try {
                handle.result();
                // Reached only when result() did not throw. ADD_FAILURE records the failure
                // without throwing, so the handler below doesn't catch it.
                ADD_FAILURE() << "read";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure, Failure::http(c.status));
            }
        }
        EXPECT_EQ(rig.service.requestCount(), 1u);  // nothing is retried, a 401 neither
        EXPECT_EQ(rig.headersAsked, 1);
    }
}

TEST(PlanningCenter, AFailedHeaderSendsNothingAndAPathThatIsNoAddressNeither) {
    PlanningCenterRig rig;
    PlanningCenter pco = rig.client();
    // This lambda is no coroutine: it throws as it is called, before there is a task to await. The
    // error must still arrive as the failure of the client's own task, with its type kept.
    pco.authorization = []() -> Task<std::string> { throw Error("not connected"); };
    const auto failure = rig.failureOf(pco.serviceTypes());
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), Error);
    EXPECT_EQ(rig.service.requestCount(), 0u);

    // A space can't stand in an address, so the request fails before anything is sent, and the
    // failure carries the path as given.
    const auto unusable = failureAs<Failure>(rig.failureOf(rig.client().request("a b", "GET")));
    EXPECT_EQ(unusable, Failure::unexpected("a b"));
    // A header value with a line break would add headers of its own.
    PlanningCenter injecting = rig.client();
    injecting.authorization = []() -> Task<std::string> { co_return "Bearer a\r\nX-Other: 1"; };
    EXPECT_EQ(failureAs<Failure>(rig.failureOf(injecting.serviceTypes())), Failure::unexpected("not a header value"));
    // The count covers all three attempts above, since they share one rig.
    EXPECT_EQ(rig.service.requestCount(), 0u);
}

TEST(PlanningCenter, ATransportFailureComesThroughUnchanged) {
    PlanningCenterRig rig;
    PlanningCenter pco = rig.client();
    // Nothing is expected to listen on port 1 of this machine, so the connection fails before
    // there is any status. The error keeps its own type, net::NetError, and is not turned into a
    // Failure.
    pco.base = "https://127.0.0.1:1/services/v2/";
    const auto failure = rig.failureOf(pco.serviceTypes());
    EXPECT_THROW(std::rethrow_exception(failure), net::NetError);
}

TEST(PlanningCenter, AnAnswerOverSixteenMegabytesIsRefusedInTransfer) {
    PlanningCenterRig rig;
    std::string body = R"({"data":[],"meta":")";
    // Fills the body to one byte over the cap: the 2 taken off leaves room for the closing quote
    // and brace added next.
    body += std::string(PlanningCenter::kLargestAnswer + 1 - body.size() - 2, 'x');
    body += "\"}";
    ASSERT_EQ(body.size(), PlanningCenter::kLargestAnswer + 1);
    rig.service.answer("GET services/v2/service_types", PlanningCenterRig::json(body));
    // A NetError, and not UnreadableJson, shows that the transfer was stopped before the body was
    // parsed; the body is valid JSON, so only its size can be the reason.
    EXPECT_THROW(std::rethrow_exception(rig.failureOf(rig.client().serviceTypes())), net::NetError);
    // The last two characters are the quote and the brace, so the third from the end is one of the
    // x's; without it the JSON stays whole.
    body.erase(body.size() - 3, 1);  // exactly the cap
    rig.service.answer("GET services/v2/service_types", PlanningCenterRig::json(body));
    EXPECT_EQ(rig.failureOf(rig.client().serviceTypes()), nullptr);
}

// A resource needs a type and an id that are both strings. Of the six elements in the long list
// only ids 1 and 3 are kept: the others lack an id, have a number for one, lack a type, or are no
// object. One bad element doesn't cost the rest. "data" may be a single object, but "included"
// counts only as a list.
TEST(PlanningCenter, DocumentsKeepTheResourcesThatRead) {
    struct Case {
        std::string body;
        std::vector<std::string> data;      // type:id
        std::vector<std::string> included;  // type:id
    };
    const std::vector<Case> cases{
        {R"({"data":{"type":"Song","id":"1"}})", {"Song:1"}, {}},
        {R"({"data":null})", {}, {}},
        {R"({"meta":{},"links":{}})", {}, {}},
        {R"({"data":[{"type":"Item","id":"1"},{"type":"Item"},{"type":"Item","id":2},{"id":"4"},7,{"type":"Item","id":"3"}]})",
         {"Item:1", "Item:3"},
         {}},
        {R"({"data":[],"included":[{"type":"Song","id":"8"},{"type":"Arrangement","id":"9"},null]})",
         {},
         {"Song:8", "Arrangement:9"}},
        {R"({"data":[],"included":{"type":"Song","id":"8"}})", {}, {}},
        {R"({"data":"x","errors":[{"status":"500"}]})", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto document = PlanningCenter::document(c.body);
        std::vector<std::string> data, included;
        for (const auto& r : document.data) data.push_back(r.type + ":" + r.id);
        for (const auto& r : document.included) included.push_back(r.type + ":" + r.id);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(included, c.included);
    }
    // Attributes or relationships of the wrong kind become empty objects, so the resource is kept
    // and later lookups in it always start from an object.
    const auto odd = PlanningCenter::document(R"({"data":{"type":"A","id":"1","attributes":[1],"relationships":"x"}})");
    EXPECT_TRUE(odd.data.at(0).attributes.is_object() && odd.data.at(0).attributes.empty());
    EXPECT_TRUE(odd.data.at(0).relationships.is_object() && odd.data.at(0).relationships.empty());
}

TEST(PlanningCenter, BodiesThatAreNoDocumentFail) {
    try {
        // This is valid JSON with the wrong top level, so it fails as an unexpected answer; the
        // bodies below can't be read as JSON and fail with another type.
        PlanningCenter::document("[]");
        ADD_FAILURE();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::unexpected("not a JSON object"));
    }
    std::string deep;
    // Ten thousand objects inside each other, none of them closed. The reader has to end in an
    // error, not in an exhausted stack.
    for (int i = 0; i < 10000; ++i) deep += "{\"data\":";
    std::string large = R"({"data":[{"type":"A","id":")" + std::string(PlanningCenter::kLargestAnswer, 'x') + "\"}]}";
    large.resize(PlanningCenter::kLargestAnswer + 1);
    for (const std::string& body : {std::string(), std::string("{\"data\""), deep, large,
                                    std::string("{\"data\":{\"type\":\"A\",\"id\":\"\xff\xfe\"}}")}) {
        // Only the start of the body goes into the trace, as some of these are very long.
        SCOPED_TRACE(body.substr(0, 40));
        EXPECT_THROW(PlanningCenter::document(body), PlanningCenter::UnreadableJson);
    }
}

// An id is given only when "data" is one object with a string id. The names in the loop cover a
// null, a list, a numeric id, a plain string in place of the relationship, a relationship without
// "data", and one that isn't there; each gives nullopt without throwing.
TEST(PlanningCenter, ARelationshipNamesTheIdOfOneResource) {
    const auto resource = PlanningCenter::document(R"({"data":{"type":"Item","id":"1","relationships":{
        "song":{"data":{"type":"Song","id":"12"}},
        "arrangement":{"data":null},
        "tags":{"data":[{"type":"Tag","id":"1"}]},
        "numeric":{"data":{"type":"Song","id":12}},
        "flat":"12",
        "empty":{}}}})")
                              .data.at(0);
    EXPECT_EQ(resource.relationship("song"), "12");
    for (const char* name : {"arrangement", "tags", "numeric", "flat", "empty", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(resource.relationship(name), std::nullopt);
    }
}

TEST(PlanningCenter, UpcomingPlansAreOnePageWithTheirSortDates) {
    PlanningCenterRig rig;
    rig.service.answer("GET services/v2/service_types/*/plans", PlanningCenterRig::json(R"({"data":[
        {"type":"Plan","id":"100","attributes":{"dates":"March 9, 2025","sort_date":"2025-03-09T10:00:00Z","title":"Lent 1"}},
        {"type":"Plan","id":"101","attributes":{"dates":"March 16, 2025","sort_date":"2025-03-16T10:00:00.500Z"}},
        {"type":"Plan","id":"102","attributes":{"sort_date":"2025-03-23T19:00:00+09:00","title":7}},
        {"type":"Plan","id":"103","attributes":{"sort_date":1741514400}}]})"));
    const auto plans = rig.run(rig.client().upcomingPlans("12"));
    // All four plans are kept: a sort date that can't be read leaves only that field empty, and a
    // title that is no string becomes an empty one.
    ASSERT_EQ(plans.size(), 4u);
    EXPECT_EQ(plans[0], (PlanningCenter::Plan{"100", "March 9, 2025", dates::parseHttpDate("Sun, 09 Mar 2025 10:00:00 GMT"),
                                              "Lent 1"}));
    EXPECT_EQ(plans[1].sortDate, std::nullopt);  // fractional seconds
    EXPECT_EQ(plans[1].dates, "March 16, 2025");
    // The offset is taken into account: 19:00 at +09:00 is 10:00 GMT.
    EXPECT_EQ(plans[2].sortDate, dates::parseHttpDate("Sun, 23 Mar 2025 10:00:00 GMT"));
    EXPECT_EQ(plans[2].title, "");
    EXPECT_EQ(plans[3].sortDate, std::nullopt);
    ASSERT_EQ(rig.service.requestCount(), 1u);
    EXPECT_EQ(rig.service.requests()[0].target, "/services/v2/service_types/12/plans?filter=future&order=sort_date&per_page=25");
}

// An id is escaped so that it can't change which resource the request reaches: a slash would start
// a new segment, "?" the query and "#" the fragment. An id of ".." has its dots escaped too, since
// as a segment of its own it would mean the parent folder; in "..%2Fx" the dots are part of a
// longer segment and may stay.
TEST(PlanningCenter, IdsFromAnswersStayOneSegmentOfThePath) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"12", "/services/v2/service_types/12/plans"},
        {"../x", "/services/v2/service_types/..%2Fx/plans"},
        {"..", "/services/v2/service_types/%2E%2E/plans"},
        {"?a=b", "/services/v2/service_types/%3Fa%3Db/plans"},
        {"a#b", "/services/v2/service_types/a%23b/plans"},
    };
    for (const auto& [id, path] : cases) {
        SCOPED_TRACE(id);
        PlanningCenterRig rig;
        (void)rig.failureOf(rig.client().upcomingPlans(id));
        // No answer is registered for these paths, so the outcome of the call is discarded above;
        // the target the double recorded is all that counts.
        ASSERT_EQ(rig.service.requestCount(), 1u);
        const auto target = rig.service.requests()[0].target;
        EXPECT_EQ(target.substr(0, target.find('?')), path);
    }
}

// Paths are appended to the base as they are, so it must end in a slash: without it "services/v2"
// and "service_types" would run together. A value that is not https or lacks the slash is passed
// over for the default, with no error.
TEST(PlanningCenter, TheBaseComesFromItsPropertyWhenThatIsAnHttpsFolder) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", PlanningCenter::kDefaultBase},
        {"https://127.0.0.1:4443/services/v2/", "https://127.0.0.1:4443/services/v2/"},
        {"http://127.0.0.1:4443/services/v2/", PlanningCenter::kDefaultBase},
        {"https://127.0.0.1:4443/services/v2", PlanningCenter::kDefaultBase},
        {"file:///services/v2/", PlanningCenter::kDefaultBase},
    };
    for (const auto& [value, base] : cases) {
        SCOPED_TRACE(value);
        AppProperties properties;
        properties.set("CVPlanningCenterURL", value);
        EXPECT_EQ(PlanningCenter::configuredBase(properties), base);
    }
    // Properties that were never set, or are loaded from a path where there is no file, give the
    // default as well.
    EXPECT_EQ(PlanningCenter::configuredBase(AppProperties()), PlanningCenter::kDefaultBase);
    EXPECT_EQ(PlanningCenter::configuredBase(AppProperties::load("/nonexistent/cantavo.properties")),
              PlanningCenter::kDefaultBase);
}

}  // namespace
}  // namespace cantavo
