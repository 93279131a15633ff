#pragma once
// What the embedded web video player tells the session controller: where it plays, that it reached
// the end of the video or of its range, and the error code with which it stopped. Called on the
// main executor; an empty function is not called.
#include <functional>

namespace cantavo {

struct YouTubePlayerReports {
    std::function<void(double seconds)> onTime;
    std::function<void()> onFinished;
    std::function<void(int code)> onError;
};

}  // namespace cantavo
