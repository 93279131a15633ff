// Reading Planning Center plans: the window of days, each plan's day in any time zone, the worship
// sets and the sermon test, and every planned song's lyrics from its arrangement's sections or an
// attached file, against the HTTPS double.
#include "planningcenter/PlanningCenterImport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <regex>

#include <nlohmann/json.hpp>

#include "core/Dates.h"
#include "support/InZone.h"
#include "support/TempFolder.h"
#include "PlanningCenterRig.h"

namespace cantavo {
namespace {

using testing::failureAs;
using testing::InZone;
using testing::PlanningCenterRig;
using testing::ServiceDouble;
using Import = PlanningCenterImport;
using Item = PlanningCenter::Item;
using json = nlohmann::json;

// TMPDIR at a folder of the test's own, so that what is left in it shows.
class OwnTemporaryFolder {
public:
    // folder_ is constructed before this body runs, so it is made while TMPDIR still has its
    // former value. Code that asks for the temporary directory afterwards gets folder_.
    OwnTemporaryFolder() {
        if (const char* before = std::getenv("TMPDIR")) before_ = before;
        setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    // Runs before folder_ is destroyed, so TMPDIR no longer names the folder by the time it goes.
    // A variable that was unset is unset again rather than left as an empty string.
    ~OwnTemporaryFolder() {
        if (before_) setenv("TMPDIR", before_->c_str(), 1);
        else unsetenv("TMPDIR");
    }
    // Looks at the direct entries alone, which is enough: a reading's folder sits directly under
    // TMPDIR, so a forgotten one shows here by its name.
    std::vector<std::string> left() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    testing::TempFolder folder_;
    // Empty when TMPDIR was not set at all, which the destructor tells apart from a value that was
    // set but empty.
    std::optional<std::string> before_;
};

// A file reader that takes the downloaded bytes as the lyrics ("" reads as no song).
struct Reader {
    // Guards read and notPrivate, because the reader runs off the test's own thread: the
    // cancelling test below blocks inside a reader while it keeps driving the executor.
    std::mutex mutex;
    std::vector<std::filesystem::path> read;
    std::vector<std::filesystem::path> notPrivate;  // files whose folder others could enter
    // The returned function holds a pointer to this Reader, so the Reader must outlive every
    // import that uses it. The bytes choose the outcome: "no song" gives nullopt, "unreadable"
    // throws, and other bytes come back unchanged as the lyrics.
    Import::ReadFile function() {
        return [this](const std::filesystem::path& file) -> std::optional<Import::FileSong> {
            const std::string bytes = testing::readFile(file);
            struct stat folder {};
            // The mask 0777 drops the file type bits, and the rest must be exactly 0700: a folder
            // with mode 0750 counts as not private. A failing stat counts the same way.
            const bool privateFolder = ::stat(file.parent_path().c_str(), &folder) == 0 && (folder.st_mode & 0777) == 0700;
            std::lock_guard lock(mutex);
            // Recorded before the outcome is chosen, so files that give no song or throw still
            // appear in names().
            read.push_back(file);
            if (!privateFolder) notPrivate.push_back(file);
            if (bytes == "no song") return std::nullopt;
            if (bytes == "unreadable") throw Error("not a lyric file");
            return Import::FileSong{"Title", bytes};
        };
    }
    // Gives the names in the order the files were read, without their folders, since each folder's
    // name differs from run to run.
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& f : read) out.push_back(f.filename().string());
        return out;
    }
};

// Each rig takes over TMPDIR while it lives. Two rigs in one scope nest correctly, because the
// second is destroyed first and hands TMPDIR back to the first one's folder.
struct ImportRig : PlanningCenterRig {
    OwnTemporaryFolder temporary;
    Reader reader;
    int stopsAsked = 0;
    int stopAfter = -1;  // the number of stop checks answered false before the first true; -1: never

    // Takes the rig as a parameter, which is copied into the coroutine's frame; a capturing lambda
    // written as the coroutine would leave its captures in the closure. The count rises before the
    // comparison: with stopAfter 1 the first check compares 1 > 1 and answers false, the second 2
    // > 1 and answers true, as do all later ones.
    static Task<bool> stopping(ImportRig* rig) {
        ++rig->stopsAsked;
        co_return rig->stopAfter >= 0 && rig->stopsAsked > rig->stopAfter;
    }

    // Each call builds a new Import, but all of them share the rig's reader and its count of stop
    // checks. With 14 days from March 1 the window ends on March 15. A test that needs a certain
    // time zone sets it before calling this, because today is a local time.
    Import import() {
        Import i;
        i.pco = client();
        i.serviceType = "st1";
        i.serviceTypeName = "Sunday Service";
        i.today = dates::localDate(2025, 3, 1, 9);
        i.days = 14;
        i.readFile = reader.function();
        i.stop = [this] { return stopping(this); };
        return i;
    }
    std::string url(const std::string& name) const { return service.base() + "files/" + name; }
    // Gives method and target in the order the requests arrived. The target keeps its leading
    // slash and its query, unlike the patterns that answers are registered under.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : service.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
    // Files by attachment id: open answers their address, the download their bytes.
    void files(std::map<std::string, std::pair<std::string, std::string>> byId) {
        // Both handlers are called long after this function has returned, so they share ownership
        // of the map instead of referring to the parameter.
        auto shared = std::make_shared<decltype(byId)>(std::move(byId));
        service.answerWith("POST services/v2/attachments/*/open", [this, shared](const ServiceDouble::Request& r) {
            // Cuts the id out from between the fixed prefix and the suffix:
            // "services/v2/attachments/a1/open" has 31 characters, less 24 for the prefix and 5
            // for "/open", which leaves the 2 of "a1".
            const std::string id = r.path().substr(std::string("services/v2/attachments/").size(),
                                                   r.path().size() - std::string("services/v2/attachments/").size() -
                                                       std::string("/open").size());
            auto it = shared->find(id);
            // An id that is not in the map and an id with an empty file name get the same reply,
            // one without an attachment_url, so a test can set up a file that opens but has no
            // address.
            if (it == shared->end() || it->second.first.empty()) return PlanningCenterRig::json(R"({"data":{"type":"AttachmentActivity","id":"1"}})");
            return PlanningCenterRig::json(nlohmann::json{{"data", {{"type", "AttachmentActivity"}, {"id", "1"},
                                       {"attributes", {{"attachment_url", url(it->second.first)}}}}}}
                            .dump());
        });
        service.answerWith("GET files/", [shared](const ServiceDouble::Request& r) {
            // Two names are reserved and answered before the map is searched: "forbidden" gives
            // 403 and "missing.pdf" gives 404, whatever bytes the test listed for them.
            const std::string name = r.path().substr(std::string("files/").size());
            if (name == "forbidden") return ServiceDouble::Reply{403, {}, "no"};
            if (name == "missing.pdf") return ServiceDouble::Reply{404, {}, ""};
            // The search is by file name, in order of attachment id. If two ids shared a name,
            // both would download the bytes of the first, so names should differ within one test.
            for (const auto& [id, file] : *shared) {
                if (file.first == name) return ServiceDouble::Reply{200, {}, file.second};
            }
            return ServiceDouble::Reply{404, {}, ""};
        });
    }
};

// A null size leaves file_size out of the resource altogether, which stands for an attachment
// whose size is not known; callers write nullptr for it.
std::string attachments(const std::vector<std::tuple<std::string, std::string, json>>& files) {
    json data = json::array();
    for (const auto& [id, name, size] : files) {
        json attributes{{"filename", name}};
        if (!size.is_null()) attributes["file_size"] = size;
        data.push_back({{"type", "Attachment"}, {"id", id}, {"attributes", attributes}});
    }
    return json{{"data", data}}.dump();
}

// Leaves sequence and customSequence at their defaults; tests that need them set them afterwards.
// A nullopt song or arrangement makes an item without that link.
Item songItem(std::string id, std::optional<std::string> song, std::optional<std::string> arrangement,
              std::string title = "Way Maker") {
    Item item;
    item.id = std::move(id);
    item.type = "song";
    item.title = std::move(title);
    item.song = std::move(song);
    item.arrangement = std::move(arrangement);
    return item;
}

// Sets no song or arrangement, since the splitting into sets is tested by type, title and sequence
// alone.
Item item(std::string id, std::string type, std::string title, std::int64_t sequence) {
    Item i;
    i.id = std::move(id);
    i.type = std::move(type);
    i.title = std::move(title);
    i.sequence = sequence;
    return i;
}

TEST(PlanningCenterImport, TheWindowHoldsTodayAndTheNextDaysInAnyZone) {
    for (const char* zone : {"Asia/Seoul", "America/Los_Angeles", "UTC"}) {
        SCOPED_TRACE(zone);
        InZone in(zone);
        // Both ends are included. The moments just after and just before midnight matter because
        // the UTC day can differ: 00:00:01 on March 1 in Seoul is still February 28 in UTC, and
        // 23:59 in Los Angeles is already March 2. The window must follow the local day.
        EXPECT_EQ(Import::window(dates::localDate(2025, 3, 1, 0, 0, 1), 14), std::make_pair(std::string("2025-03-01"), std::string("2025-03-15")));
        EXPECT_EQ(Import::window(dates::localDate(2025, 3, 1, 23, 59), 14), std::make_pair(std::string("2025-03-01"), std::string("2025-03-15")));
        // The count crosses the end of a 28-day February: 8 days reach February 28 and the other 6
        // reach March 6.
        EXPECT_EQ(Import::window(dates::localDate(2025, 2, 20, 12), 14), std::make_pair(std::string("2025-02-20"), std::string("2025-03-06")));
        EXPECT_EQ(Import::window(dates::localDate(2025, 3, 1, 12), 0), std::make_pair(std::string("2025-03-01"), std::string("2025-03-01")));
    }
    InZone la("America/Los_Angeles");  // across the change to summer time on 2025-03-09
    EXPECT_EQ(Import::window(dates::localDate(2025, 3, 8, 0, 30), 1).second, "2025-03-09");
}

TEST(PlanningCenterImport, APlanTakesTheDayItsTextNamesElseThatOfItsSortDate) {
    // This moment falls on different days by zone: 05:00 on March 10 in Seoul and 13:00 on March 9
    // in Los Angeles. So a case shows by its day whether the text or the sort date was used.
    const auto evening = dates::parseInternetDateTime("2025-03-09T20:00:00Z");
    struct Case {
        std::string dates;
        std::optional<Date> sortDate;
        const char* zone;
        std::optional<std::string> day;
    };
    // The text counts only when, apart from space around it, it is one whole valid date. A range
    // such as "March 9 - 10, 2025" or a trailing "x" falls back to the sort date in the given
    // zone, and without a sort date the plan has no day.
    const std::vector<Case> cases{
        {"March 9, 2025", evening, "Asia/Seoul", "2025-03-09"},
        {"March 9, 2025", std::nullopt, "America/Los_Angeles", "2025-03-09"},
        {" March 9, 2025\t", std::nullopt, "Asia/Seoul", "2025-03-09"},
        {"March 9 - 10, 2025", evening, "Asia/Seoul", "2025-03-10"},
        {"March 9 - 10, 2025", evening, "America/Los_Angeles", "2025-03-09"},
        {"March 9, 2025x", evening, "Asia/Seoul", "2025-03-10"},
        {"February 30, 2025", std::nullopt, "UTC", std::nullopt},
        {"", std::nullopt, "UTC", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dates + " in " + c.zone);
        InZone in(c.zone);
        const PlanningCenter::Plan plan{"1", c.dates, c.sortDate, ""};
        EXPECT_EQ(Import::day(plan, c.zone), c.day);
        // The same zone is passed once by its name and once as the process's current zone, and
        // both must lead to the same day.
        EXPECT_EQ(Import::day(plan, dates::currentZone()), c.day);
    }
}

// Sets no sort date, so the day of such a plan can come only from its dates text.
json planResource(const std::string& id, const std::string& dates, const std::string& title = "") {
    return {{"type", "Plan"}, {"id", id}, {"attributes", {{"dates", dates}, {"title", title}}}};
}

TEST(PlanningCenterImport, OnlyThePlansInTheWindowAreRead) {
    for (const char* zone : {"Asia/Seoul", "America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        InZone in(zone);
        ImportRig rig;
        ASSERT_EQ(rig.service.failure(), "");
        // p1 and p2 lie on the first and last day of the window, p0 and p3 one day outside it. p4
        // names a range and has no sort date, so it has no day and is left out as well.
        rig.service.answer("GET services/v2/service_types/*/plans",
                           PlanningCenterRig::json(json{{"data",
                                                         {planResource("p1", "March 1, 2025"),
                                                          planResource("p2", "March 15, 2025", "  "),
                                                          planResource("p3", "March 16, 2025"),
                                                          planResource("p4", "March 9 - 10, 2025"),
                                                          planResource("p0", "February 28, 2025")}}}
                                                       .dump()));
        // This answer serves one request. It goes to p1, so when p2's items are asked for no song
        // comes back, which gives the plan without sets further down.
        rig.service.answer("GET services/v2/service_types/*/plans/*/items",
                           PlanningCenterRig::json(R"({"data":[
            {"type":"Item","id":"i1","attributes":{"item_type":"song","title":" Way Maker ","sequence":1}}]})"));
        const auto plans = rig.run(rig.import().read());
        ASSERT_EQ(plans.size(), 2u);
        EXPECT_EQ(plans[0].id, "p1");
        EXPECT_EQ(plans[0].date, "2025-03-01");
        ASSERT_EQ(plans[0].sets.size(), 1u);
        // A set's key is the plan's id and the id of the item that opened the set. Songs that come
        // before any header have no such item, and "plan" takes its place.
        EXPECT_EQ(plans[0].sets[0].key, "p1:plan");
        EXPECT_EQ(plans[0].sets[0].name, "Sunday Service");  // an untitled plan: the service type's name
        ASSERT_EQ(plans[0].sets[0].songs.size(), 1u);
        EXPECT_EQ(plans[0].sets[0].songs[0].title, "Way Maker");
        EXPECT_EQ(plans[0].sets[0].songs[0].fileKey, "-/-");
        EXPECT_EQ(plans[1], (Import::ReadPlan{"p2", "2025-03-15", {}}));  // no song items: no sets
        // A plan's songs are read to the end before the next plan's items are asked for. The three
        // plans outside the window cost no request beyond the listing.
        EXPECT_EQ(rig.paths(), (std::vector<std::string>{
                                   "GET /services/v2/service_types/st1/plans?filter=future&order=sort_date&per_page=25",
                                   "GET /services/v2/service_types/st1/plans/p1/items?include=song,arrangement&per_page=100",
                                   "GET /services/v2/service_types/st1/plans/p1/items/i1/attachments?per_page=100",
                                   "GET /services/v2/service_types/st1/plans/p2/items?include=song,arrangement&per_page=100",
                               }));
    }
}

TEST(PlanningCenterImport, AStopEndsTheReadAndDropsWhatWasRead) {
    for (int after : {0, 1, 2}) {
        SCOPED_TRACE(after);
        ImportRig rig;
        rig.service.answer("GET services/v2/service_types/*/plans",
                           PlanningCenterRig::json(json{{"data", {planResource("p1", "March 1, 2025"),
                                                                  planResource("p2", "March 2, 2025")}}}
                                                       .dump()));
        rig.stopAfter = after;  // before the plans, before the first plan's items, before the second's
        const auto failure = rig.failureOf(rig.import().read());
        EXPECT_TRUE(failureAs<Import::Failure>(failure));
        // Here one stop check comes before each request, so the number of checks answered false
        // equals the number of requests sent: with 1, the plans are listed and no items are read.
        EXPECT_EQ(static_cast<int>(rig.service.requestCount()), after);
    }
}

TEST(PlanningCenterImport, AFailedListingEndsTheRead) {
    ImportRig rig;
    rig.service.answer("GET services/v2/service_types/*/plans", PlanningCenterRig::json("{}", 404));
    EXPECT_EQ(failureAs<PlanningCenter::Failure>(rig.failureOf(rig.import().read())), PlanningCenter::Failure::http(404));
    rig.service.answer("GET services/v2/service_types/*/plans",
                       PlanningCenterRig::json(json{{"data", {planResource("p1", "March 1, 2025")}}}.dump()));
    // Three answers are needed because the client tries a rate-limited request three times before
    // it gives up. With fewer, a retry would get another answer and the read would go on.
    for (int i = 0; i < 3; ++i)
        rig.service.answer("GET services/v2/service_types/*/plans/*/items", PlanningCenterRig::json("{}", 429, {{"Retry-After", "1"}}));
    // The failure carries the 1 second from the Retry-After header; without that header the value
    // is 20, as a later test shows.
    EXPECT_EQ(failureAs<PlanningCenter::Failure>(rig.failureOf(rig.import().read())),
              PlanningCenter::Failure::rateLimited(1));
}

TEST(PlanningCenterImport, ItemsAreReadWithTheirSequencesAndTheArrangementsIncluded) {
    // A sequence may be a whole number or text holding one with at most one sign: "+7" gives 7 and
    // 8.0 gives 8, while "7x", 4.5 and "+-1" give 0. A list with one entry that is not text, such
    // as ["V1",2], is dropped whole. A missing or non-text item_type reads as "item", and a title
    // that is not text as "".
    const auto items = PlanningCenter::itemsIn(PlanningCenter::document(R"({"data":[
        {"type":"Item","id":"1","attributes":{"item_type":"song","title":"A","sequence":3,"custom_arrangement_sequence":["V1","C"]},
         "relationships":{"song":{"data":{"type":"Song","id":"812"}},"arrangement":{"data":{"type":"Arrangement","id":"3304"}}}},
        {"type":"Item","id":"2","attributes":{"sequence":"+7","custom_arrangement_sequence":["V1",2]}},
        {"type":"Item","id":"3","attributes":{"item_type":5,"sequence":"-2"}},
        {"type":"Item","id":"4","attributes":{"sequence":"7x"}},
        {"type":"Item","id":"5","attributes":{"sequence":4.5}},
        {"type":"Item","id":"6","attributes":{"sequence":"+-1"}},
        {"type":"Item","id":"7","attributes":{"sequence":8.0,"title":["x"]}},
        {"type":"Note","id":"8","attributes":{"sequence":1}}],
      "included":[
        {"type":"Arrangement","id":"3304","attributes":{"sequence":["Verse 1","Chorus"]}},
        {"type":"Arrangement","id":"9","attributes":{"sequence":["Verse 1"]}},
        {"type":"Arrangement","id":"9","attributes":{"sequence":"V1 C"}},
        {"type":"Song","id":"812","attributes":{"sequence":["x"]}}]})"));
    // Eight resources came in, and the Note is passed over because its type is not Item.
    ASSERT_EQ(items.items.size(), 7u);
    Item first = songItem("1", "812", "3304", "A");
    first.sequence = 3;
    first.customSequence = {"V1", "C"};
    EXPECT_EQ(items.items[0], first);
    // Holds the expected type and sequence of the second item onwards, which is why the loop below
    // starts at 1 and looks up i - 1.
    const std::vector<std::pair<std::string, std::int64_t>> sequences{{"item", 7}, {"item", -2}, {"item", 0},
                                                                      {"item", 0}, {"item", 0}, {"item", 8}};
    for (std::size_t i = 1; i < items.items.size(); ++i) {
        SCOPED_TRACE(items.items[i].id);
        EXPECT_EQ(items.items[i].type, sequences[i - 1].first);
        EXPECT_EQ(items.items[i].sequence, sequences[i - 1].second);
        EXPECT_TRUE(items.items[i].customSequence.empty());
        EXPECT_EQ(items.items[i].title, "");
    }
    // Arrangement 9 is included twice and the later one wins; its sequence is text rather than a
    // list, so it ends up empty. The included Song has a sequence too, but only arrangements are
    // collected.
    EXPECT_EQ(items.arrangements, (Import::Arrangements{{"3304", {"Verse 1", "Chorus"}}, {"9", {}}}));
}

struct SetCase {
    std::string name;
    std::vector<Item> items;
    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> sets;  // key, name, song ids
};

TEST(PlanningCenterImport, ItemsSplitIntoWorshipSetsAtHeadersAndAfterTheSermon) {
    // A header opens a set named by its title, or by the plan's when blank. A sermon opens another
    // set unless the current one has no song yet; then the songs after the sermon stay under the
    // header. Sets that end without songs are dropped. The name after a sermon is Korean when the
    // latest header was, whatever language the sermon's own title is in.
    const std::vector<SetCase> cases{
        {"sequences sort, equal ones keep their order",
         {item("c", "song", "", 3), item("a", "song", "", 1), item("b1", "song", "", 2), item("b2", "song", "", 2)},
         {{"P:plan", "Lent", {"a", "b1", "b2", "c"}}}},
        {"praise, the sermon, one more",
         {item("h", "header", "Praise", 1), item("s1", "song", "", 2), item("s2", "song", "", 3),
          item("m", "item", "Sermon", 4), item("s3", "song", "", 5)},
         {{"P:h", "Praise", {"s1", "s2"}}, {"P:m", "2025-03-09 after the sermon", {"s3"}}}},
        {"a Korean header",
         {item("h", "header", "  찬양\n", 1), item("s1", "song", "", 2), item("m", "item", "말씀", 3),
          item("s2", "song", "", 4)},
         {{"P:h", "찬양", {"s1"}}, {"P:m", "설교 후 찬양", {"s2"}}}},
        {"a sermon before the header's first song",
         {item("h", "header", "Worship", 1), item("m", "item", "Message", 2), item("s1", "song", "", 3),
          item("s2", "song", "", 4)},
         {{"P:h", "Worship", {"s1", "s2"}}}},
        {"a closing header and an empty one",
         {item("h1", "header", "", 1), item("s1", "song", "", 2), item("h2", "header", "Closing", 3)},
         {{"P:h1", "Lent", {"s1"}}}},
        {"two sermons",
         {item("h", "header", "Praise", 1), item("s1", "song", "", 2), item("m1", "item", "Sermon", 3),
          item("s2", "song", "", 4), item("m2", "item", "Sermon", 5), item("s3", "song", "", 6)},
         {{"P:h", "Praise", {"s1"}}, {"P:m1", "2025-03-09 after the sermon", {"s2"}},
          {"P:m2", "2025-03-09 after the sermon", {"s3"}}}},
        {"a header titled Sermon is a header, other items are ignored",
         {item("s0", "song", "", 1), item("h", "header", "Sermon", 2), item("x", "media", "Video", 3),
          item("s1", "song", "", 4)},
         {{"P:plan", "Lent", {"s0"}}, {"P:h", "Sermon", {"s1"}}}},
        {"a sermon before any set",
         {item("m", "item", "Sermon", 1), item("s1", "song", "", 2)}, {{"P:m", "2025-03-09 after the sermon", {"s1"}}}},
        {"the Korean flag follows the latest header",
         {item("h1", "header", "찬양", 1), item("h2", "header", "Praise", 2), item("s1", "song", "", 3),
          item("m", "item", "설교", 4), item("s2", "song", "", 5)},
         {{"P:h2", "Praise", {"s1"}}, {"P:m", "2025-03-09 after the sermon", {"s2"}}}},
    };
    // Reduces each set to its key, name and song ids, so that a mismatch prints briefly and the
    // cases need not spell out whole items.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> got;
        for (const auto& set : Import::sets(c.items, "P", "2025-03-09", "Lent")) {
            std::vector<std::string> ids;
            for (const auto& s : set.songs) ids.push_back(s.id);
            got.emplace_back(set.key, set.name, ids);
        }
        EXPECT_EQ(got, c.sets);
    }
}

TEST(PlanningCenterImport, TheSermonIsToldByItsTitle) {
    // The word must stand whole: a digit may follow, as in "Sermon2", but not letters, as in
    // "Messages" or "sermonette". Some companions rule it out, as in "Sermon Video", "Welcome
    // Message" and "Announcement/Sermon", while "The Sermon – John 3" still counts. Case does not
    // matter.
    const std::vector<std::pair<std::string, bool>> cases{
        {"Message", true},          {"SERMON:", true},          {"Sermon2", true},
        {"오늘의 말씀", true},      {"설교", true},             {"The Sermon – John 3", true},
        {"Sermon Video", false},    {"Welcome Message", false}, {"Announcements & Message", false},
        {"Messages", false},        {"", false},                {"Offering", false},
        {"sermonette", false},      {"Announcement/Sermon", false},
    };
    for (const auto& [title, sermon] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(Import::isSermon(title), sermon);
    }
}

TEST(PlanningCenterImport, AServiceIdIsTheHashOfTheSetKeyInTheFormOfAUuid) {
    // The exact value pins the hash and its layout, because another value would give the same set
    // a different id from one import to the next version's. Only the form is that of a UUID: the
    // third group starts with C, which is hash output and not a version digit.
    EXPECT_EQ(Import::serviceID("100:200"), "9FD5D145-8396-C343-F01C-74C8F6BF4F4E");
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    // The keys include one that differs from "100:200" in its last character alone, and the empty
    // key, which must still give an id of full form.
    for (const char* key : {"100:plan", "101:200", "100:201", ""}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(std::regex_match(Import::serviceID(key), form));
        EXPECT_NE(Import::serviceID(key), Import::serviceID("100:200"));
        EXPECT_EQ(Import::serviceID(key), Import::serviceID(key));
    }
}

TEST(PlanningCenterImport, SectionsBecomeLyricTextWithTheirLabels) {
    using Section = PlanningCenter::Section;
    // Line ends become "\n", space around a section's lyrics is trimmed, and a blank line
    // separates sections. A section without lyrics goes together with its label. A label that
    // names no known kind of section, such as "Offering", is dropped while its text stays.
    const std::vector<std::pair<std::vector<Section>, std::string>> cases{
        {{{"Verse 1", "Line one\r\nLine two\r\n"}, {"Chorus", "\r\n  Sing  \r\n\r\n"}},
         "Verse 1\nLine one\nLine two\n\nChorus\nSing"},
        {{{"Verse 1", "\n \n\t\n"}, {"Chorus", "Sing"}}, "Chorus\nSing"},
        {{{"", "No label"}, {"Offering", "Not a section"}}, "No label\n\nNot a section"},
        {{{"Verse 1", "\r\n"}}, ""},
        {{}, ""},
    };
    for (const auto& [sections, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Import::lyricsText(sections), text);
    }
    // Labels shorten to a letter and number. "Offering" has no short form and is skipped, and the
    // "x2" is dropped, so "Chorus x2" adds a single C.
    EXPECT_EQ(Import::orderText({"Verse 1", "Chorus", "Offering", "Verse 2", "Chorus x2"}), "V1 C V2 C");
    EXPECT_EQ(Import::orderText({}), "");
    // A missing id becomes "-", so the key keeps two parts and a song without an arrangement
    // cannot share a key with one that has it.
    EXPECT_EQ(Import::fileKey("812", "3304"), "812/3304");
    EXPECT_EQ(Import::fileKey("812", std::nullopt), "812/-");
    EXPECT_EQ(Import::fileKey(std::nullopt, std::nullopt), "-/-");
}

TEST(PlanningCenterImport, ASongsLyricsComeFromItsArrangementFirst) {
    ImportRig rig;
    rig.service.answer("GET services/v2/songs/*/arrangements/*/sections", PlanningCenterRig::json(R"({"data":[
        {"type":"ArrangementSections","id":"1","attributes":{"sections":[
            {"label":"Verse 1","lyrics":"You are here\r\nMoving in our midst"},{"label":"Chorus","lyrics":"Way maker"}]}}]})"));
    Item planned = songItem("i1", "812", "3304", "  Way Maker\n");
    planned.customSequence = {"Chorus", "Verse 1"};
    const auto song = rig.run(rig.import().song(planned, "p1", {{"3304", {"Verse 1", "Chorus"}}}));
    // "V1 C" comes from the arrangement's own sequence, found in the map by its id, and "C V1"
    // from the item's custom sequence. Both are kept side by side. The empty values at the end
    // show that no attached file came into play.
    EXPECT_EQ(song, (Import::PlannedSong{"Way Maker", "Verse 1\nYou are here\nMoving in our midst\n\nChorus\nWay maker",
                                         "V1 C", "C V1", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(rig.paths(), std::vector<std::string>{"GET /services/v2/songs/812/arrangements/3304/sections"});
}

TEST(PlanningCenterImport, WithoutSectionLyricsTheAttachedFilesAreTriedByKind) {
    ImportRig rig;
    // The section exists but holds only a line break. That counts as having no lyrics, so the song
    // goes on to its attached files.
    rig.service.answer("GET services/v2/songs/*/arrangements/*/sections", PlanningCenterRig::json(R"({"data":[
        {"type":"ArrangementSections","id":"1","attributes":{"sections":[{"label":"Verse 1","lyrics":"\r\n"}]}}]})"));
    rig.service.answer("GET services/v2/songs/*/arrangements/*/attachments",
                       PlanningCenterRig::json(attachments({{"a1", "Song.pro", 1000}, {"a2", "Chart.pdf", nullptr}})));
    rig.service.answer("GET services/v2/songs/*/attachments",
                       PlanningCenterRig::json(attachments({{"a3", "Song.docx", 10}, {"a4", "Blank.PDF", 5},
                                                            {"a5", "Big.pdf", 31'000'000}})));
    rig.service.answer("GET services/v2/service_types/*/plans/*/items/*/attachments",
                       PlanningCenterRig::json(attachments({{"a6", "Words.pdf", 30'000'000}, {"a7", "Deck.pptx", nullptr}})));
    // Each candidate before Deck.pptx fails in its own way: a2 has no address, a4 downloads but is
    // blank, and a6 is refused with 403. None of these ends the song; the next file is tried.
    rig.files({{"a1", {"Song.pro", "from the ProPresenter file"}},
               {"a2", {"", ""}},           // no attachment_url
               {"a4", {"Blank.PDF", " \n "}},  // blank lyrics
               {"a6", {"forbidden", ""}},
               {"a7", {"Deck.pptx", "Verse 1\nFrom the deck\n"}}});
    const auto song = rig.run(rig.import().song(songItem("i1", "812", "3304"), "p1", {}));
    EXPECT_EQ(song.lyrics, "Verse 1\nFrom the deck");
    EXPECT_EQ(song.file, "Deck.pptx");
    EXPECT_EQ(song.fileKey, "812/3304");
    EXPECT_EQ(song.known, std::nullopt);
    // All three lists are read before the first file is opened, since files are ordered by kind
    // across the lists: the PDFs a2, a4 and a6, then the slides a7. The a1 file from the first
    // list comes last by kind and is not opened, because a7 already gave lyrics. The docx and the
    // 31,000,000-byte PDF are no candidates.
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{
                               "GET /services/v2/songs/812/arrangements/3304/sections",
                               "GET /services/v2/songs/812/arrangements/3304/attachments?per_page=100",
                               "GET /services/v2/songs/812/attachments?per_page=100",
                               "GET /services/v2/service_types/st1/plans/p1/items/i1/attachments?per_page=100",
                               "POST /services/v2/attachments/a2/open",
                               "POST /services/v2/attachments/a4/open",
                               "GET /files/Blank.PDF",
                               "POST /services/v2/attachments/a6/open",
                               "GET /files/forbidden",
                               "POST /services/v2/attachments/a7/open",
                               "GET /files/Deck.pptx",
                           }));
    // The reader sees the extension in lower case although the address had "Blank.PDF". The
    // refused download never reaches it.
    EXPECT_EQ(rig.reader.names(), (std::vector<std::string>{"Blank.pdf", "Deck.pptx"}));
    for (const auto& r : rig.service.requests()) {
        if (r.path().rfind("files/", 0) == 0) {
            EXPECT_EQ(r.header("Authorization"), std::nullopt);  // the token stays with Planning Center's API
            EXPECT_EQ(r.header("User-Agent"), "Cantavo");
        }
    }
    EXPECT_TRUE(rig.temporary.left().empty());
}

TEST(PlanningCenterImport, TheListsReadDependOnTheIdsTheItemHas) {
    struct Case {
        std::optional<std::string> song;
        std::optional<std::string> arrangement;
        std::string key;
        std::vector<std::string> paths;
    };
    // The arrangement's sections and attachments need both ids, the song's attachments need the
    // song id, and the item's own attachments are read in every case. An arrangement without a
    // song therefore adds no request.
    const std::vector<Case> cases{
        {"812", std::nullopt, "812/-",
         {"GET /services/v2/songs/812/attachments?per_page=100",
          "GET /services/v2/service_types/st1/plans/p1/items/i1/attachments?per_page=100"}},
        {std::nullopt, "3304", "-/3304", {"GET /services/v2/service_types/st1/plans/p1/items/i1/attachments?per_page=100"}},
        {std::nullopt, std::nullopt, "-/-", {"GET /services/v2/service_types/st1/plans/p1/items/i1/attachments?per_page=100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ImportRig rig;
        const auto song = rig.run(rig.import().song(songItem("i1", c.song, c.arrangement), "p1", {}));
        EXPECT_EQ(song.fileKey, c.key);
        EXPECT_EQ(song.lyrics, "");
        EXPECT_EQ(song.file, std::nullopt);
        EXPECT_EQ(rig.paths(), c.paths);
    }
}

TEST(PlanningCenterImport, AKnownFileCostsNoRequest) {
    ImportRig rig;
    Import import = rig.import();
    const Uuid known = Uuid::make();
    import.knownFiles["812/-"] = known;
    // The key "812/-" is looked up in knownFiles before any list is read. The song returns with
    // the known id in place of lyrics, and the caller has to use that id.
    const auto song = rig.run(import.song(songItem("i1", "812", std::nullopt), "p1", {}));
    EXPECT_EQ(song.known, known);
    EXPECT_EQ(song.lyrics, "");
    EXPECT_EQ(song.file, std::nullopt);
    EXPECT_EQ(song.fileKey, "812/-");
    EXPECT_EQ(rig.service.requestCount(), 0u);
}

TEST(PlanningCenterImport, AListThatFailsIsLeftOutUnlessRateLimited) {
    ImportRig rig;
    // The 404 costs only that one list: the song's attachments are still read and supply the
    // lyrics.
    rig.service.answer("GET services/v2/songs/*/arrangements/*/attachments", PlanningCenterRig::json("{}", 404));
    rig.service.answer("GET services/v2/songs/*/attachments", PlanningCenterRig::json(attachments({{"a1", "Song.pdf", 4}})));
    rig.files({{"a1", {"Song.pdf", "Sung words"}}});
    const auto song = rig.run(rig.import().song(songItem("i1", "812", "3304"), "p1", {}));
    EXPECT_EQ(song.lyrics, "Sung words");
    EXPECT_EQ(song.file, "Song.pdf");

    ImportRig limited;
    for (int i = 0; i < 3; ++i)
        limited.service.answer("GET services/v2/songs/*/attachments", PlanningCenterRig::json("{}", 429));
    const auto failure = limited.failureOf(limited.import().song(songItem("i1", "812", std::nullopt), "p1", {}));
    EXPECT_EQ(failureAs<PlanningCenter::Failure>(failure), PlanningCenter::Failure::rateLimited(20));
    // Two waits lie between three tries, with none after the last. Each is 20 seconds because the
    // replies name no Retry-After.
    EXPECT_EQ(limited.waits, (std::vector<double>{20, 20}));
    EXPECT_EQ(limited.service.requestCount(), 3u);  // the item's list is not asked for
}

TEST(PlanningCenterImport, TheSectionsRequestFailingEndsTheSong) {
    ImportRig rig;
    rig.service.answer("GET services/v2/songs/*/arrangements/*/sections", PlanningCenterRig::json("{}", 500));
    // Unlike a failing attachment list, a failing sections request is passed on, so the caller
    // sees the error and not a song that seems to have no lyrics.
    EXPECT_EQ(failureAs<PlanningCenter::Failure>(rig.failureOf(rig.import().song(songItem("i1", "1", "2"), "p", {}))),
              PlanningCenter::Failure::http(500));
}

TEST(PlanningCenterImport, AStopDuringTheFilesPassesEveryCandidateOver) {
    ImportRig rig;
    rig.service.answer("GET services/v2/service_types/*/plans/*/items/*/attachments",
                       PlanningCenterRig::json(attachments({{"a1", "One.pdf", 4}, {"a2", "Two.pdf", 4}})));
    rig.stopAfter = 2;  // the item's list, the check after the lists; then every candidate's first check
    // The checks run as follows: 1 before the list and 2 after it answer false, then 3 for a1 and
    // 4 for a2 answer true. A stop inside a candidate counts as that file failing, so the song
    // returns normally without lyrics, and the list is the only request.
    const auto song = rig.run(rig.import().song(songItem("i1", std::nullopt, std::nullopt), "p1", {}));
    EXPECT_EQ(song.lyrics, "");
    EXPECT_EQ(song.fileKey, "-/-");
    EXPECT_EQ(rig.service.requestCount(), 1u);

    ImportRig before;
    before.stopAfter = 0;  // the item's list counts as failed; the check after the lists ends the song
    // The stop at the list is swallowed like any failed list. The check after the lists is what
    // makes the stop reach the caller; without it the song would come back looking as if it simply
    // had no files.
    EXPECT_TRUE(failureAs<Import::Failure>(before.failureOf(before.import().song(songItem("i1", std::nullopt, std::nullopt), "p1", {}))));
    EXPECT_EQ(before.service.requestCount(), 0u);
}

TEST(PlanningCenterImport, CandidatesAreLyricFilesOfAtMostThirtyMillionBytes) {
    using Attachment = PlanningCenter::Attachment;
    // The limit includes 30,000,000 itself and shuts out 30,000,001. An unknown size and a size of
    // 0 both pass. The result goes by kind, PDF, then pptx, then pro, and keeps the found order
    // within a kind: 5, 8, 10, then 2, then 7. A bare ".pdf" counts as a PDF.
    const std::vector<Attachment> found{
        {"1", "Song.PDF", 31'000'000}, {"2", "Song.pptx", std::nullopt}, {"3", "Song.docx", 1},
        {"4", "Song.txt", 1},          {"5", "Exact.pdf", 30'000'000},   {"6", "Over.pro", 30'000'001},
        {"7", "Song.pro", 3},          {"8", "Other.pdf", 0},            {"9", "noextension", 1},
        {"10", ".pdf", 1},
    };
    std::vector<std::string> ids;
    for (const auto& a : Import::candidates(found)) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"5", "8", "10", "2", "7"}));
    // A size is taken only from a number that fits: 12.9 is cut to 12, while the text "12", 1e30,
    // -5 and 18446744073709551615, which is beyond a signed 64-bit integer, all read as unknown.
    // The attachment itself is kept even then.
    EXPECT_EQ(PlanningCenter::attachmentsIn(PlanningCenter::document(R"({"data":[
        {"type":"Attachment","id":"1","attributes":{"filename":"a.pdf","file_size":12.9}},
        {"type":"Attachment","id":"2","attributes":{"filename":7,"file_size":"12"}},
        {"type":"Attachment","id":"3","attributes":{"file_size":1e30}},
        {"type":"Attachment","id":"4","attributes":{"file_size":-5}},
        {"type":"Attachment","id":"5","attributes":{"file_size":18446744073709551615}},
        {"type":"Link","id":"6","attributes":{"filename":"b.pdf"}}]})")),
              (std::vector<Attachment>{{"1", "a.pdf", 12}, {"2", "", std::nullopt}, {"3", "", std::nullopt},
                                       {"4", "", std::nullopt}, {"5", "", std::nullopt}}));
}

TEST(PlanningCenterImport, DownloadsStopAtThirtyMillionBytesWhateverTheSizeSaid) {
    ImportRig rig;
    rig.files({{"exact", {"exact.pdf", std::string(30'000'000, 'a')}},
               {"over", {"over.pdf", std::string(30'000'001, 'a')}}});
    // No size is given, so the limit has to hold on the bytes that actually arrive. Exactly
    // 30,000,000 pass in full; one more raises a network error before the reader is called.
    const auto exact = rig.run(rig.import().readAttachment({"exact", "exact.pdf", std::nullopt}));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), 30'000'000u);
    const auto over = rig.failureOf(rig.import().readAttachment({"over", "over.pdf", std::nullopt}));
    EXPECT_THROW(std::rethrow_exception(over), net::NetError);
    EXPECT_EQ(rig.reader.names(), std::vector<std::string>{"exact.pdf"});
    EXPECT_TRUE(rig.temporary.left().empty());
}

TEST(PlanningCenterImport, AReadingLeavesNoFolderWhateverHappens) {
    ImportRig rig;
    rig.files({{"song", {"Song.pdf", "Words"}}, {"none", {"none.pdf", "no song"}},
               {"bad", {"bad.pdf", "unreadable"}}, {"dots", {"dots.pdf", "Dots"}}, {"gone", {"missing.pdf", ""}}});
    // The attachment's name decides what the file is called on disk, not its address: the folder
    // part goes and the extension is lowered, so the reader sees "Song.pdf".
    EXPECT_EQ(rig.run(rig.import().readAttachment({"song", "folder/Song.PDF", 5})), "Words");
    EXPECT_EQ(rig.run(rig.import().readAttachment({"none", "none.pdf", 5})), std::nullopt);
    EXPECT_THROW(std::rethrow_exception(rig.failureOf(rig.import().readAttachment({"bad", "bad.pdf", 5}))), Error);
    // The last part of "../.." is "..", which would name a folder above, so the file is called
    // "lyrics" and stays inside its own folder.
    EXPECT_EQ(rig.run(rig.import().readAttachment({"dots", "../..", 5})), "Dots");
    EXPECT_EQ(failureAs<PlanningCenter::Failure>(rig.failureOf(rig.import().readAttachment({"gone", "x.pdf", 5}))),
              PlanningCenter::Failure::http(404));
    // Four names for five readings: the 404 ended the last one before there was a file to read.
    EXPECT_EQ(rig.reader.names(), (std::vector<std::string>{"Song.pdf", "none.pdf", "bad.pdf", "lyrics"}));
    EXPECT_TRUE(rig.reader.notPrivate.empty());
    {
        std::lock_guard lock(rig.reader.mutex);
        for (const auto& file : rig.reader.read) {
            EXPECT_EQ(file.parent_path().parent_path(), std::filesystem::temp_directory_path());
            // The prefix has 12 characters, and what follows must be a UUID. Writing the parsed
            // value back must give the same text, so the name is in canonical form.
            EXPECT_EQ(file.parent_path().filename().string().rfind("Cantavo-PCO-", 0), 0u);
            EXPECT_TRUE(Uuid::parse(file.parent_path().filename().string().substr(12)));
            EXPECT_EQ(file.parent_path().filename().string().substr(12),
                      Uuid::parse(file.parent_path().filename().string().substr(12))->text());
        }
    }
    EXPECT_TRUE(rig.temporary.left().empty());
}

TEST(PlanningCenterImport, CancellingWaitsForTheFileReaderAndThenRemovesItsFolder) {
    ImportRig rig;
    rig.files({{"song", {"Song.pdf", "Words"}}});
    // Guards reading, release and seen, which the reader and the test both touch. These locals are
    // captured by reference and must stay alive until the reader has returned.
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
    bool release = false;
    std::filesystem::path seen;
    Import import = rig.import();
    import.readFile = [&](const std::filesystem::path& file) -> std::optional<Import::FileSong> {
        std::unique_lock lock(mutex);
        reading = true;
        seen = file;
        rig.executor.post([] {});  // wakes the executor's wait to look again
        changed.notify_all();
        // Holds the reader in the middle of its work until the test lets it go. Waiting gives up
        // the mutex, which the test needs for its own look at reading.
        changed.wait(lock, [&] { return release; });
        return Import::FileSong{"Title", "Words"};
    };
    auto handle = spawn(rig.executor, import.readAttachment({"song", "Song.pdf", 5}));
    ASSERT_TRUE(rig.executor.runUntil([&] {
        std::lock_guard lock(mutex);
        return reading;
    }));
    handle.cancel();
    // Lets the cancellation take whatever effect it can at once. The handle must still not be
    // done, because finishing now would remove the folder under a reader that is using it.
    rig.executor.runReady();
    EXPECT_FALSE(handle.isDone());
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(std::filesystem::exists(seen));  // the reader's file stays while it reads
        // Set under the mutex, so the reader cannot miss the change between testing the condition
        // and going to sleep.
        release = true;
    }
    changed.notify_all();
    rig.executor.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    // The reader did return a song, but the cancellation wins and its result is discarded.
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_TRUE(rig.temporary.left().empty());
}

TEST(PlanningCenterImport, AFileKeepsOnlyASafeNameWithItsExtension) {
    // Only the part after the last slash counts, and a name with nothing left before the extension
    // becomes "lyrics". In "..\\x.pptx" the leading dots go and the backslash turns into "-"; a
    // line break turns into a space. Letters outside ASCII stay as they are.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Song.PDF", "Song.pdf"},     {"a/b/Song.pro", "Song.pro"}, {"..", "lyrics"},   {"x/..", "lyrics"},
        {".pdf", "lyrics.pdf"},       {"dir/", "lyrics"},           {"", "lyrics"},     {"..\\x.pptx", "-x.pptx"},
        {"Song.p\ndf", "Song.p df"},  {"주님.pdf", "주님.pdf"},
    };
    for (const auto& [filename, name] : cases) {
        SCOPED_TRACE(filename);
        const std::string made = Import::fileName(filename);
        // These three checks state the rule apart from the expected name, so they also catch a new
        // case whose expected value was itself written wrongly.
        EXPECT_NE(made, "..");
        EXPECT_NE(made, ".");
        EXPECT_EQ(made.find('/'), std::string::npos);
        EXPECT_EQ(made, name);
    }
}

}  // namespace
}  // namespace cantavo
