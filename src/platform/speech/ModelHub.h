#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "platform/speech/DownloadSettings.h"

namespace cantavo {

// A failed exchange with the model hub or a mirror.
class HubError : public Error {
public:
    HubError(std::string description, long status, bool networkFailure, bool untrustedServer = false)
        : Error(std::move(description)),
          status_(status),
          networkFailure_(networkFailure),
          untrustedServer_(untrustedServer) {}
    // The HTTP status the server answered with; 0 when it gave none.
    long status() const { return status_; }
    // The network failed (no connection, a dropped or stalled transfer), rather than the server
    // answering with an error.
    bool isNetworkFailure() const { return networkFailure_; }
    // The server's TLS certificate did not pass verification: nothing was asked of it.
    bool isUntrustedServer() const { return untrustedServer_; }

private:
    long status_;
    bool networkFailure_;
    bool untrustedServer_;
};

// One file of a repository as the hub lists it.
struct HubFile {
    std::string path;        // relative path, parts joined by "/"
    std::uint64_t size = 0;  // bytes
    std::string identity;    // the hub's content id (the large-file digest when there is one)
};

// One page of a file listing as the hub answered it.
struct HubPage {
    std::string body;
    std::string link;  // the value of its Link header; empty when it has none
};

// The model hub's web interface, as the hub and its mirrors serve it:
//   GET <address>/api/models/<owner>/<name>/tree/<revision>?recursive=true  -> the file list (JSON)
//   GET <address>/<owner>/<name>/resolve/<revision>/<path>                   -> a file (with ranges)
class ModelHub {
public:
    // Every file of the repository at the revision. The repository identifier is checked before
    // any request (InvalidRepositoryId); a file name that could leave the repository's folder
    // makes the list unusable (HubError). Throws CancellationError once `cancel` is raised.
    // Pages are followed through their Link headers (rel="next") on the same server, 100 at most,
    // and `cancel` is looked at before each.
    static std::vector<HubFile> listFiles(std::string_view repo, std::string_view revision,
                                          const DownloadSettings& settings, const std::atomic<bool>* cancel = nullptr);

    // Brings one page of a listing from its address; throws HubError or CancellationError.
    using PageFetch = std::function<HubPage(const std::string& url)>;
    // The same with the pages brought by `fetch` instead of the network.
    static std::vector<HubFile> listFiles(std::string_view repo, std::string_view revision,
                                          const DownloadSettings& settings, const std::atomic<bool>* cancel,
                                          const PageFetch& fetch);
    // The address of the first link of a Link header whose relation types include "next"
    // (<address>; rel="next"); empty when there is none. Reads the header once from start to end.
    static std::string nextPage(std::string_view link);

    // The address of one file.
    static std::string fileAddress(std::string_view repo, std::string_view revision, std::string_view path,
                                   const DownloadSettings& settings);
};

}  // namespace cantavo
