#pragma once
// The web page the local feed serves at "/<key>/": one self-contained HTML page (its style sheet and
// script inline, nothing fetched from elsewhere) that follows the event stream and draws the
// projector picture. Compiled in from data/stream-feed.html.
#include <string_view>

namespace cantavo {

std::string_view streamFeedPage();

}  // namespace cantavo
