#pragma once
// The libcurl handle of one model-hub request (for the files of this folder only; the header pulls
// in curl.h).
#include <string>

#include "platform/net/Curl.h"
#include "platform/speech/DownloadSettings.h"

namespace cantavo::curl {

// A secure handle (see makeSecureEasy) that fails on HTTP errors and ends when no byte moves for
// the settings' stall time-out.
Easy makeEasy(const std::string& url, const DownloadSettings& settings);

}  // namespace cantavo::curl
