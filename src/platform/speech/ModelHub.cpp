/*
 * Turns a repository's listing on the hub into HubFile entries, page by page, and builds the
 * addresses of its files. The listing loop gets each page from a fetch function, parses the body
 * as JSON and takes the next address from the page's Link header. Over the network, each fetch is
 * one blocking curl transfer whose callbacks fill a Page on the stack, so no state is kept between
 * calls. The parsing half works the same with any other source of pages.
 */
#include "platform/speech/ModelHub.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/JsonReader.h"
#include "core/Numbers.h"
#include "platform/speech/ModelTransfer.h"
#include "platform/speech/RepositoryId.h"

namespace cantavo {
namespace {

constexpr std::size_t kMaxListingBytes = 32 * 1024 * 1024;
constexpr int kMaxPages = 100;

// What the three curl callbacks share during one transfer; curl hands it back to them as the
// untyped user pointer.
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
        // Returning less than was offered makes curl stop with a general write error; the flag
        // lets fetchPage tell this cause from others.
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

// A result other than 0 makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
// fetchPage turns into CancellationError. A null cancel pointer means the transfer cannot be
// cancelled.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* page = static_cast<Page*>(user);
    return page->cancel && page->cancel->load() ? 1 : 0;
}

bool sameLetters(std::string_view a, std::string_view b) {
    // The lengths are compared first because std::equal reads as many characters of b as a has.
    // The casts matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A Link header read from left to right, one character at a time.
class LinkReader {
public:
    explicit LinkReader(std::string_view text) : text_(text) {}

    std::string next() {
        while (true) {
            const std::size_t open = text_.find('<', at_);
            if (open == std::string_view::npos) return {};
            const std::size_t close = text_.find('>', open + 1);
            if (close == std::string_view::npos) return {};
            const std::string_view address = text_.substr(open + 1, close - open - 1);
            at_ = close + 1;
            if (readParameters() && !address.empty()) return std::string(address);
        }
    }

private:
    // The parameters of one link, up to the comma that ends it; whether rel names "next".
    bool readParameters() {
        bool next = false;
        // A comma inside a quoted value does not end the link, because readValue consumes the
        // whole quoted string before this test runs again.
        while (at_ < text_.size() && text_[at_] != ',') {
            if (text_[at_] != ';') {
                ++at_;
                continue;
            }
            ++at_;
            skipBlanks();
            const std::size_t nameStart = at_;
            while (at_ < text_.size() && !isBlank(text_[at_]) && text_[at_] != '=' && text_[at_] != ';' &&
                   text_[at_] != ',') {
                ++at_;
            }
            const std::string_view name = text_.substr(nameStart, at_ - nameStart);
            skipBlanks();
            // A parameter without a value, such as "; foo; rel=next", stops here at the second
            // semicolon, and the outer loop goes on from there.
            if (at_ >= text_.size() || text_[at_] != '=') continue;
            ++at_;
            skipBlanks();
            const std::string value = readValue();
            if (sameLetters(name, "rel") && namesNext(value)) next = true;
        }
        return next;
    }

    // A token or a quoted string (with its backslash escapes).
    std::string readValue() {
        std::string value;
        if (at_ < text_.size() && text_[at_] == '"') {
            ++at_;
            while (at_ < text_.size() && text_[at_] != '"') {
                // Stepping over the backslash takes the next character literally, so an escaped
                // quote does not end the string. A backslash that is the last character is kept as
                // it is.
                if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
                value += text_[at_++];
            }
            if (at_ < text_.size()) ++at_;
            return value;
        }
        while (at_ < text_.size() && !isBlank(text_[at_]) && text_[at_] != ';' && text_[at_] != ',')
            value += text_[at_++];
        return value;
    }

    // Relation types are separated by blanks and compared without regard to case.
    static bool namesNext(std::string_view types) {
        // For "prev next" the words "prev" and "next" are compared in turn and the second matches;
        // "nextpage" does not, since whole words are compared.
        std::size_t i = 0;
        while (i < types.size()) {
            while (i < types.size() && isBlank(types[i])) ++i;
            const std::size_t start = i;
            while (i < types.size() && !isBlank(types[i])) ++i;
            if (sameLetters(types.substr(start, i - start), "next")) return true;
        }
        return false;
    }

    void skipBlanks() {
        while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

HubError unreadableList(std::string_view repo) {
    return HubError("The model hub sent an unreadable file list for " + std::string(repo) + ".", 0, false);
}

// A size as the hub lists it: a whole number of bytes, at least 0 and within 64 bits.
std::optional<std::uint64_t> byteCount(const nlohmann::json& value) {
    // Unsigned is tested first because is_number_integer is also true for unsigned values; after
    // this line it can mean only a signed one.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) return std::nullopt;  // below 0
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 1.5 is refused since its truncation is 1, while 1e3, which JSON parsing also yields as a
        // float, goes on to the range check.
        if (d != std::trunc(d)) return std::nullopt;
        return wholeNumber<std::uint64_t>(d);
    }
    return std::nullopt;
}

// A missing field or one of the wrong type throws a JSON exception here, which listFiles reports
// as an unreadable list. One bad entry therefore fails the whole listing.
HubFile readEntry(const nlohmann::json& item, std::string_view repo) {
    HubFile file;
    file.path = item.at("path").get<std::string>();
    if (!isSafeRelativePath(file.path))
        throw HubError("The model hub listed an unusable file name in " + std::string(repo) + ".", 0, false);
    const auto size = byteCount(item.at("size"));
    if (!size)
        throw HubError("The model hub listed an impossible size for " + file.path + " in " + std::string(repo) + ".", 0,
                       false);
    file.size = *size;
    // The large-file digest wins over the plain oid. Each key is checked with contains first,
    // because operator[] on a const JSON object must not be given an absent key.
    if (item.contains("lfs") && item["lfs"].is_object() && item["lfs"].contains("oid"))
        file.identity = item["lfs"]["oid"].get<std::string>();
    else if (item.contains("oid") && item["oid"].is_string()) file.identity = item["oid"].get<std::string>();
    return file;
}

// One page from the network.
HubPage fetchPage(const std::string& url, const std::string& repo, const DownloadSettings& settings,
                  const std::atomic<bool>* cancel) {
    // Curl keeps raw pointers to this object, so it must outlive the transfer; declared before the
    // handle, it is also destroyed after it.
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
    // Curl leaves the progress callback uncalled by default, and cancelling during a transfer
    // depends on it.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    CURLcode result = curl_easy_perform(c);
    const std::string what = "the file list of " + repo;
    if (result == CURLE_ABORTED_BY_CALLBACK) throw CancellationError();
    // This result comes from the FAILONERROR option that makeEasy sets; without it an error page's
    // body would be parsed as a listing.
    if (result == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        throw HubError("The model hub answered " + std::to_string(status) + " for " + what + ".", status, false);
    }
    // Must come before the general check below, which would report the refused write as a hub that
    // could not be reached.
    if (page.tooLarge) throw HubError("The model hub sent too long a file list for " + repo + ".", 0, false);
    if (result != CURLE_OK)
        throw HubError("The model hub could not be reached for " + what + " (" + curl_easy_strerror(result) + ").", 0,
                       curl::isNetworkFailure(result), curl::isUntrustedServer(result));
    return HubPage{std::move(page.body), std::move(page.link)};
}

}  // namespace

std::vector<HubFile> ModelHub::listFiles(std::string_view repo, std::string_view revision,
                                         const DownloadSettings& settings, const std::atomic<bool>* cancel) {
    const std::string name(repo);
    return listFiles(repo, revision, settings, cancel,
                     [&](const std::string& url) { return fetchPage(url, name, settings, cancel); });
}

std::vector<HubFile> ModelHub::listFiles(std::string_view repo, std::string_view revision,
                                         const DownloadSettings& settings, const std::atomic<bool>* cancel,
                                         const PageFetch& fetch) {
    // Comes first because the identifier goes into the address unescaped.
    RepositoryId::require(repo);
    std::string base = curl::joinAddress(settings.hubAddress, "");
    std::string url = curl::joinAddress(settings.hubAddress, "api/models/" + std::string(repo) + "/tree/" +
                                                                 curl::escapeSegment(revision) + "?recursive=true");
    std::vector<HubFile> files;
    // The page limit also ends a listing whose pages link back to each other.
    for (int pageCount = 0; !url.empty() && pageCount < kMaxPages; ++pageCount) {
        if (cancel && cancel->load()) throw CancellationError();
        HubPage page = fetch(url);
        try {
            auto json = readJson(page.body);
            if (!json.is_array()) throw unreadableList(repo);
            for (const auto& item : json) {
                // Entries of another type, or with none, are skipped before their path and size
                // are read.
                if (!item.is_object() || item.value("type", "") != "file") continue;
                files.push_back(readEntry(item, repo));
            }
        } catch (const nlohmann::json::exception&) {
            throw unreadableList(repo);
        }
        // Later pages are taken from the same server only.
        std::string next = nextPage(page.link);
        // Finding base at position 0 is a prefix test. An address that does not begin with it, or
        // an empty one, leaves url empty and ends the loop.
        url = next.rfind(base, 0) == 0 ? next : std::string();
    }
    return files;
}

std::string ModelHub::nextPage(std::string_view link) { return LinkReader(link).next(); }

std::string ModelHub::fileAddress(std::string_view repo, std::string_view revision, std::string_view path,
                                  const DownloadSettings& settings) {
    RepositoryId::require(repo);
    return curl::joinAddress(settings.hubAddress, std::string(repo) + "/resolve/" + curl::escapeSegment(revision) +
                                                      "/" + curl::escapePath(path));
}

}  // namespace cantavo
