/*
 * Passes the session controller's worship calls on to one shared WorshipController, which keeps
 * the plan, the position and the listening state; nothing is cached here. Audio chunks go to its
 * feed and level meter, while a resume loads a plan and then shows a position in it. The few
 * methods with logic of their own convert positions, check them against the plan, or build a
 * decoder.
 */
#include "controller/WorshipControl.h"

#include "core/Files.h"
#include "platform/speech/LyricRecognizer.h"
#include "worship/control/WorshipController.h"
#include "worship/listening/PocketSphinxWorshipDecoder.h"

namespace cantavo::controller {
namespace {

WorshipController::Position positionOf(const WorshipResume::Position& p) { return {p.song, p.line}; }

}  // namespace

// The pointer must not be null: the methods here use it without a check.
WorshipControl::WorshipControl(std::shared_ptr<WorshipController> worship) : worship_(std::move(worship)) {}

bool WorshipControl::isOn() const { return worship_->isOn(); }

void WorshipControl::stop() { worship_->stop(); }

bool WorshipControl::hasPlan() const { return worship_->plan().has_value(); }

void WorshipControl::start(std::shared_ptr<WorshipDecoding> decoder, std::optional<std::filesystem::path> folder,
                           std::string engine, bool levels) {
    worship_->start(std::move(decoder), std::move(folder), std::move(engine), levels);
}

std::vector<std::vector<std::string>> WorshipControl::shownLyrics() const { return worship_->shownPairs(); }

bool WorshipControl::isListening() const { return worship_->feed().isListening(); }

void WorshipControl::yield(std::span<const float> chunk) { worship_->feed().yield(chunk); }

void WorshipControl::addLevel(std::span<const float> chunk, std::span<const float> arrived) {
    // The arrived chunk counts only when it is as long as the processed one: 480 samples against
    // 441 are metered without it.
    worship_->level().add(chunk, arrived.size() == chunk.size() ? std::optional(arrived) : std::nullopt);
}

std::shared_ptr<WorshipDecoding> WorshipControl::standardDecoder() {
    std::shared_ptr<LyricRecognizer> recognizer;
    try {
        // The constructor reports a missing model by throwing Error; the caller gets null instead,
        // and other exceptions pass through.
        recognizer = std::make_shared<LyricRecognizer>();
    } catch (const Error&) {
        return nullptr;  // the English model is not installed
    }
    auto decoder = std::make_shared<PocketSphinxWorshipDecoder>(std::move(recognizer));
    decoder->setLyrics(worship_->englishLyrics());
    return decoder;
}

WorshipGain& WorshipControl::gain() { return worship_->gain(); }

std::optional<std::filesystem::path> WorshipControl::sessionPlanFile() const { return worship_->sessionPlanFile(); }

std::optional<WorshipResume::Position> WorshipControl::shown() const {
    const auto shown = worship_->shown();
    if (!shown) return std::nullopt;
    return Position{shown->song, shown->line};
}

bool WorshipControl::followsSinging() const { return worship_->followsSinging(); }

std::optional<WorshipResume::PlanFacts> WorshipControl::loadPlan(const std::filesystem::path& file, bool startsManual) {
    const auto text = files::readIfPresent(file);
    if (!text) return std::nullopt;
    auto plan = WorshipPlan::fromJson(*text);
    if (!plan) return std::nullopt;
    // Taken before the plan is moved away below. A file that is absent or does not parse has
    // returned by now, so the plan in use stays.
    PlanFacts facts{plan->date, static_cast<int>(plan->songs.size())};
    worship_->setStartsManual(startsManual);
    worship_->setPlan(std::move(plan));
    return facts;
}

bool WorshipControl::holds(const Position& position) const {
    const auto& plan = worship_->plan();
    // Negative values are refused before the cast to an unsigned index. With two songs, song 1 is
    // the last one held and song 2 is refused.
    if (!plan || position.song < 0 || position.line < 0 || position.song >= static_cast<int>(plan->songs.size())) {
        return false;
    }
    return position.line < static_cast<int>(plan->songs[static_cast<std::size_t>(position.song)].lines().size());
}

void WorshipControl::show(const Position& position, const std::string& why) {
    // A position outside the current plan is dropped silently, so load the plan first.
    if (holds(position)) worship_->show(positionOf(position), why);
}

void WorshipControl::setFollowsSinging(bool follows) { worship_->setFollowsSinging(follows); }

std::string WorshipControl::describe(const std::optional<Position>& position) const {
    return worship_->describe(position ? std::optional(positionOf(*position)) : std::nullopt);
}

}  // namespace cantavo::controller
