/*
 * Each listing call runs in three steps: a coroutine builds a relative path, requesting() sends it
 * and turns the body into a Document, and a static reader picks typed values out of that Document.
 * requesting() is the one place that adds the Authorization header and waits out a 429;
 * downloading() goes around it, so a file request carries no token and is not retried. To fetch an
 * attachment, open() comes first and its address goes to download(). Readers fill gaps with
 * defaults or skip entries, while a wrong status or an unreadable body throws.
 */
#include "planningcenter/PlanningCenter.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/Dates.h"
#include "core/JsonReader.h"
#include "core/Settings.h"
#include "core/WebAddress.h"
#include "service/ApiClient.h"

namespace cantavo {
namespace {

using json = nlohmann::json;
using Failure = PlanningCenter::Failure;

// A wait of exactly 60 is still waited out.
constexpr double kLongestWait = 60;  // a 429 asking for longer is not waited out
// Counts retries, not sends: with 2, one request goes out at most three times.
constexpr int kMostRetries = 2;
constexpr Seconds kRequestTimeout = Seconds(60);

// Planning Center's API version this client speaks.
constexpr const char* kApiVersion = "2018-11-01";

// Asks for a host as well as the scheme, so an address that parses but names no server is turned
// down. The configured base, the attachment address and the download all pass through here.
bool isHttps(std::string_view address) {
    const auto parsed = WebAddress::parse(address);
    return parsed && parsed->scheme == "https" && !parsed->host.empty();
}

// A header value must be one line of visible text: a value with a line break would add headers.
bool fitsHeader(std::string_view value) {
    // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, pass; as a
    // signed char they would be negative and fall under 0x20. A tab is refused like a line break.
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return !value.empty();
}

// The address of a path under the base. Our own paths are relative ("service_types/1/plans?..."),
// so resolving them is appending; a result that is no address fails.
std::optional<std::string> resolved(const std::string& base, const std::string& path) {
    // Appending only works for relative paths, so a leading "/" is refused, and so is "://"
    // anywhere in the path, its query included.
    if (path.empty() || path.front() == '/' || path.find("://") != std::string::npos) return std::nullopt;
    // Nothing is put between the two parts, so the base has to end in "/", which configuredBase()
    // demands of a configured one.
    std::string address = base + path;
    if (!WebAddress::parse(address)) return std::nullopt;
    return address;
}

// Takes the resource's members out of the parsed value rather than copying them.
std::optional<PlanningCenter::Resource> resourceOf(json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto type = value.find("type");
    const auto id = value.find("id");
    // Both checks come before the first move, so a refused value is left whole. An id given as a
    // number, such as 5, is refused too.
    if (type == value.end() || !type->is_string() || id == value.end() || !id->is_string()) return std::nullopt;
    PlanningCenter::Resource resource;
    // get_ref reaches the string inside the JSON value and the move empties it, so the value must
    // not be read again afterwards.
    resource.type = std::move(type->get_ref<std::string&>());
    resource.id = std::move(id->get_ref<std::string&>());
    // Anything but an object is ignored and the empty object the struct starts with stays, so
    // readers can look up names without checking first.
    if (auto a = value.find("attributes"); a != value.end() && a->is_object()) resource.attributes = std::move(*a);
    if (auto r = value.find("relationships"); r != value.end() && r->is_object()) resource.relationships = std::move(*r);
    return resource;
}

// JSON:API allows one object or an array here, and both become a list. Elements that are no
// resource are dropped, so a position in the result may differ from the one in the answer; null
// gives an empty list.
std::vector<PlanningCenter::Resource> resourcesOf(json& value) {
    std::vector<PlanningCenter::Resource> out;
    if (value.is_array()) {
        out.reserve(value.size());
        for (auto& element : value) {
            if (auto r = resourceOf(element)) out.push_back(std::move(*r));
        }
    } else if (auto r = resourceOf(value)) {
        out.push_back(std::move(*r));
    }
    return out;
}

// The fallback stands in for a missing or non-text value only; an empty text that is present is
// returned as it is.
std::string textAttribute(const PlanningCenter::Resource& resource, const char* name, std::string fallback = {}) {
    const auto it = resource.attributes.find(name);
    if (it == resource.attributes.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

// A list of texts, else empty.
std::vector<std::string> textsOf(const json& attributes, const char* name) {
    const auto it = attributes.find(name);
    if (it == attributes.end() || !it->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& element : *it) {
        // One wrong element voids the whole list: ["V1", 3, "C"] gives an empty list, not "V1",
        // "C", so a sequence is never passed on with gaps.
        if (!element.is_string()) return {};
        out.push_back(element.get<std::string>());
    }
    return out;
}

// A JSON number as a whole number, when it is one within 64 bits.
std::optional<std::int64_t> wholeNumber(const json& value, bool truncate) {
    // nlohmann's is_number_integer() is also true for unsigned numbers; they are left to the next
    // branch, which checks them against the signed maximum.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        // With truncate, 12.7 becomes 12; without it, 12.7 fails the next check and gives none,
        // while 12.0 gives 12 either way.
        if (truncate) d = std::trunc(d);
        // The bounds lie just inside the 64-bit limits of about 9.223e18, because casting a double
        // outside the range is undefined.
        if (d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// A decimal integer with an optional sign, read in full; 0 otherwise.
std::int64_t decimal(std::string_view text) {
    // from_chars reads a minus but not a plus, so the plus is taken off by hand. The check below
    // then keeps "+-5" from being read as -5; "+7" gives 7.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-')) return 0;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping early counts as a failure: "12a" gives 0, not 12. So does a number too large for 64
    // bits.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// The session is checked when a request is sent, so a client without one can still be built and
// its readers used.
net::HttpReply sendOnce(const PlanningCenter& pco, const net::HttpRequest& request, const std::atomic<bool>& cancel) {
    CANTAVO_VERIFY(pco.session != nullptr);
    return pco.session->send(request, &cancel);
}

// Each task keeps a copy of the client, so that the client may go first.
Task<PlanningCenter::Document> requesting(PlanningCenter pco, std::string path, std::string method) {
    // Resolved once, before the loop: a bad path fails before a header is asked for or anything is
    // sent.
    const auto address = resolved(pco.base, path);
    if (!address) throw Failure::unexpected(path);
    // The loop has no condition of its own; it ends by returning a document or by throwing.
    for (int retries = 0;; ++retries) {
        net::HttpRequest request;
        request.method = method;
        request.url = *address;
        request.timeout = kRequestTimeout;
        request.maxBytes = PlanningCenter::kLargestAnswer;
        // Asked inside the loop because a wait can last up to 60 seconds, in which the token
        // behind the previous header may run out.
        const std::string authorization = co_await pco.authorization();
        // The failure carries a fixed text, so the header's value does not end up in the error.
        if (!fitsHeader(authorization)) throw Failure::unexpected("not a header value");
        net::setHeader(request.headers, "Authorization", authorization);
        net::setHeader(request.headers, "User-Agent", "Cantavo");
        net::setHeader(request.headers, "X-PCO-API-Version", kApiVersion);
        // An empty value keeps libcurl from sending its own "Accept: */*".
        net::setHeader(request.headers, "Accept", "");
        // The lambda may capture by reference because pco and request live in this coroutine's
        // frame, which stays suspended here during the send.
        const net::HttpReply reply =
            co_await onOwnThread([&](const std::atomic<bool>& cancel) { return sendOnce(pco, request, cancel); });
        const int status = static_cast<int>(reply.status);
        // 201 counts as success for a POST only; a GET answered with 201 fails as an http failure.
        if (status == 200 || (status == 201 && method == "POST")) co_return PlanningCenter::document(reply.body);
        // Only 429 is retried; a 404 or a 500 fails at once.
        if (status != 429) throw Failure::http(status);
        const double wait = PlanningCenter::retryAfter(net::headerValue(reply.headers, "Retry-After"),
                                                       std::chrono::system_clock::now());
        // With waits of 20 seconds, the first two 429 answers (retries 0 and 1) are waited out and
        // the third throws. A wait of 61 throws on the first. The failure carries the wait, so the
        // caller can tell when to try again.
        if (wait > kLongestWait || retries >= kMostRetries) throw Failure::rateLimited(wait);
        if (pco.sleep) co_await pco.sleep(wait);
        else co_await sleepFor(Seconds(wait));
    }
}

Task<std::vector<PlanningCenter::ServiceType>> listingServiceTypes(PlanningCenter pco) {
    co_return PlanningCenter::serviceTypesIn(co_await pco.request("service_types?per_page=100", "GET"));
}

Task<std::vector<PlanningCenter::Plan>> listingPlans(PlanningCenter pco, std::string serviceType) {
    const std::string path = "service_types/" + PlanningCenter::segment(serviceType) +
                             "/plans?filter=future&order=sort_date&per_page=25";
    co_return PlanningCenter::plansIn(co_await pco.request(path, "GET"));
}

// The include parameter asks for the arrangements along with the items; itemsIn() fills its
// arrangements map from them.
Task<PlanningCenter::Items> listingItems(PlanningCenter pco, std::string serviceType, std::string plan) {
    const std::string path = "service_types/" + PlanningCenter::segment(serviceType) + "/plans/" +
                             PlanningCenter::segment(plan) + "/items?include=song,arrangement&per_page=100";
    co_return PlanningCenter::itemsIn(co_await pco.request(path, "GET"));
}

Task<std::vector<PlanningCenter::Section>> listingSections(PlanningCenter pco, std::string song,
                                                           std::string arrangement) {
    const std::string path = "songs/" + PlanningCenter::segment(song) + "/arrangements/" +
                             PlanningCenter::segment(arrangement) + "/sections";
    co_return PlanningCenter::sectionsIn(co_await pco.request(path, "GET"));
}

Task<std::vector<PlanningCenter::Attachment>> listingAttachments(PlanningCenter pco, std::string path) {
    co_return PlanningCenter::attachmentsIn(co_await pco.request(path + "?per_page=100", "GET"));
}

// A POST, unlike the listings. A missing address and one that is not https end in the same
// failure, since attachmentURLIn() gives none for both.
Task<std::string> opening(PlanningCenter pco, std::string attachment) {
    const auto document = co_await pco.request("attachments/" + PlanningCenter::segment(attachment) + "/open", "POST");
    auto address = PlanningCenter::attachmentURLIn(document);
    if (!address) throw Failure::unexpected("no attachment_url");
    co_return *address;
}

Task<std::string> downloading(PlanningCenter pco, std::string address) {
    // Only an https address: the file comes from Planning Center's storage, never a local or plain one.
    if (!isHttps(address)) throw Failure::unexpected("no attachment_url");
    // No Authorization header is set: the address comes out of an answer and may name another
    // host, which has no need of the token.
    net::HttpRequest request;
    request.url = address;
    request.timeout = kRequestTimeout;
    request.maxBytes = static_cast<std::size_t>(PlanningCenter::kLargestFile);
    net::setHeader(request.headers, "User-Agent", "Cantavo");
    net::setHeader(request.headers, "Accept", "");
    net::HttpReply reply =
        co_await onOwnThread([&](const std::atomic<bool>& cancel) { return sendOnce(pco, request, cancel); });
    if (reply.status != 200) throw Failure::http(static_cast<int>(reply.status));
    // The explicit move is needed because a member of a local is not moved by itself; without it
    // up to 30 MB would be copied.
    co_return std::move(reply.body);
}

}  // namespace

// ---- Failures

Failure Failure::http(int status) {
    return Failure(Kind::http, status, {}, 0, "Planning Center answered with the status " + std::to_string(status) + ".");
}
// The detail is kept for text() only; the description stays the same whatever was unexpected.
Failure Failure::unexpected(std::string what) {
    return Failure(Kind::unexpected, 0, std::move(what), 0, "Planning Center's answer was not what was asked for.");
}
Failure Failure::rateLimited(double wait) {
    return Failure(Kind::rateLimited, 0, {}, wait, "Planning Center asked to wait before the next request.");
}

// ---- Client

std::string PlanningCenter::configuredBase(const AppProperties& properties) {
    const auto value = properties.string("CVPlanningCenterURL");
    // back() is reached only once isHttps() has found a host, so the text cannot be empty there.
    if (!value || !isHttps(*value) || value->back() != '/') return kDefaultBase;
    return *value;
}

// Follows name, "data", "id": {"song": {"data": {"id": "42"}}} gives "42" for "song". Each level
// is checked for its kind first, so an odd shape gives none and does not throw.
std::optional<std::string> PlanningCenter::Resource::relationship(std::string_view name) const {
    const auto it = relationships.find(name);
    if (it == relationships.end() || !it->is_object()) return std::nullopt;
    const auto data = it->find("data");
    if (data == it->end() || !data->is_object()) return std::nullopt;
    const auto id = data->find("id");
    if (id == data->end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

PlanningCenter::Document PlanningCenter::document(std::string_view body) {
    // requesting() already limits the transfer to the same size; this check covers bodies handed
    // in directly, before any parsing work.
    if (body.size() > kLargestAnswer) throw UnreadableJson();
    json value = readJson(body);
    if (value.is_discarded()) throw UnreadableJson();
    if (!value.is_object()) throw Failure::unexpected("not a JSON object");
    Document document;
    // An object without "data" is no failure here: it gives an empty document, and the readers
    // then return empty lists or none.
    if (auto data = value.find("data"); data != value.end()) document.data = resourcesOf(*data);
    if (auto included = value.find("included"); included != value.end() && included->is_array())
        document.included = resourcesOf(*included);
    return document;
}

double PlanningCenter::retryAfter(const std::optional<std::string>& value, Date now) {
    const auto seconds = ApiClient::retryAfter(value, now);
    if (!seconds) return 20;
    // Rounding up keeps a retry from going out early: 1.2 becomes 2. The comparison below turns
    // negative results, and the -0.0 that ceil makes of -0.4, into a plain 0.
    const double up = std::ceil(*seconds);
    return up > 0 ? up : 0.0;
}

std::string PlanningCenter::segment(std::string_view id) { return ApiClient::pathSegment(id); }

Task<PlanningCenter::Document> PlanningCenter::request(std::string path, std::string method) const {
    // The copy of the client is made at this call and kept in the coroutine's frame; a member
    // coroutine would hold only a pointer to the object.
    return requesting(*this, std::move(path), std::move(method));
}

Task<std::vector<PlanningCenter::ServiceType>> PlanningCenter::serviceTypes() const {
    return listingServiceTypes(*this);
}

Task<std::vector<PlanningCenter::Plan>> PlanningCenter::upcomingPlans(std::string serviceType) const {
    return listingPlans(*this, std::move(serviceType));
}

Task<PlanningCenter::Items> PlanningCenter::items(std::string serviceType, std::string plan) const {
    return listingItems(*this, std::move(serviceType), std::move(plan));
}

Task<std::vector<PlanningCenter::Section>> PlanningCenter::sections(std::string song, std::string arrangement) const {
    return listingSections(*this, std::move(song), std::move(arrangement));
}

Task<std::vector<PlanningCenter::Attachment>> PlanningCenter::attachments(std::string path) const {
    return listingAttachments(*this, std::move(path));
}

Task<std::string> PlanningCenter::open(std::string attachment) const { return opening(*this, std::move(attachment)); }

Task<std::string> PlanningCenter::download(std::string address) const {
    return downloading(*this, std::move(address));
}

// ---- Readers

std::vector<PlanningCenter::ServiceType> PlanningCenter::serviceTypesIn(const Document& document) {
    std::vector<ServiceType> out;
    for (const auto& r : document.data) out.push_back({r.id, textAttribute(r, "name")});
    return out;
}

std::vector<PlanningCenter::Plan> PlanningCenter::plansIn(const Document& document) {
    std::vector<Plan> out;
    for (const auto& r : document.data) {
        Plan plan{r.id, textAttribute(r, "dates"), std::nullopt, textAttribute(r, "title")};
        if (auto it = r.attributes.find("sort_date"); it != r.attributes.end() && it->is_string())
            plan.sortDate = dates::parseInternetDateTime(it->get<std::string>());
        out.push_back(std::move(plan));
    }
    return out;
}

PlanningCenter::Items PlanningCenter::itemsIn(const Document& document) {
    Items out;
    for (const auto& r : document.data) {
        if (r.type != "Item") continue;
        Item item;
        item.id = r.id;
        item.type = textAttribute(r, "item_type", "item");
        item.title = textAttribute(r, "title");
        if (auto it = r.attributes.find("sequence"); it != r.attributes.end()) {
            // The sequence may come as text or as a number: "3" and 3 both give 3, while "x" and
            // 3.5 give 0.
            if (it->is_string()) item.sequence = decimal(it->get<std::string>());
            else item.sequence = wholeNumber(*it, false).value_or(0);
        }
        item.song = r.relationship("song");
        item.arrangement = r.relationship("arrangement");
        item.customSequence = textsOf(r.attributes, "custom_arrangement_sequence");
        out.items.push_back(std::move(item));
    }
    for (const auto& r : document.included) {
        // Included songs are passed over. An arrangement without a usable sequence still gets an
        // entry, with an empty list, and a repeated id keeps the last one.
        if (r.type == "Arrangement") out.arrangements[r.id] = textsOf(r.attributes, "sequence");
    }
    return out;
}

std::vector<PlanningCenter::Section> PlanningCenter::sectionsIn(const Document& document) {
    if (document.data.empty()) return {};
    // The sections are an attribute of one resource, not resources themselves, so only the first
    // entry of the data is read.
    const auto& attributes = document.data.front().attributes;
    const auto it = attributes.find("sections");
    if (it == attributes.end() || !it->is_array()) return {};
    std::vector<Section> out;
    for (const auto& section : *it) {
        // An entry that is no object voids the whole list, whereas a missing label or lyrics only
        // leaves that text empty.
        if (!section.is_object()) return {};
        Section s;
        if (auto l = section.find("label"); l != section.end() && l->is_string()) s.label = l->get<std::string>();
        if (auto t = section.find("lyrics"); t != section.end() && t->is_string()) s.lyrics = t->get<std::string>();
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<PlanningCenter::Attachment> PlanningCenter::attachmentsIn(const Document& document) {
    std::vector<Attachment> out;
    for (const auto& r : document.data) {
        if (r.type != "Attachment") continue;
        Attachment attachment{r.id, textAttribute(r, "filename"), std::nullopt};
        if (auto it = r.attributes.find("file_size"); it != r.attributes.end()) {
            // A size beyond 64 bits, or below zero, is no size at all.
            const auto size = wholeNumber(*it, true);
            // Zero is kept as a size. Fractions were cut off above, so 1234.9 is stored as 1234.
            if (size && *size >= 0) attachment.size = size;
        }
        out.push_back(std::move(attachment));
    }
    return out;
}

std::optional<std::string> PlanningCenter::attachmentURLIn(const Document& document) {
    if (document.data.empty()) return std::nullopt;
    const std::string address = textAttribute(document.data.front(), "attachment_url");
    // Only https: a file or plain address would be fetched from somewhere Planning Center never put it.
    if (!isHttps(address)) return std::nullopt;
    return address;
}

}  // namespace cantavo
