#pragma once
// The worship controller as the session controller reaches it: worship listening and its audio
// road (WorshipListening), and what a crash resume puts back (WorshipResume). Main executor only,
// except the audio road's members, which the feed, the meter and the gain guard themselves.
#include <memory>

#include "controller/Surroundings.h"
#include "controller/WorshipListening.h"

namespace cantavo {

class WorshipController;

namespace controller {

class WorshipControl final : public WorshipListening, public WorshipResume {
public:
    explicit WorshipControl(std::shared_ptr<WorshipController> worship);

    // ---- WorshipListening
    bool isOn() const override;
    void stop() override;
    bool hasPlan() const override;
    void start(std::shared_ptr<WorshipDecoding> decoder, std::optional<std::filesystem::path> folder,
               std::string engine, bool levels) override;
    std::vector<std::vector<std::string>> shownLyrics() const override;
    std::shared_ptr<WorshipDecoding> standardDecoder() override;
    const WorshipController* controller() const override { return worship_.get(); }
    bool isListening() const override;
    void yield(std::span<const float> chunk) override;
    void addLevel(std::span<const float> chunk, std::span<const float> arrived) override;
    WorshipGain& gain() override;

    // ---- WorshipResume
    std::optional<std::filesystem::path> sessionPlanFile() const override;
    std::optional<Position> shown() const override;
    bool followsSinging() const override;
    std::optional<PlanFacts> loadPlan(const std::filesystem::path& file, bool startsManual) override;
    bool holds(const Position& position) const override;
    void show(const Position& position, const std::string& why) override;
    void setFollowsSinging(bool follows) override;
    std::string describe(const std::optional<Position>& position) const override;

private:
    std::shared_ptr<WorshipController> worship_;
};

}  // namespace controller
}  // namespace cantavo
