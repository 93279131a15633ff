#pragma once
// The libcurl handle of one model-hub request (for the files of this folder only; the header pulls
// in curl.h).
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/Curl.h"
#include "platform/speech/DownloadSettings.h"

namespace cantavo::curl {

// A secure handle (see makeSecureEasy) that fails on HTTP errors and ends when no byte moves for
// the settings' stall time-out.
Easy makeEasy(const std::string& url, const DownloadSettings& settings);

// What follows the header name in one header line when the line is that header (the name given
// in lower case with its colon, as "link:"), matched without regard to case.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view lowerName);

}  // namespace cantavo::curl
