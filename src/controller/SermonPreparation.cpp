// The sermon preparation of the church group in use, the extra recognition terms, the question
// about an old preparation at Start, and what follows a change of church group.
#include "controller/CantavoViewModel.h"
#include "core/Check.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "language/CurrentLanguagePack.h"
#include "language/LanguagePack.h"
#include "language/Vocabulary.h"
#include "log/SessionLog.h"
#include "pipeline/PipelineEngine.h"

namespace cantavo {
namespace {

constexpr const char* kPrepKey = "sermonPrep";
// Written when an old preparation is kept and read back by start() under the key of the same name
// in SessionStart.cpp. The two strings must stay equal, or a kept preparation would be asked about
// again.
constexpr const char* kPrepKeptKey = "sermonPrepKeptAt";
constexpr const char* kExtraVocabularyKey = "extraVocabulary";

}  // namespace

// An equal preparation returns early, so nothing is saved, logged or handed to the uploader a
// second time.
void CantavoViewModel::setSermonPrep(SermonPrep prep) {
    CANTAVO_ASSERT_ON(executor_);
    if (prep == sermonPrep_.get()) return;
    sermonPrep_.set(std::move(prep));
    sermonPrepChanged();
}

// Saves the new preparation, rebuilds the prepared form through applySermonPrep(), then logs and
// reports what came of it.
void CantavoViewModel::sermonPrepChanged() {
    const SermonPrep& prep = sermonPrep_.get();
    // Saved twice: once without a group and, when a group is active, once under that group, which
    // is the copy groupChanged() reads on a return to it.
    prep.save(defaults_, std::nullopt);
    const auto group = context_.services.groups->activeGroupID();
    if (group) prep.save(defaults_, group);
    // Must run before preparedSermon_ is read below, or the log and the uploader would get the
    // summary of the previous preparation.
    applySermonPrep();

    const PreparedSermon& prepared = preparedSermon_.get();
    if (prepared.hasContent()) {
        std::string line = "Sermon prep saved (applies from the next line): " + prepared.summary() + " \u00b7 notes " +
                           std::to_string(text::graphemeCount(prep.notes)) + " chars, Korean scripture " +
                           std::to_string(text::graphemeCount(prep.scriptureKorean)) + ", English " +
                           std::to_string(text::graphemeCount(prep.scriptureEnglish));
        if (!prepared.terms.empty()) {
            // The terms the recognizer has room for beside the pack's own.
            const std::size_t pack = context_.packs.current()->vocabulary.size();
            // The sizes are unsigned, so a pack at or over the limit is caught before subtracting.
            // Were the limit 100, a pack of 97 would leave room for 3 terms and a pack of 120 for
            // none.
            const std::size_t room = pack >= Vocabulary::kLimit ? 0 : Vocabulary::kLimit - pack;
            std::string terms;
            for (std::size_t i = 0; i < prepared.terms.size() && i < room; ++i) {
                if (i > 0) terms += ", ";
                terms += prepared.terms[i];
            }
            line += " \u00b7 recognition terms: " + terms;
        }
        log(line);
    } else {
        log("Sermon prep cleared");
    }

    // A cleared preparation is logged above but not handed to the uploader.
    if (!prep.isEmpty()) {
        std::vector<std::string> header = SessionLog::environment();
        header.push_back("Language pack: " + context_.packs.logSummary());
        const auto folder = context_.logsFolder.empty() ? folders::applicationSupport() / "Logs" : context_.logsFolder;
        context_.services.uploader->sermonPrepSaved(prep, prepared, header, now(), folder);
    }
}

// Rebuilds preparedSermon_ from the raw preparation and the current pack. Without an engine only
// the prepared form changes.
void CantavoViewModel::applySermonPrep() {
    CANTAVO_ASSERT_ON(executor_);
    preparedSermon_.set(PreparedSermon::make(sermonPrep_.get(), *context_.packs.current()));
    if (auto pipeline = engine_.get()) {
        pipeline->setVocabulary(vocabularyTerms());
        const PreparedSermon& prepared = preparedSermon_.get();
        // The pipeline gets its own immutable copy, so a later change here cannot alter what it is
        // using. A preparation without content is passed as null.
        pipeline->setSermonPrep(prepared.hasContent() ? std::make_shared<const PreparedSermon>(prepared) : nullptr);
    }
}

// Stores the text and gives a loaded engine the new terms at once, without waiting for the next
// Start.
void CantavoViewModel::setExtraVocabularyText(std::string text) {
    CANTAVO_ASSERT_ON(executor_);
    extraVocabularyText_.set(std::move(text));
    defaults_.setString(kExtraVocabularyKey, extraVocabularyText_.get());
    if (auto pipeline = engine_.get()) pipeline->setVocabulary(vocabularyTerms());
}

void CantavoViewModel::answerPrepQuestion(SermonPrepAge::Answer answer, Settings& defaults) {
    CANTAVO_ASSERT_ON(executor_);
    if (!prepQuestion_.get()) return;
    // Copied before the question is cleared, because clearing it destroys the value the reference
    // points to.
    const SermonPrepAge age = *prepQuestion_.get();
    prepQuestion_.set(std::nullopt);
    auto groups = context_.services.groups;
    log(age.answerLine(answer, [groups](const std::string& id) { return groups->name(id); }));
    switch (answer) {
        case SermonPrepAge::Answer::clear:
            setSermonPrep(SermonPrep{});
            start(true);
            break;
        case SermonPrepAge::Answer::keep:
            // start() passes this stored date to isKept(), which is how the repeated start gets
            // past the question.
            defaults.setDate(kPrepKeptKey, age.savedAt);
            start(true);
            break;
        case SermonPrepAge::Answer::cancel: break;
    }
}

void CantavoViewModel::watchGroupChanges() {
    CANTAVO_ASSERT_ON(executor_);
    // The callback holds the view model weakly, so the watch neither keeps it alive nor calls into
    // it once it is gone.
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    groupWatch_ = context_.services.groups->observe([weak](const controller::Groups::Change& change) {
        if (auto self = weak.lock()) self->groupChanged(change);
    });
}

// With two known groups and more than one group in all, the preparations are swapped. Otherwise a
// preparation that isn't empty stays and prepAfterGroupChange_ records the switch.
void CantavoViewModel::groupChanged(const controller::Groups::Change& change) {
    CANTAVO_ASSERT_ON(executor_);
    refreshBibleFiles();
    // The new group's songs and plan are worship mode's to load.
    auto groups = context_.services.groups;
    if (!change.fromID.empty() && !change.toID.empty() && groups->count() > 1) {
        // The group left keeps its preparation; the new group's comes back.
        sermonPrep_.get().save(defaults_, change.fromID);
        // A group with nothing stored, or with stored text that doesn't parse, begins with an
        // empty preparation.
        SermonPrep next;
        if (auto stored = defaults_.bytes(SermonPrep::key(change.toID))) {
            const std::string json(stored->begin(), stored->end());
            next = SermonPrep::fromJson(json).value_or(SermonPrep{});
        }
        // This also saves under activeGroupID(), so the group service must already report the new
        // group when the change arrives. The old group's copy is saved above, before the value is
        // replaced.
        setSermonPrep(next);
        const PreparedSermon& prepared = preparedSermon_.get();
        log("Sermon Prep of " + change.to + ": " + (sermonPrep_.get().isEmpty() ? "none yet" : prepared.summary()));
        return;
    }
    if (!sermonPrep_.get().isEmpty()) prepAfterGroupChange_.set(GroupSwitch{change.from, change.to});
}

}  // namespace cantavo
