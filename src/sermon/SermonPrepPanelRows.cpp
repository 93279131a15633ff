/*
 * Builds the sidebar panel's rows in one pass from the controller's values and the surroundings,
 * without changing either. Each language's Bible row is chosen by bibleRow, which may give none.
 * The lines about the prep come last and stop early when nothing was derived from it; otherwise
 * SermonPrepAge::check, which also decides the question at Start, supplies the age note.
 */
#include "sermon/SermonPrepPanelRows.h"

#include <chrono>

#include "language/LanguagePack.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonDates.h"
#include "sermon/SermonPrep.h"
#include "sermon/SermonPrepController.h"

namespace cantavo {
namespace {

using Language = BibleLibrary::Language;

std::string menuHelp(Language language) {
    return "The wording shown when the preacher names a verse. Readings are recognized from every " +
           std::string(BibleLibrary::text(language)) + " file.";
}

// The row of a language: a menu when it has two or more Bibles, the built-in Bible's fixed label
// when that is its only one, else none (one Bible leaves nothing to choose).
std::optional<SermonPrepPanelRows::BibleRow> bibleRow(const SermonPrepController& controller, Language language,
                                                      bool lookupOn) {
    SermonPrepPanelRows::BibleRow row;
    row.language = language;
    row.title = SermonPrepPanelRows::bibleTitle(language);
    std::vector<std::string> names = controller.bibleNames(language);
    if (names.size() >= 2) {
        const std::optional<std::string> shown = controller.shownBible(language);
        // Falls back to the first name so that the menu has a choice. This must read names before
        // the next line moves them away.
        row.selected = shown ? *shown : names.front();
        row.names = std::move(names);
        row.help = menuHelp(language);
        row.enabled = lookupOn;
        return row;
    }
    // Reached with no name or one. A single Korean file, or a single English one other than the
    // built-in, gets no label and therefore no row.
    row.label = SermonPrepPanelRows::bundledEnglishLabel(language, names);
    if (!row.label) return std::nullopt;
    return row;
}

}  // namespace

// These callbacks get a working default because the rows are built by calling them without a test,
// and calling an empty std::function throws. Only observe stays empty, so whoever uses it has to
// test it.
SermonPrepSurroundings::SermonPrepSurroundings()
    : languagePack([] { return std::make_shared<const LanguagePack>(); }),
      signedIn([] { return false; }),
      activeGroup([] { return std::optional<std::string>(); }),
      groupName([](const std::string& id) { return id; }),
      now([] { return std::chrono::system_clock::now(); }) {}

SermonPrepPanelRows SermonPrepPanelRows::of(const SermonPrepController& controller,
                                            const SermonPrepSurroundings& surroundings) {
    SermonPrepPanelRows rows;
    const SermonPrep& prep = controller.sermonPrep();
    // The button goes by the pasted texts, whereas the status further down goes by what was
    // derived from them.
    rows.prepButton = std::string(prep.isEmpty() ? kAddTitle : kEditTitle);

    const bool hasFiles = !controller.bibleFiles().empty();
    rows.bibleLookup = controller.bibleLookup();
    // Without files only the checkbox is disabled; bibleLookup still shows the stored choice.
    rows.bibleLookupEnabled = hasFiles;
    for (Language language : {Language::korean, Language::english}) {
        if (auto row = bibleRow(controller, language, rows.bibleLookup)) rows.bibles.push_back(std::move(*row));
    }
    rows.bibleFilesHint = !hasFiles;

    const std::shared_ptr<const LanguagePack> pack = surroundings.languagePack();
    // The hint needs a pack whose layers are exactly "core"; one further layer turns it off. The
    // null test has to come before the layers are read.
    rows.signInHint = pack && pack->layers == std::vector<std::string>{"core"} && !surroundings.signedIn();

    const PreparedSermon& prepared = controller.preparedSermon();
    // Returning here leaves pasted and ageNote empty, so a prep that yielded nothing shows no date
    // either.
    if (!prepared.hasContent()) {
        rows.status = std::string(kEmptyStatus);
        return rows;
    }
    rows.status = "Prepared: " + prepared.summary();
    if (prep.updatedAt) {
        const Date now = surroundings.now();
        rows.pasted = "Pasted " + sermondates::dateAndShortTime(*prep.updatedAt, surroundings.locale);
        // Gives nothing for a prep saved within a day for the active group, and ageNote then stays
        // empty.
        if (auto age = SermonPrepAge::check(prep, surroundings.activeGroup(), now)) {
            rows.ageNote = age->panelNote(surroundings.groupName);
        }
    }
    return rows;
}

std::optional<std::string> SermonPrepPanelRows::bundledEnglishLabel(Language language,
                                                                    const std::vector<std::string>& names) {
    // The size is tested before front(), which must not be called on an empty list.
    if (language == Language::english && names.size() == 1 && names.front() == BibleLibrary::kBuiltInName) {
        return names.front();
    }
    return std::nullopt;
}

std::string SermonPrepPanelRows::bibleTitle(Language language) {
    return std::string(BibleLibrary::text(language)) + " Bible";
}

}  // namespace cantavo
