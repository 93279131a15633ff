// The model hub's file listing as the client reads it, with pages given by the test.
#include "platform/speech/ModelHub.h"

#include <atomic>

#include <gtest/gtest.h>

namespace cantavo {
namespace {

// Checks how ModelHub turns a hub's paged file listing into one list, without any network.
// listFiles takes a function that fetches a page, and the tests pass lambdas that return a JSON
// body together with the link header naming the next page. nextPage is tested by itself on header
// texts, then the listing is run over good and bad sizes, chains of pages, a cancel and a deeply
// nested body. Listings that cannot be used end in HubError, a cancel in CancellationError.
const std::string kRepo = "org/model";

DownloadSettings hubAt(std::string address) {
    DownloadSettings settings;
    settings.hubAddress = std::move(address);
    return settings;
}

// The relation is matched as a whole word and without regard to case, so "last next" counts and
// "nextpage" does not. Commas and semicolons inside quotes do not split the header. In the row of
// 50 × 1024 "<" before "x>", the target begins after the first one, which leaves 50 × 1024 - 1 of
// them plus the "x".
TEST(ModelHub, NextPageIsTheLinkWhoseRelationIsNext) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"(<https://hub.test/api/p2>; rel="next")", "https://hub.test/api/p2"},
        {R"(<https://hub.test/api/p2>;rel=next)", "https://hub.test/api/p2"},
        {R"(<https://hub.test/p1>; rel="prev", <https://hub.test/p3>; rel="next")", "https://hub.test/p3"},
        {R"(<https://hub.test/p3>; title="a, b; c"; rel="last next")", "https://hub.test/p3"},
        {R"(<https://hub.test/p3> ; REL = "Next")", "https://hub.test/p3"},
        {R"(<https://hub.test/p1>; rel="prev")", ""},
        {R"(<https://hub.test/p1>; rel="nextpage")", ""},
        {R"(<>; rel="next")", ""},
        {R"(<https://hub.test/p1; rel="next")", ""},
        {"", ""},
        // A header of nothing but "<" (100 KiB, curl's cap for a header) is read in one pass.
        {std::string(100 * 1024, '<'), ""},
        {std::string(50 * 1024, '<') + "x>; rel=next", std::string(50 * 1024 - 1, '<') + "x"},
        {std::string(100 * 1024, ';'), ""},
    };
    // clang-format on
    for (const auto& [header, next] : rows) EXPECT_EQ(ModelHub::nextPage(header), next) << header.substr(0, 80);
}

TEST(ModelHub, SizesOutOfRangeMakeTheListUnusable) {
    const auto settings = hubAt("https://hub.test");
    // The size is pasted into the JSON as it stands, so a row can also be a quoted string or null.
    auto listed = [&](const std::string& size) {
        return ModelHub::listFiles(kRepo, "main", settings, nullptr, [&](const std::string&) {
            return HubPage{R"([{"type":"file","path":"a","size":)" + size + "}]", ""};
        });
    };
    EXPECT_EQ(listed("0")[0].size, 0u);
    // The largest unsigned 64-bit value has to survive exactly. Read through a double it would
    // round up to 2^64, which is the first value refused below.
    EXPECT_EQ(listed("18446744073709551615")[0].size, 18446744073709551615u);
    // An exponent is fine as long as the value is a whole number in range; 2.5 in the next list is
    // not.
    EXPECT_EQ(listed("1e3")[0].size, 1000u);
    for (const std::string size : {"-1", "1e20", "18446744073709551616", "2.5", "\"12\"", "null"}) {
        EXPECT_THROW(listed(size), HubError) << size;
    }
    try {
        listed("1e20");
    } catch (const HubError& e) {
        EXPECT_EQ(e.description(), "The model hub listed an impossible size for a in org/model.");
    }
}

// Pages go on while the hub names a next one on the same server, at most 100, and a cancel is
// seen before each.
TEST(ModelHub, PagesAreFollowedOnTheSameServerAndCancellingStopsThem) {
    const auto settings = hubAt("https://hub.test");
    std::vector<std::string> asked;
    std::atomic<bool> cancel{false};
    auto files = ModelHub::listFiles(kRepo, "rev 1", settings, &cancel, [&](const std::string& url) {
        asked.push_back(url);
        const std::string n = std::to_string(asked.size());
        // The first two pages link onwards and the third names another server, so the walk ends
        // after three requests without an error.
        std::string link = asked.size() < 3
                               ? "<https://hub.test/api/models/org/model/tree/x?cursor=" + n + ">; rel=next"
                               : "<https://elsewhere.test/p>; rel=next";
        // Every page lists one file and one directory. Only the files are kept, so three pages
        // give three entries.
        return HubPage{R"([{"type":"file","path":"f)" + n + R"(","size":1},{"type":"directory","path":"d"}])", link};
    });
    EXPECT_EQ(asked.size(), 3u);
    // The space in the revision is escaped in the first address. Later addresses are taken from
    // the link as given, which is why the next one has "x" in place of the revision.
    EXPECT_EQ(asked[0], "https://hub.test/api/models/org/model/tree/rev%201?recursive=true");
    EXPECT_EQ(asked[1], "https://hub.test/api/models/org/model/tree/x?cursor=1");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[2].path, "f3");

    asked.clear();
    std::size_t pages = 0;
    // Links to itself forever, so the page limit alone ends the walk; what was collected up to
    // then is returned and no exception is thrown.
    auto endless = [&](const std::string&) {
        ++pages;
        return HubPage{"[]", "<https://hub.test/again>; rel=next"};
    };
    EXPECT_TRUE(ModelHub::listFiles(kRepo, "main", settings, &cancel, endless).empty());
    EXPECT_EQ(pages, 100u);

    pages = 0;
    auto cancelling = [&](const std::string& url) {
        // The flag is raised while the first page is being fetched. That page still completes, and
        // the check before the second one throws, hence a count of 1.
        cancel = true;
        return endless(url);
    };
    EXPECT_THROW(ModelHub::listFiles(kRepo, "main", settings, &cancel, cancelling), CancellationError);
    EXPECT_EQ(pages, 1u);
}

TEST(ModelHub, ListingsNestedTooDeepAreUnreadable) {
    const auto settings = hubAt("https://hub.test");
    // Well-formed brackets, 10,000 deep. A parser that recursed without a limit could exhaust the
    // stack here; the listing has to be refused with the same HubError as any other unreadable
    // one.
    auto page = std::string(10000, '[') + std::string(10000, ']');
    EXPECT_THROW(ModelHub::listFiles(kRepo, "main", settings, nullptr,
                                     [&](const std::string&) {
                                         return HubPage{page, ""};
                                     }),
                 HubError);
}

}  // namespace
}  // namespace cantavo
