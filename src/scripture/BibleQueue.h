#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/Signal.h"
#include "core/Time.h"
#include "core/Uuid.h"
#include "scripture/SpokenReference.h"

namespace cantavo {

class LanguagePack;

// The operator's queue of verses that may be put on the screen. Verses arrive when the preacher
// names them (the session controller queues each mention the scripture recogniser reports) or when
// the operator types a reference. Nothing reaches the congregation until the operator shows a verse:
// the queue keeps the queued items (newest first, with their texts), a selection whose whole chapter
// is previewed, the live verse on the verse display and in the stream feed, and a note after a typed
// reference that could not be queued.
//
// The queue reads no Bible itself: the session controller gives it a lookup and a present hook. It
// lives on the main thread (every operation checks that in a Debug build) and takes no lock; its
// observers hear `changed` after a property they read changes, never when a value is set again.
class BibleQueue {
public:
    enum class Origin { named, typed };  // heard in the sermon, typed by the operator

    // A queued reference with its texts.
    struct Item {
        Uuid id;  // made when first queued; kept when queued again
        int book = 0;
        int chapter = 0;
        VerseRange verses;
        Date time;  // of queuing; renewed when queued again within 300 s
        Origin origin = Origin::named;
        bool check = false;  // to be checked by the operator before showing it
        std::optional<std::string> korean;
        std::optional<std::string> english;

        // "요한복음 3:16-18" ("?" for a book outside the Bible) and "John 3:16-18".
        std::string reference() const;
        std::string englishReference() const;
        bool operator==(const Item&) const = default;
    };

    // The verse on the display.
    struct Live {
        std::optional<Uuid> item;  // the item it was shown from
        int book = 0;
        int chapter = 0;
        int verse = 0;
        std::optional<std::string> korean;
        std::optional<std::string> english;

        std::string reference() const;
        std::string englishReference() const;
        bool operator==(const Live&) const = default;
    };

    // One verse of the previewed chapter.
    struct PreviewVerse {
        int verse = 0;
        std::optional<std::string> korean;
        std::optional<std::string> english;
        bool operator==(const PreviewVerse&) const = default;
    };

    struct Texts {
        std::optional<std::string> korean;  // absent when that language has no Bible or lacks the range
        std::optional<std::string> english;
    };

    // Where texts and chapter lengths come from.
    struct Lookup {
        std::function<Texts(int book, int chapter, VerseRange verses)> text;
        std::function<int(int book, int chapter)> verseCount;  // 0 when the chapter is not known
    };

    struct Steps {
        bool previous = false;
        bool next = false;
        bool operator==(const Steps&) const = default;
    };

    // Puts a verse on the verse display and gives the display's name (none when no display took
    // it), or takes the verse off when given none.
    using Present = std::function<std::optional<std::string>(const std::optional<Live>&)>;

    static constexpr std::size_t kMostItems = 30;
    static constexpr double kRequeueSeconds = 300;

    // "named" or "typed".
    static std::string_view rawValue(Origin origin);

    // An empty queue on the calling thread, which must be the main thread; no lookup, a present hook
    // that shows nothing, the session log and the system clock.
    BibleQueue();
    BibleQueue(const BibleQueue&) = delete;
    BibleQueue& operator=(const BibleQueue&) = delete;

    const std::vector<Item>& items() const { return items_; }
    const std::optional<Live>& live() const { return live_; }
    const std::optional<std::string>& liveDisplay() const { return liveDisplay_; }
    const std::optional<Uuid>& selected() const { return selected_; }
    const std::vector<PreviewVerse>& preview() const { return preview_; }
    const std::optional<int>& previewVerse() const { return previewVerse_; }
    const std::optional<std::string>& note() const { return note_; }
    // The selected item; none when nothing is selected or the item is gone.
    const Item* selectedItem() const;

    // The operator clicked a verse of the preview.
    void setPreviewVerse(std::optional<int> verse);

    // Queues a reference, or moves the same one queued within 300 s to the top. A heard reference
    // becomes the selection unless the operator picked one; a typed one always does.
    void add(int book, int chapter, VerseRange verses, Origin origin, bool check);
    // Selects an item and previews its chapter, on its first verse.
    void select(const Item& item, bool picked);
    // Queues a typed reference; false (with a note) when it cannot be read or is not in the Bible files.
    bool type(std::string_view text);
    // Puts one verse on the display.
    void show(int book, int chapter, int verse, std::optional<Uuid> item);
    // Shows the chosen verse of the preview.
    void showPreviewVerse();
    // Shows the live verse's neighbour in its chapter, never crossing into another chapter.
    void step(int delta);
    Steps canStep() const;
    // Takes the live verse off the display.
    void hide();
    // Hides the verse and empties the queue.
    void clear();
    // Reads every text again after the operator chose another Bible version.
    void refreshTexts();

    // The reference a typed text names: Korean or English as spoken ("요 3:16", "John 3:16", read
    // with `counts`, the chapter counts of the language pack in use), else a compact English form
    // with short book names ("Ps 23", "1 jn 4:8", "gen. 1.1"). Only the first book, the chapter and
    // the verses matter; they are not checked against any Bible here.
    static std::optional<SpokenReference> typedReference(std::string_view text,
                                                         const BibleBooks::ChapterCounts& counts);

    // Set by the session controller whenever it rebuilds its Bible library.
    std::optional<Lookup> lookup;
    // The session's language pack, whose chapter counts a typed reference is read with; set by the
    // session controller with the pack of each session. None: the empty pack (no counts).
    std::shared_ptr<const LanguagePack> pack;
    Present present;
    std::function<void(const std::string&)> log;
    std::function<Date()> now;

    Signal<> changed;

private:
    template <class T>
    void assign(T& field, T value);
    void loadPreview(const Item& item);
    Texts textOf(int book, int chapter, VerseRange verses) const;
    void onMainThread() const;

    std::vector<Item> items_;
    std::optional<Live> live_;
    std::optional<std::string> liveDisplay_;
    std::optional<Uuid> selected_;
    std::vector<PreviewVerse> preview_;
    std::optional<int> previewVerse_;
    bool picked_ = false;  // the selection is the operator's own choice
    std::optional<std::string> note_;
    std::thread::id thread_;
};

}  // namespace cantavo
