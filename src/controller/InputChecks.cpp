// The controller as the input alarm and the idle-stop watches see it.
#include "checks/InputChecksController.h"
#include "checks/SoundCheck.h"
#include "controller/CantavoViewModel.h"
#include "core/Check.h"
#include "worship/control/WorshipController.h"

namespace cantavo {
namespace {

// Reads the controller while it lives; once it is gone, nothing runs and nothing is heard.
class ControllerInputChecks : public InputChecksController {
public:
    // The controller is held weakly because it keeps this object itself; a strong pointer would
    // form a cycle and neither would be freed. The sound check is shared, so it stays usable
    // without the controller.
    ControllerInputChecks(std::weak_ptr<CantavoViewModel> controller, std::shared_ptr<SoundCheck> soundCheck)
        : controller_(std::move(controller)), soundCheck_(std::move(soundCheck)) {}

    InputMode inputMode() const override {
        auto c = controller_.lock();
        // The microphone stands in as the mode once the controller is gone.
        return c ? c->inputMode().get() : InputMode::microphone;
    }
    bool isRunning() const override {
        // The lock keeps the controller alive until the call returns, so it cannot vanish between
        // the test and the use.
        auto c = controller_.lock();
        return c && c->isRunning();
    }
    bool isMonitoring() const override {
        auto c = controller_.lock();
        return c && c->isMonitoring().get();
    }
    bool isQuitting() const override {
        auto c = controller_.lock();
        return c && c->isQuitting;
    }
    // The reference is valid as long as something owns the sound check, which this object does;
    // the pointer must not be null.
    SoundCheck& soundCheck() override { return *soundCheck_; }
    std::optional<std::string> inputDeviceUID() const override {
        auto c = controller_.lock();
        return c ? c->inputDeviceUID().get() : std::nullopt;
    }
    float inputGainDb() const override {
        auto c = controller_.lock();
        // 0 dB means unchanged gain, a neutral answer when there is no controller.
        return c ? c->inputGainDb().get() : 0.0f;
    }
    // Takes a snapshot by value of what has been heard and shown, so two marks taken at different
    // times can be compared. Without a controller it is a default mark.
    LineMark lineMark() const override {
        LineMark mark;
        if (auto c = controller_.lock()) {
            // Counts only entries that hold a line: a line, an entry without one and another line
            // add 2.
            for (const auto& entry : c->transcript().entries()) mark.captionLines += entry.line() ? 1 : 0;
            mark.partialText = c->partialText().get();
            // Without a worship controller the lyric fields keep their defaults, while the caption
            // fields above are still filled.
            if (const auto* worship = c->worshipController()) {
                if (const auto& heard = worship->heard()) mark.heardLyric = LyricPosition{heard->song, heard->line};
                if (const auto& shown = worship->shown()) mark.shownLyric = LyricPosition{shown->song, shown->line};
                // Both conditions are needed: the texts are read through the second value, which
                // may be empty while the first is set.
                if (worship->unlisted() && worship->unlistedHeard()) {
                    mark.unlistedLyric = LyricTexts{worship->unlistedHeard()->korean, worship->unlistedHeard()->english};
                }
            }
        }
        return mark;
    }
    // Takes a snapshot of the settings an operator can change. Enum values are copied into
    // strings, so the mark owns its text and stays valid after the controller is gone.
    OperatorMark operatorMark() const override {
        OperatorMark mark;
        if (auto c = controller_.lock()) {
            mark.worshipOn = c->worshipOn();
            mark.worshipStarting = c->worshipStarting().get();
            if (const auto* worship = c->worshipController()) {
                mark.worshipHeld = worship->held();
                mark.operatorBlank = worship->operatorBlank();
                mark.cueBlank = worship->cueBlank();
                mark.focusSong = worship->focusSong();
                mark.listening = std::string(WorshipController::rawValue(worship->listening()));
                mark.layout = std::string(rawValue(worship->layout()));
                mark.style = std::string(rawValue(worship->style()));
                mark.lyricSize = worship->lyricSize();
            }
            // Outside the worship block, so the input, engine and language fields are filled even
            // when there is no worship controller.
            mark.inputGainDb = c->inputGainDb().get();
            mark.inputChoice = c->inputChoice().get();
            mark.inputDeviceUID = c->inputDeviceUID().get();
            mark.translationEngine = std::string(rawValue(c->translationEngine()));
            mark.sourceLanguage = std::string(rawValue(c->sourceLanguage().get()));
            mark.targetLanguage = std::string(rawValue(c->targetLanguage()));
        }
        return mark;
    }
    void toggle() override {
        if (auto c = controller_.lock()) c->toggle();
    }

private:
    std::weak_ptr<CantavoViewModel> controller_;
    std::shared_ptr<SoundCheck> soundCheck_;
};

}  // namespace

// Makes the adapter on the first call and returns the same one afterwards, so all callers share
// it; the unlocked check relies on staying on the executor. The controller must already be owned
// by a `shared_ptr`: called from its constructor, `weak_from_this` would be empty, and the stored
// adapter would report a missing controller for good.
std::shared_ptr<InputChecksController> CantavoViewModel::inputChecks() {
    CANTAVO_ASSERT_ON(executor_);
    if (!inputChecks_) inputChecks_ = std::make_shared<ControllerInputChecks>(weak_from_this(), soundCheck_);
    return inputChecks_;
}

}  // namespace cantavo
