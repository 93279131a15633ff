#pragma once
// What the views read and set of the local stream feed service: whether it serves, its addresses
// and its state, with the texts the stream feed panel shows; the verse queue panel reads whether it
// serves, since a verse no display took is still seen there. The stream feed service implements it;
// StreamFeedOff stands in where there is none. Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "core/Signal.h"
#include "display/StreamFeedStatus.h"

namespace cantavo {

class StreamFeedState {
public:
    virtual ~StreamFeedState() = default;

    // The feed should serve. Setting it stores the choice and starts or stops the server.
    virtual bool isOn() const = 0;
    virtual void setOn(bool on) = 0;
    // One web address per local IPv4 address while the server runs; empty without one.
    virtual std::vector<std::string> urls() const = 0;
    virtual StreamFeedStatus status() const = 0;

    // After any of the above changed.
    Signal<> changed;
};

// Stands in for the stream feed service: the feed stays off. Switching it on says that this build
// cannot serve it, as a failure, rather than do nothing.
class StreamFeedOff final : public StreamFeedState {
public:
    static constexpr const char* kUnavailable = "The stream feed is not part of this version of Cantavo.";

    bool isOn() const override { return false; }
    void setOn(bool on) override;
    std::vector<std::string> urls() const override { return {}; }
    StreamFeedStatus status() const override { return status_; }

private:
    StreamFeedStatus status_;
};

namespace streamFeedPanel {

// The header's count: nothing while the feed is off; "<n> connected" with a browser or more
// (primary), else "No one connected" (secondary).
struct ViewersCount {
    bool shown = false;
    std::string text;
    bool primary = false;
    bool operator==(const ViewersCount&) const = default;
};
ViewersCount viewersCount(bool isOn, const StreamFeedStatus& status);
// The browsers the count and the main window's title tell of: none while the feed is off, 0 but
// while connected.
std::optional<int> viewers(bool isOn, const StreamFeedStatus& status);

inline constexpr const char* kSwitch = "Serve the projector on this network";
inline constexpr const char* kNoAddress = "No network address: connect this computer to the church's network";
inline constexpr const char* kCopyHelp = "Copy the address for the streaming computer";
extern const char* const kNote;

}  // namespace streamFeedPanel
}  // namespace cantavo
