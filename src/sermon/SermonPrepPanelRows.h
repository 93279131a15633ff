#pragma once
// The sermon prep panel of the main window's sidebar, as rows of texts and states: the button that
// opens the editor, Bible Lookup and the wording shown per language, the hints, and the line that
// tells what the stored prep yielded and when it was pasted. Made afresh from the controller each
// time the panel is drawn; the panel itself keeps nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Signal.h"
#include "core/Time.h"
#include "scripture/BibleLibrary.h"
#include "sermon/SermonPrepAge.h"

namespace cantavo {

class LanguagePack;
class SermonPrepController;

// What the panel and the editor read besides the session controller. The defaults suit a build
// without an account or church groups: the empty language pack, signed out, no active group, a
// group shown by its id, the system clock and the user's locale. The application gives the
// current pack of its holder (CurrentLanguagePack).
struct SermonPrepSurroundings {
    using Observe = std::function<Connection(std::function<void()> changed)>;

    // The language pack in use.
    std::function<std::shared_ptr<const LanguagePack>()> languagePack;
    // A device token is stored: this computer is signed in to the service.
    std::function<bool()> signedIn;
    // The church group in use; none while this computer has fewer than two.
    std::function<std::optional<std::string>()> activeGroup;
    // A church group's display name for its id.
    SermonPrepAge::GroupName groupName;
    std::function<Date()> now;
    // The ICU locale the pasted time is written in; the user's own when empty.
    std::string locale;
    // When given: calls `changed` on the main thread after the language pack, the sign-in or the
    // church groups changed, until the connection goes. Without it the panel draws these afresh
    // with every change the controller tells of. (The language pack tells of a new pack on the
    // thread that installed it: a caller posts that to the main thread first.)
    Observe observe;

    SermonPrepSurroundings();
};

struct SermonPrepPanelRows {
    // The row of one Bible language: a menu of its names, or the built-in Bible's fixed label.
    struct BibleRow {
        BibleLibrary::Language language = BibleLibrary::Language::korean;
        std::string title;                 // "Korean Bible", "English Bible"
        std::vector<std::string> names;    // the menu's names; empty in the fixed row
        std::string selected;              // the menu's choice
        std::optional<std::string> label;  // the fixed row's version name
        std::string help;                  // the menu row's tooltip; empty in the fixed row
        bool enabled = true;               // a menu row only while Bible Lookup is on
        bool operator==(const BibleRow&) const = default;
    };

    static constexpr std::string_view kSidebarTitle = "Sermon Prep";
    static constexpr std::string_view kSidebarSymbol = "text.book.closed";
    static constexpr std::string_view kAddTitle = "Add Notes and Scripture…";
    static constexpr std::string_view kEditTitle = "Edit Notes and Scripture…";
    static constexpr std::string_view kBibleLookupTitle = "Bible Lookup";
    static constexpr std::string_view kBibleLookupHelp =
        "When the preacher names a book, chapter and verse, the verse comes from the Bible files in "
        "Documents › Cantavo › Bibles. With Audio Input it waits in Bible verses above the captions until "
        "you show it full screen; with a video or file it goes into the captions. A reading of it is "
        "captioned in the Bible's words. You can switch it during the sermon.";
    static constexpr std::string_view kBibleFilesHint =
        "To use it, put your Bible files (.bdb) in Documents › Cantavo › Bibles.";
    static constexpr std::string_view kSignInHint =
        "Sign in to get the full language pack: better names and Bible terms.";
    static constexpr std::string_view kEmptyStatus =
        "Paste the sermon notes and the passages before the service, for better names, terms and verses.";

    std::string prepButton;           // kAddTitle or kEditTitle
    bool bibleLookup = false;         // the checkbox's state
    bool bibleLookupEnabled = false;  // only with Bible files
    std::vector<BibleRow> bibles;     // Korean before English; a language may have none
    bool bibleFilesHint = false;
    bool signInHint = false;
    std::string status;                 // kEmptyStatus, or "Prepared: " and the prep's summary
    std::optional<std::string> pasted;  // "Pasted Dec 14, 2026, 5:32 PM", when the prep has a save time
    std::string ageNote;                // " · from Youth · 3 days old"; empty when nothing is wrong
    bool operator==(const SermonPrepPanelRows&) const = default;

    // The rows as the controller's values and the surroundings give them now.
    static SermonPrepPanelRows of(const SermonPrepController& controller, const SermonPrepSurroundings& surroundings);

    // The built-in English Bible's name when it is the only English Bible: the fixed row's label.
    static std::optional<std::string> bundledEnglishLabel(BibleLibrary::Language language,
                                                          const std::vector<std::string>& names);
    // "Korean Bible" or "English Bible".
    static std::string bibleTitle(BibleLibrary::Language language);
};

}  // namespace cantavo
