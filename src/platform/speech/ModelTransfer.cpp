/*
 * Adds the hub's failure and stall rules to a handle from makeSecureEasy, and matches header lines
 * for the callbacks.
 */
#include "platform/speech/ModelTransfer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace cantavo::curl {

Easy makeEasy(const std::string& url, const DownloadSettings& settings) {
    Easy easy = makeSecureEasy(url);
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Curl takes whole seconds, so 2.5 becomes 3; the minimum is 1 because 0 would switch the
    // stall check off.
    long stall = std::max(1L, static_cast<long>(std::ceil(settings.stallTimeout.count())));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, std::min(stall, 60L));
    return easy;
}

std::optional<std::string_view> headerValue(std::string_view line, std::string_view lowerName) {
    if (line.size() < lowerName.size()) return std::nullopt;
    for (std::size_t i = 0; i < lowerName.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != static_cast<unsigned char>(lowerName[i]))
            return std::nullopt;
    }
    // The result is a view into line, with leading blanks kept.
    return line.substr(lowerName.size());
}

}  // namespace cantavo::curl
