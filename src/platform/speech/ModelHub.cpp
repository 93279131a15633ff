#include "platform/speech/ModelHub.h"

#include <nlohmann/json.hpp>

#include "core/Regex.h"
#include "platform/speech/ModelTransfer.h"
#include "platform/speech/RepositoryId.h"

namespace cantavo {
namespace {

constexpr std::size_t kMaxListingBytes = 32 * 1024 * 1024;
constexpr int kMaxPages = 100;

struct Page {
    std::string body;
    std::string link;
    const std::atomic<bool>* cancel = nullptr;
    bool tooLarge = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* page = static_cast<Page*>(user);
    std::size_t n = size * count;
    if (page->body.size() + n > kMaxListingBytes) {
        page->tooLarge = true;
        return 0;
    }
    page->body.append(data, n);
    return n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* page = static_cast<Page*>(user);
    std::string_view line(data, size * count);
    if (auto link = curl::headerValue(line, "link:")) page->link = std::string(*link);
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* page = static_cast<Page*>(user);
    return page->cancel && page->cancel->load() ? 1 : 0;
}

// The address of rel="next" in a Link header, if any.
std::string nextPage(const std::string& link) {
    static const Regex pattern(R"(<([^>]+)>\s*;\s*rel="?next"?)");
    auto match = pattern.firstMatch(link);
    return match ? match->text(1) : std::string();
}

HubFile readEntry(const nlohmann::json& item, std::string_view repo) {
    HubFile file;
    file.path = item.at("path").get<std::string>();
    if (!isSafeRelativePath(file.path))
        throw HubError("The model hub listed an unusable file name in " + std::string(repo) + ".", 0, false);
    file.size = item.at("size").get<std::uint64_t>();
    if (item.contains("lfs") && item["lfs"].is_object() && item["lfs"].contains("oid"))
        file.identity = item["lfs"]["oid"].get<std::string>();
    else if (item.contains("oid") && item["oid"].is_string())
        file.identity = item["oid"].get<std::string>();
    return file;
}

}  // namespace

std::vector<HubFile> ModelHub::listFiles(std::string_view repo, std::string_view revision,
                                         const DownloadSettings& settings, const std::atomic<bool>* cancel) {
    RepositoryId::require(repo);
    std::string base = curl::joinAddress(settings.hubAddress, "");
    std::string url = curl::joinAddress(settings.hubAddress, "api/models/" + std::string(repo) + "/tree/" +
                                                                 curl::escapeSegment(revision) + "?recursive=true");
    std::string what = "the file list of " + std::string(repo);
    std::vector<HubFile> files;
    for (int pageCount = 0; !url.empty() && pageCount < kMaxPages; ++pageCount) {
        Page page;
        page.cancel = cancel;
        auto easy = curl::makeEasy(url, settings);
        CURL* c = easy.get();
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &page);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &page);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &page);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        CURLcode result = curl_easy_perform(c);
        if (result == CURLE_ABORTED_BY_CALLBACK) throw CancellationError();
        if (result == CURLE_HTTP_RETURNED_ERROR) {
            long status = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            throw HubError("The model hub answered " + std::to_string(status) + " for " + what + ".", status, false);
        }
        if (page.tooLarge) throw HubError("The model hub sent too long a file list for " + std::string(repo) + ".", 0, false);
        if (result != CURLE_OK)
            throw HubError("The model hub could not be reached for " + what + " (" + curl_easy_strerror(result) + ").",
                           0, curl::isNetworkFailure(result), curl::isUntrustedServer(result));
        try {
            auto json = nlohmann::json::parse(page.body);
            if (!json.is_array()) throw HubError("The model hub sent an unreadable file list for " + std::string(repo) + ".", 0, false);
            for (const auto& item : json) {
                if (!item.is_object() || item.value("type", "") != "file") continue;
                files.push_back(readEntry(item, repo));
            }
        } catch (const nlohmann::json::exception&) {
            throw HubError("The model hub sent an unreadable file list for " + std::string(repo) + ".", 0, false);
        }
        // Later pages are taken from the same server only.
        std::string next = nextPage(page.link);
        url = next.rfind(base, 0) == 0 ? next : std::string();
    }
    return files;
}

std::string ModelHub::fileAddress(std::string_view repo, std::string_view revision, std::string_view path,
                                  const DownloadSettings& settings) {
    RepositoryId::require(repo);
    return curl::joinAddress(settings.hubAddress, std::string(repo) + "/resolve/" + curl::escapeSegment(revision) + "/" +
                                                      curl::escapePath(path));
}

}  // namespace cantavo
