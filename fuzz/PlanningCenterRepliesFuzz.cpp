// What Planning Center and the maker's service hand the Planning Center client, and what a
// computer keeps of it: JSON:API documents read into service types, plans, items, arrangement
// sections and attachments, the sign-in and refresh replies, a "Retry-After" value, a plan's
// dates text and the stored tokens. Whatever the bytes, each reader answers or refuses with its
// own error, and what it answers holds its promises.
#include <cmath>

#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "core/JsonReader.h"
#include "planningcenter/PlanningCenter.h"
#include "planningcenter/PlanningCenterConnection.h"
#include "planningcenter/PlanningCenterImport.h"

using namespace cantavo;

namespace {

using Import = PlanningCenterImport;

// Lets a reader end in two ways, by returning or by throwing UnreadableReply. That handler has to
// stand before the general one, which reports what it catches under the name in what.
template <class Read>
void refusedOrRead(Read&& read, const char* what) {
    try {
        read();
    } catch (const ApiClient::UnreadableReply&) {
    } catch (const std::exception& other) {
        fuzz::broken(std::string(what) + " failed with another error: " + other.what());
    }
}

// One document goes through every reader, whatever its resources are, so each reader also meets
// resources meant for the others. Where a result is dropped, the call returning is the whole
// check.
void checkDocument(const PlanningCenter::Document& document) {
    for (const auto& r : document.data) {
        if (!r.attributes.is_object() || !r.relationships.is_object()) fuzz::broken("a resource's members are no objects");
        for (const auto& [name, value] : r.relationships.items()) (void)r.relationship(name);
    }
    for (const auto& type : PlanningCenter::serviceTypesIn(document)) (void)type;
    for (const auto& plan : PlanningCenter::plansIn(document)) {
        const auto day = Import::day(plan, "Asia/Seoul");
        // Only the length is checked: 2025-03-09 has 4 + 1 + 2 + 1 + 2 = 10 characters. A plan
        // without a readable day is allowed.
        if (day && day->size() != 10) fuzz::broken("a plan's day that is not yyyy-MM-dd: " + *day);
        if (Import::isSermon(plan.title) != Import::isSermon(plan.title)) fuzz::broken("the sermon test changed");
    }
    const auto items = PlanningCenter::itemsIn(document);
    for (const auto& set : Import::sets(items.items, "plan", "2025-03-09", "Untitled")) {
        if (set.songs.empty()) fuzz::broken("a worship set without songs");
        // rfind from position 0 can match only at the start, so this is a prefix test against the
        // plan id passed to sets above.
        if (set.key.rfind("plan:", 0) != 0) fuzz::broken("a set key of another plan");
        // UUID text is 32 hex digits and 4 hyphens, 36 characters.
        if (Import::serviceID(set.key).size() != 36) fuzz::broken("a service id that is no UUID text");
    }
    for (const auto& [id, sequence] : items.arrangements) (void)Import::orderText(sequence);
    for (const auto& item : items.items) (void)Import::orderText(item.customSequence);
    const std::string lyrics = Import::lyricsText(PlanningCenter::sectionsIn(document));
    if (lyrics.find('\r') != std::string::npos) fuzz::broken("lyrics with a carriage return");
    // The empty test comes first because back() and front() of an empty string are undefined.
    if (!lyrics.empty() && (lyrics.back() == '\n' || lyrics.front() == '\n')) fuzz::broken("lyrics with an edge line break");
    const auto attachments = PlanningCenter::attachmentsIn(document);
    for (const auto& candidate : Import::candidates(attachments)) {
        // A candidate of unknown size passes, and so does one of exactly kLargestFile.
        if (candidate.size && (*candidate.size < 0 || *candidate.size > PlanningCenter::kLargestFile))
            fuzz::broken("a candidate too large to download");
    }
    for (const auto& attachment : attachments) {
        const std::string name = Import::fileName(attachment.filename);
        // The name must work as a single path component: "." and ".." name folders, a slash leads
        // into another one, and a NUL ends the name early in a C call.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos)
            fuzz::broken("an unsafe file name: " + name);
    }
    if (const auto address = PlanningCenter::attachmentURLIn(document); address && address->rfind("https://", 0) != 0)
        fuzz::broken("a download address that is not https: " + *address);
}

}  // namespace

// The input is not split: every reader gets all the bytes, and a refusal by one does not keep the
// next from running.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);

    try {
        checkDocument(PlanningCenter::document(bytes));
    } catch (const PlanningCenter::UnreadableJson&) {
    } catch (const PlanningCenter::Failure& failure) {
        // No request is made here, so a failure of a kind that comes from an HTTP status would be
        // wrong.
        if (failure.kind() != PlanningCenter::Failure::Kind::unexpected) fuzz::broken("a document failed with a status");
    }

    // This stands outside any try, so readJson has to return for bytes that are not JSON as well.
    const nlohmann::json reply = readJson(bytes);
    refusedOrRead([&] {
        const auto started = PlanningCenterConnection::Started::read(reply);
        if (started.url.rfind("https://", 0) != 0) fuzz::broken("a sign-in page that is not https");
        if (!std::isfinite(started.expiresIn)) fuzz::broken("a sign-in that never ends");
    }, "the start reply");
    refusedOrRead([&] { (void)PlanningCenterConnection::Poll::read(reply); }, "the poll reply");
    refusedOrRead([&] {
        const auto refreshed = PlanningCenterConnection::Refreshed::read(reply);
        if (!std::isfinite(refreshed.expiresIn)) fuzz::broken("a token that never runs out");
    }, "the refresh reply");

    if (const auto tokens = PlanningCenterConnection::Tokens::fromStored(bytes)) {
        // Both sides are optionals, so a second reading that gives nothing also counts as
        // different.
        if (PlanningCenterConnection::Tokens::fromStored(tokens->stored()) != tokens)
            fuzz::broken("stored tokens that read back otherwise");
    }

    // The clock's epoch serves as the present, which keeps a result the same from run to run.
    // Infinity equals its own ceil, so isfinite is needed beside the whole-second test: 2.0
    // passes, 2.5 does not, as its ceil is 3.
    const double wait = PlanningCenter::retryAfter(std::string(bytes), std::chrono::system_clock::time_point{});
    if (!std::isfinite(wait) || wait < 0 || wait != std::ceil(wait)) fuzz::broken("a wait that is no whole second");

    // The raw bytes become the plan's text directly, so day also meets text that no JSON document
    // could carry, such as invalid UTF-8.
    const PlanningCenter::Plan plan{"1", std::string(bytes), std::nullopt, ""};
    if (const auto day = Import::day(plan, "UTC"); day && day->size() != 10) fuzz::broken("a day of another form");
    (void)Import::isSermon(bytes);
    return 0;
}
