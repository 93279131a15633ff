/*
 * Restores the operator's saved choices at launch, takes in later changes, and derives the texts
 * the window shows from the present state. make() constructs the controller and then runs init(),
 * which fills the observed values from the settings and connects the callbacks. Setters check that
 * they run on the executor, set an observed value and, for lasting choices, write it to the
 * settings. Input choice and gain are kept per device: reloadInputMemory() marks a device change
 * in inputDeviceChange_ while it calls the ordinary setters, which act differently under that
 * mark. Changes of transcript, run state, languages and verse queue are passed on as
 * contentChanged.
 */
#include "controller/CantavoViewModel.h"

#include "assembly/EngineAssembly.h"
#include "audio/AudioLevelMeter.h"
#include "audio/AudioPermissions.h"
#include "audio/AudioRecording.h"
#include "audio/AudioSource.h"
#include "audio/InputGain.h"
#include "audio/InputSwitchCheck.h"
#include "audio/MediaTimeline.h"
#include "audio/MicSource.h"
#include "checks/SoundCheck.h"
#include "controller/WorshipListening.h"
#include "core/Check.h"
#include "core/Settings.h"
#include "language/CurrentLanguagePack.h"
#include "language/Vocabulary.h"
#include "log/SessionLog.h"
#include "pipeline/PipelineEngine.h"
#include "scripture/BibleLibrary.h"
#include "worship/listening/CaptionsAutoLevel.h"
#include "worship/listening/WorshipGain.h"

namespace cantavo {
namespace {

constexpr const char* kSaveSubtitlesKey = "saveSubtitles";
constexpr const char* kRecordAudioKey = "recordAudio";
constexpr const char* kInputDeviceKey = "inputDeviceUID";

// The input memory of a device, made from the plan of the live devices (none: Automatic).
InputMemory memoryOf(const std::optional<std::string>& uid, const AudioInputs& inputs) {
    return InputMemory::make(uid, AudioInputPlan::make(uid, inputs, false, false, std::nullopt));
}

// The gain a device's memory gives its remembered choice: the choice's own, else the device's.
float rememberedGain(const InputMemory& memory, Settings& settings) {
    return memory.ownGain(memory.choice(settings), settings).value_or(memory.gain(settings));
}

}  // namespace

// Construction has two steps because init() calls weak_from_this(), which yields an empty pointer
// until a shared_ptr owns the object. Done in the constructor, the callbacks would never reach the
// controller.
std::shared_ptr<CantavoViewModel> CantavoViewModel::make(Context context) {
    std::shared_ptr<CantavoViewModel> controller(new CantavoViewModel(std::move(context)));
    controller->init();
    return controller;
}

CantavoViewModel::CantavoViewModel(Context context)
    : context_(std::move(context)),
      executor_(context_.executor),
      defaults_(context_.defaults),
      soundCheck_(std::make_shared<SoundCheck>()),
      inputMeter_(std::make_shared<AudioLevelMeter>()),
      youtubeMotion_(std::make_shared<PlayerMotion>()),
      timeline_(std::make_shared<MediaTimeline>()),
      postBack_(context_.executor) {}

CantavoViewModel::~CantavoViewModel() = default;

// Restores the saved choices; starts nothing and watches nothing.
void CantavoViewModel::init() {
    CANTAVO_ASSERT_ON(executor_);
    if (!context_.worship) context_.worship = std::make_shared<controller::WorshipOff>();
    extraVocabularyText_.set(Vocabulary::savedExtras(defaults_));
    const auto group = context_.services.groups->activeGroupID();
    sermonPrep_.set(SermonPrep::atLaunch(defaults_, group));
    const auto pack = context_.packs.current();
    // Made from the sermon prep loaded just above and the current language pack, so both have to
    // be there first.
    preparedSermon_.set(PreparedSermon::make(sermonPrep_.get(), *pack));

    saveSubtitles_.set(defaults_.boolValue(kSaveSubtitlesKey, false));
    bibleLookup_.set(BibleLookupSetting::load(defaults_));
    recordAudio_.set(defaults_.boolValue(kRecordAudioKey, false));
    // The limit is exclusive: 48 passes and 47 does not.
    highPerformanceSupported_ = context_.memoryGB > 47;
    inputDeviceUID_.set(defaults_.string(kInputDeviceKey));

    // The device saved for the launch, with what it remembers; older keys move once.
    launchInputMemory_ = memoryOf(inputDeviceUID_.get(), context_.inputs);
    // The move has to come before the gain and the choice are read, or values still under the
    // older keys would be missed.
    if (auto moved = launchInputMemory_.migrate(defaults_)) log(*moved);
    const float launchGain = rememberedGain(launchInputMemory_, defaults_);
    const bool autoLevel = InputGain::savedAuto(defaults_);
    // The gain object starts with the remembered gain and auto setting, and the observed values
    // below are set to match, so the window and the audio agree from the start.
    inputGain_ = std::make_shared<InputGain>(launchGain, autoLevel, cantavo::captionsAutoLevel());
    inputGainDb_.set(rememberedGain(launchInputMemory_, defaults_));
    captionsAutoLevel_.set(autoLevel);

    // The worship gain: the one stored for the device, else the captions gain; within ±24 dB.
    float worship = WorshipGain::stored(inputDeviceUID_.get(), defaults_).value_or(launchGain);
    // An infinite or NaN gain becomes 0 dB instead of one of the limits.
    worshipGainDb_.set(std::isfinite(worship) ? WorshipGain::clampDb(worship) : 0.0f);

    // The value is set directly and not through setInputChoice(), so restoring it saves and logs
    // nothing.
    inputChoice_.set(launchInputMemory_.choice(defaults_));
    // Both start out equal, but loadedInputMemory_ is replaced in reloadInputMemory() when the
    // device changes.
    loadedInputMemory_ = launchInputMemory_;

    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    // The controller owns this check, so a strong pointer in the callback would form a cycle and
    // neither would be freed.
    inputSwitchCheck_ = std::make_shared<InputSwitchCheck>(executor_, [weak](const std::string& line) {
        if (auto self = weak.lock()) self->log(line);
    });
    // The verse queue's lines belong to this controller's session log, stamped by its clock.
    bibleQueue_.log = [weak](const std::string& line) {
        if (auto self = weak.lock()) self->log(line);
    };
    bibleQueue_.now = [executor = &executor_] { return executor->date(); };
    sessionStart_.set(now());
    sessionPack_ = pack->label();

    watchMediaChoices();

    // The stream feed reads again after anything its picture shows has changed.
    auto* self = this;
    // The handlers drop the values that the signals carry: a listener to contentChanged learns
    // that something changed and reads the state anew.
    contentWatch_.push_back(transcriptChanged.connect([self] { self->contentChanged.emit(); }));
    contentWatch_.push_back(isRunning_.changed.connect([self](bool) { self->contentChanged.emit(); }));
    contentWatch_.push_back(targetLanguage_.changed.connect([self](TargetLanguage) { self->contentChanged.emit(); }));
    // The live verse shows the spoken language's block first.
    contentWatch_.push_back(sourceLanguage_.changed.connect([self](SourceLanguage) { self->contentChanged.emit(); }));
    contentWatch_.push_back(bibleQueue_.changed.connect([self] { self->contentChanged.emit(); }));
    playlistWatch_ = playlist_.changed.connect([self](const std::vector<PlaylistItem>&) { self->updateStayAwake(); });
}

void CantavoViewModel::log(std::string line) { context_.log.write(std::move(line), now()); }

// The executor's clock stamps the log lines here and in the audio callbacks, so their times can be
// compared.
Date CantavoViewModel::now() const { return executor_.date(); }

// ---- Choices

void CantavoViewModel::setInputMode(InputMode mode) {
    CANTAVO_ASSERT_ON(executor_);
    inputMode_.set(mode);
    // The mode is set first, since updateMonitor() is to decide by the new one.
    updateMonitor();
    // The queue belongs to microphone mode, as in showsBibleQueue(). It is hidden and not cleared.
    if (mode != InputMode::microphone) bibleQueue_.hide();
}

void CantavoViewModel::setSourceLanguage(SourceLanguage language) {
    CANTAVO_ASSERT_ON(executor_);
    sourceLanguage_.set(language);
    // The target follows the source: kept when offered, else the first offered (none offered:
    // left alone).
    const auto allowed = TranslationDirection::allowedTargets(language);
    if (allowed.empty() || std::find(allowed.begin(), allowed.end(), targetLanguage_.get()) != allowed.end()) return;
    targetLanguage_.set(allowed.front());
}

void CantavoViewModel::setSaveSubtitles(bool on) {
    CANTAVO_ASSERT_ON(executor_);
    saveSubtitles_.set(on);
    defaults_.setBool(kSaveSubtitlesKey, on);
}

void CantavoViewModel::setRecordAudio(bool on) {
    CANTAVO_ASSERT_ON(executor_);
    recordAudio_.set(on);
    defaults_.setBool(kRecordAudioKey, on);
}

void CantavoViewModel::setStatusMessage(std::string text) {
    CANTAVO_ASSERT_ON(executor_);
    // Compared before the new text is set; afterwards the two would always be equal and nothing
    // would be logged. A repeated message is logged once, and an empty text clears the status
    // without a line.
    const bool logs = !text.empty() && text != statusMessage_.get();
    statusMessage_.set(text);
    if (logs) log("Status: " + text);
}

// ---- Texts

LoadState CantavoViewModel::loadState() {
    const EngineSet& set = engines();
    switch (set.base().kind) {
        case EngineSet::State::Kind::notNeeded: return LoadState::idle();
        case EngineSet::State::Kind::loading: return LoadState::loading(set.progress().value_or("Starting\u2026"));
        case EngineSet::State::Kind::waitingForInternet:
            // Waiting for the internet is shown as a failure, with the engine's own error when it
            // gives one.
            return LoadState::failed(set.baseError().value_or("Waiting for the internet"));
        case EngineSet::State::Kind::ready: return LoadState::ready();
        case EngineSet::State::Kind::failed: return LoadState::failed(set.base().failure);
    }
    // Reached only if the kind holds none of the listed values.
    return LoadState::idle();
}

std::string CantavoViewModel::directionText() const {
    return controller::directionText(sourceLanguage_.get(), targetLanguage_.get());
}

std::string CantavoViewModel::captionWaitingText(bool isRunning, const LoadState& state, const std::string& direction) {
    // Running goes first, so a load state is not shown during a session. Of the load states only
    // loading has its own text here; idle, ready and failed all give the invitation to press
    // Start.
    if (isRunning) return "Translating " + direction + "\u2026";
    if (state.kind == LoadState::Kind::loading) return state.text;
    return "Captions appear here after you press Start.";
}

std::optional<std::string> CantavoViewModel::captionNotice() const {
    if (!isRunning_.get()) return std::nullopt;
    return controller::captionNoticeText(targetLanguage_.get());
}

std::vector<std::vector<std::string>> CantavoViewModel::shownLyrics() const { return context_.worship->shownLyrics(); }

bool CantavoViewModel::worshipOn() const { return context_.worship->isOn(); }

const WorshipController* CantavoViewModel::worshipController() const { return context_.worship->controller(); }

std::optional<BibleVerseContent> CantavoViewModel::bibleVerse() const {
    // Without a live verse there is nothing to show; otherwise the content is made anew with the
    // languages chosen at this moment.
    const auto& live = bibleQueue_.live();
    if (!live) return std::nullopt;
    return BibleVerseContent::make(*live, sourceLanguage_.get(), targetLanguage_.get());
}

// The pack's own terms, then the prepared sermon's and the operator's extra terms.
std::vector<std::string> CantavoViewModel::vocabularyTerms() const {
    return EngineAssembly::vocabulary(*context_.packs.current(), extraVocabularyText_.get(), defaults_,
                                      &preparedSermon_.get());
}

// ---- Input memory

void CantavoViewModel::reloadInputMemory() {
    // Switches to what the present device remembers: its choice first, then the gain that goes
    // with that choice.
    CANTAVO_ASSERT_ON(executor_);
    InputMemory memory = memoryOf(inputDeviceUID_.get(), context_.inputs);
    // The mark has to be set before the setters run. It makes setInputChoice() leave the gain
    // alone and makes saveInputChoice() name the device change as the cause.
    inputDeviceChange_ = memory;
    loadedInputMemory_ = memory;
    setInputChoice(memory.choice(defaults_));
    const float gain = rememberedGain(memory, defaults_);
    // Needed even when the choice stayed the same, since setInputChoice() then returns early. An
    // equal gain is skipped, which avoids a needless save and log line.
    if (gain != inputGainDb_.get()) setInputGainDb(gain);
    // Cleared last. If it stayed, later choices in the panel would be logged as device changes and
    // would no longer bring back their own gain.
    inputDeviceChange_.reset();
}

void CantavoViewModel::saveInputChoice(const InputChoice& was, bool logged) {
    CANTAVO_ASSERT_ON(executor_);
    const InputMemory& memory = inputDeviceChange_ ? *inputDeviceChange_ : loadedInputMemory_;
    memory.saveChoice(inputChoice_.get(), defaults_);
    // The choice is saved in either case; only the line depends on logged, which setInputChoice()
    // passes as false while a live microphone runs.
    if (!logged) return;
    const std::string cause = inputDeviceChange_ ? "the input device changed" : "chosen in the input panel";
    log("Captions hear: " + inputChoice_.get().label() + " (was " + was.label() + "; " + cause +
        (isRunning_.get() ? ", while captions run" : "") + ")");
}

void CantavoViewModel::saveInputGain(float) {
    CANTAVO_ASSERT_ON(executor_);
    const InputMemory& memory = inputDeviceChange_ ? *inputDeviceChange_ : loadedInputMemory_;
    // The gain is filed under the current choice, so a caller that changes both has to set the
    // choice first.
    memory.save(inputGainDb_.get(), inputChoice_.get(), defaults_);
}

void CantavoViewModel::watchInputDevices() {
    CANTAVO_ASSERT_ON(executor_);
    // The watch is set up once; further calls do nothing.
    if (watchingDevices_) return;
    watchingDevices_ = true;
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    deviceWatch_ = AudioInputDevices::watch(
        executor_,
        [weak] {
            auto self = weak.lock();
            // A device that comes or goes during a session, or outside microphone mode, changes
            // nothing here, so the choice and gain of running captions stay as they are.
            if (!self || self->isRunning_.get() || self->inputMode_.get() != InputMode::microphone) return;
            self->reloadInputMemory();
        },
        context_.soundServer);
}

}  // namespace cantavo
