#pragma once
// The client of Planning Center's Services API (JSON:API over HTTPS). A plain value with no state
// of its own: every call sends one request, or a short run of them after rate-limit answers, and
// hands back parsed resources. It knows nothing of sign-in: `authorization` yields the whole
// "Authorization" value and is asked anew before every send.
//
// Ids from Planning Center's answers go into request paths as one percent-encoded segment each,
// so that an id such as "../x" or "?a=b" can never change which resource a request names (the
// digits of real ids stay as they are).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "core/Task.h"
#include "core/Time.h"
#include "platform/net/HttpClient.h"

namespace cantavo {

class AppProperties;

class PlanningCenter {
public:
    // The client's refusals; they carry no user text of their own.
    class Failure : public Error {
    public:
        enum class Kind { http, unexpected, rateLimited };
        static Failure http(int status);
        static Failure unexpected(std::string what);
        static Failure rateLimited(double wait);

        Kind kind() const { return kind_; }
        int status() const { return status_; }            // http: 0 for an answer that is not HTTP
        const std::string& text() const { return text_; }  // unexpected
        double wait() const { return wait_; }             // rateLimited: seconds
        bool operator==(const Failure& other) const {
            return kind_ == other.kind_ && status_ == other.status_ && text_ == other.text_ && wait_ == other.wait_;
        }

    private:
        Failure(Kind kind, int status, std::string text, double wait, std::string description)
            : Error(std::move(description)), kind_(kind), status_(status), text_(std::move(text)), wait_(wait) {}
        Kind kind_;
        int status_;
        std::string text_;
        double wait_;
    };

    // A body that is not JSON (or nests too deep, or is no UTF-8).
    class UnreadableJson : public Error {
    public:
        UnreadableJson() : Error("Planning Center's answer is not JSON.") {}
    };

    struct ServiceType {
        std::string id;
        std::string name;
        bool operator==(const ServiceType&) const = default;
    };

    struct Plan {
        std::string id;
        std::string dates;  // Planning Center's own display text of the plan's dates
        std::optional<Date> sortDate;
        std::string title;
        bool operator==(const Plan&) const = default;
    };

    // One JSON:API resource object; `attributes` and `relationships` are JSON objects.
    struct Resource {
        std::string type;
        std::string id;
        nlohmann::json attributes = nlohmann::json::object();
        nlohmann::json relationships = nlohmann::json::object();
        // The id a to-one relationship names; none for a missing, null or to-many one.
        std::optional<std::string> relationship(std::string_view name) const;
    };

    struct Document {
        std::vector<Resource> data;
        std::vector<Resource> included;
    };

    struct Attachment {
        std::string id;
        std::string filename;
        std::optional<std::int64_t> size;
        bool operator==(const Attachment&) const = default;
    };

    struct Section {
        std::string label;
        std::string lyrics;
        bool operator==(const Section&) const = default;
    };

    // One item of a plan as Planning Center lists it.
    struct Item {
        std::string id;
        std::string type = "item";
        std::string title;
        std::int64_t sequence = 0;
        std::optional<std::string> song;
        std::optional<std::string> arrangement;
        std::vector<std::string> customSequence;
        bool operator==(const Item&) const = default;
    };

    struct Items {
        std::vector<Item> items;
        // Arrangement id -> its sequence of section labels.
        std::map<std::string, std::vector<std::string>> arrangements;
    };

    // The API's base address when the property names none.
    static constexpr const char* kDefaultBase = "https://api.planningcenteronline.com/services/v2/";
    // JSON answers longer than this are refused, and so are files longer than kLargestFile.
    static constexpr std::size_t kLargestAnswer = 16 * 1024 * 1024;
    static constexpr std::int64_t kLargestFile = 30'000'000;

    // The base address the property "CVPlanningCenterURL" names when it is an https address whose
    // path ends in "/"; the default otherwise.
    static std::string configuredBase(const AppProperties& properties);

    std::function<Task<std::string>()> authorization;
    std::shared_ptr<const net::HttpClient> session;
    // The wait before a retry; the default sleeps on the executor's clock.
    std::function<Task<void>(double seconds)> sleep;
    std::string base = kDefaultBase;

    // One request of a path under `base` ("GET" or "POST"), its body read as a document.
    Task<Document> request(std::string path, std::string method) const;

    static Document document(std::string_view body);
    // Seconds to wait after a 429: the Retry-After number rounded up, or the seconds until its
    // HTTP date (0 once past); 20 when absent, blank, negative, not finite or unreadable.
    static double retryAfter(const std::optional<std::string>& value, Date now);
    // The id as one path segment.
    static std::string segment(std::string_view id);

    Task<std::vector<ServiceType>> serviceTypes() const;
    Task<std::vector<Plan>> upcomingPlans(std::string serviceType) const;
    Task<Items> items(std::string serviceType, std::string plan) const;
    Task<std::vector<Section>> sections(std::string song, std::string arrangement) const;
    // `path`: an attachment list's path without a query, its ids already segments.
    Task<std::vector<Attachment>> attachments(std::string path) const;
    // The https address the attachment can be downloaded from.
    Task<std::string> open(std::string attachment) const;
    // The file's bytes (at most kLargestFile; a longer file fails as a transfer error).
    Task<std::string> download(std::string address) const;

    // The readers of the documents above, for the calls and for checks of hostile answers.
    static std::vector<ServiceType> serviceTypesIn(const Document& document);
    static std::vector<Plan> plansIn(const Document& document);
    static Items itemsIn(const Document& document);
    static std::vector<Section> sectionsIn(const Document& document);
    static std::vector<Attachment> attachmentsIn(const Document& document);
    static std::optional<std::string> attachmentURLIn(const Document& document);
};

}  // namespace cantavo
