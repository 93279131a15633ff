#pragma once
// What the session controller needs of worship mode, which follows the congregation's singing:
// whether it is on, its shown lyrics, and the road of the session audio to its listener. The
// listener's feed, its level meter and its gain each guard their own state, so the audio thread
// reaches them without the main executor.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "worship/listening/WorshipGain.h"

namespace cantavo {
class WorshipController;
class WorshipDecoding;
}

namespace cantavo::controller {

class WorshipListening {
public:
    virtual ~WorshipListening() = default;

    // ---- Main executor
    virtual bool isOn() const = 0;
    virtual void stop() = 0;
    // A service plan is loaded: worship mode can start.
    virtual bool hasPlan() const = 0;
    // Starts worship mode over the decoder: the worship files go into `folder`
    // (none: no files), `engine` names the engine in the log, `levels`: the worship gain and level
    // apply to this input.
    virtual void start(std::shared_ptr<WorshipDecoding> decoder, std::optional<std::filesystem::path> folder,
                       std::string engine, bool levels) = 0;
    // The lyric lines on screen, one block per lyric pair; empty while worship mode is off.
    virtual std::vector<std::vector<std::string>> shownLyrics() const = 0;
    // A decoder of this computer's standard engine, English only, over the planned and the library's
    // lyrics; none when it has none.
    virtual std::shared_ptr<WorshipDecoding> standardDecoder() { return nullptr; }
    // The worship controller behind it, for what the operator's marks read; none without one.
    virtual const WorshipController* controller() const { return nullptr; }

    // ---- Any thread
    // The listener takes audio now (its feed has a stream).
    virtual bool isListening() const = 0;
    // Hands a chunk to the listener's stream, when it still has one.
    virtual void yield(std::span<const float> chunk) = 0;
    // Folds a chunk (and the chunk as it arrived) into the worship level meter.
    virtual void addLevel(std::span<const float> chunk, std::span<const float> arrived) = 0;
    virtual WorshipGain& gain() = 0;
};

// Worship mode where this build has none: always off, never listening.
class WorshipOff : public WorshipListening {
public:
    bool isOn() const override { return false; }
    void stop() override {}
    bool hasPlan() const override { return false; }
    void start(std::shared_ptr<WorshipDecoding>, std::optional<std::filesystem::path>, std::string, bool) override {}
    std::vector<std::vector<std::string>> shownLyrics() const override { return {}; }
    bool isListening() const override { return false; }
    void yield(std::span<const float>) override {}
    void addLevel(std::span<const float>, std::span<const float>) override {}
    WorshipGain& gain() override { return gain_; }

private:
    WorshipGain gain_{0, false};
};

}  // namespace cantavo::controller
