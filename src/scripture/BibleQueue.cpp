/*
 * Holds the queue of Bible references, the selected one with a preview of its chapter, and the
 * verse now on display. Typed text goes through type(), which parses it and checks it against the
 * lookup, to add(), which puts it at the front and may select it; show() then hands a verse to the
 * present callback and keeps the display name that comes back. Visible state is written through
 * assign(), which reports real changes. The methods that change state belong on the thread that
 * built the queue. While no lookup is set, texts are empty and verse counts are 0.
 */
#include "scripture/BibleQueue.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/Regex.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "log/SessionLog.h"
#include "scripture/BibleBooks.h"
#include "scripture/HeardScripture.h"

namespace cantavo {
namespace {

// Short English book names and the book name each stands for, lower case.
const std::map<std::string, std::string>& englishShort() {
    // clang-format off
    static const std::map<std::string, std::string> table = {
        {"jn", "john"},         {"jhn", "john"},        {"ps", "psalms"},  {"psa", "psalms"}, {"pss", "psalms"},
        {"mt", "matthew"},      {"mk", "mark"},         {"mrk", "mark"},   {"lk", "luke"},    {"jas", "james"},
        {"phil", "philippians"}, {"php", "philippians"}, {"phm", "philemon"}, {"jud", "judges"}, {"jdg", "judges"},
        {"jude", "jude"},       {"song", "song"},       {"sos", "song"},   {"rev", "revelation"},
    };
    // clang-format on
    return table;
}

// The groups are volume, book letters, chapter, first verse and last verse: "1 Jn 4:7-9" gives 1,
// Jn, 4, 7 and 9. The pattern is anchored at both ends, so a reference inside a longer sentence
// does not match.
const Regex& typedEnglish() {
    static const Regex pattern(
        R"re(^\s*([1-3])?\s*([A-Za-z]+)\.?\s*(\d{1,3})(?:\s*[:.]\s*(\d{1,3})(?:\s*[-–]\s*(\d{1,3}))?)?\s*$)re");
    return pattern;
}

// Gives nothing for a group that took no part in the match, which is how a missing volume or verse
// is told from a number.
std::optional<int> integer(const Regex::Match& m, std::size_t group) {
    if (!m.has(group)) return std::nullopt;
    const std::string& digits = m.text(group);
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

// The English book name a typed name stands for: a short form, a whole name, or the beginning (two
// letters or more) of exactly one name.
std::optional<std::string> bookName(const std::string& typed) {
    // Short forms are replaced before names are compared, because some begin more than one name:
    // "phil" starts both philippians and philemon. In the loop an exact name wins at once,
    // whatever longer names were collected before it.
    std::string name = text::lowercased(typed);
    if (auto found = englishShort().find(name); found != englishShort().end()) name = found->second;
    std::vector<std::string> starting;
    for (const auto& candidate : BibleBooks::englishNames()) {
        std::string lower = text::lowercased(candidate);
        if (lower == name) return lower;
        if (lower.starts_with(name)) starting.push_back(lower);
    }
    if (name.size() >= 2 && starting.size() == 1) return starting.front();
    return std::nullopt;
}

// Sets no upper limit on the chapter; type() turns away a chapter for which the lookup counts no
// verses.
std::optional<SpokenReference> compactEnglish(std::string_view text) {
    auto m = typedEnglish().firstMatch(text);
    if (!m || !m->has(2)) return std::nullopt;
    auto chapter = integer(*m, 3);
    if (!chapter || *chapter < 1) return std::nullopt;
    auto name = bookName(m->text(2));
    if (!name) return std::nullopt;
    std::optional<int> volume = integer(*m, 1);

    std::vector<int> numbers;
    for (const auto& entry : BibleBooks::numbered())
        if (text::lowercased(BibleBooks::all()[static_cast<std::size_t>(entry.entry)].english) == *name)
            numbers.push_back(entry.number);
    int book;
    if (numbers.size() == 1) {
        book = numbers.front();  // a typed volume of a one-volume book is ignored
    } else if (*name == "john") {
        // John is apart because the Gospel and the letters share the name, so a volume cannot
        // serve as a position in the list. Plain "John" is book 43, and volumes 1 to 3 give 62 to
        // 64.
        book = volume ? 61 + *volume : 43;
    } else {
        // A name shared by several books needs its volume, and one beyond the last is refused.
        // This also catches an empty list, since any volume is greater than 0.
        if (!volume || *volume > static_cast<int>(numbers.size())) return std::nullopt;
        book = numbers[static_cast<std::size_t>(*volume) - 1];
    }

    SpokenReference reference{{book}, *chapter, std::nullopt, true, false};
    // Without a verse the range stays unset and the caller chooses. A last verse below the first
    // is raised to it, so 16-3 becomes 16 alone; 10-60 ends at 49.
    if (auto first = integer(*m, 4)) {
        if (*first < 1) return std::nullopt;
        // As with spoken references, a range longer than 40 verses is cut to its first 40.
        int last = std::min(std::max(*first, integer(*m, 5).value_or(*first)), *first + 39);
        reference.verses = VerseRange{*first, last};
    }
    return reference;
}

// The book's Korean or English name and the place: "요한복음 3:16-18"; "?" for an unknown book.
std::string referenceText(int book, int chapter, VerseRange verses, bool english) {
    const BibleBooks::Numbered* entry = BibleBooks::book(book);
    std::string name = entry ? (english ? entry->english : entry->korean) : "?";
    return name + " " + HeardScripture::place(chapter, verses);
}

}  // namespace

std::string BibleQueue::Item::reference() const { return referenceText(book, chapter, verses, false); }
std::string BibleQueue::Item::englishReference() const { return referenceText(book, chapter, verses, true); }
std::string BibleQueue::Live::reference() const { return referenceText(book, chapter, {verse, verse}, false); }
std::string BibleQueue::Live::englishReference() const { return referenceText(book, chapter, {verse, verse}, true); }

std::string_view BibleQueue::rawValue(Origin origin) { return origin == Origin::typed ? "typed" : "named"; }

// The default present callback shows nothing and names no display, so the queue works before a
// display is connected. The constructing thread is remembered for onMainThread().
BibleQueue::BibleQueue()
    : present([](const std::optional<Live>&) { return std::optional<std::string>(); }),
      log([](const std::string& line) { SessionLog::shared().write(line, std::chrono::system_clock::now()); }),
      now([] { return std::chrono::system_clock::now(); }),
      thread_(std::this_thread::get_id()) {}

// An assert, so the check is gone in builds that define NDEBUG.
void BibleQueue::onMainThread() const {
    assert(std::this_thread::get_id() == thread_ && "the Bible queue lives on the main thread");
}

// Stores the value before calling changed(), so a listener reads the new one; an equal value
// causes no call. A method that assigns several fields reports each in turn, and a listener can
// therefore see the later fields still unchanged.
template <class T>
void BibleQueue::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    changed();
}

// The pointer leads into items_ and is good only until that vector is replaced. It is null when
// nothing is selected and also when the selected item has been cut from the end of the queue.
const BibleQueue::Item* BibleQueue::selectedItem() const {
    if (!selected_) return nullptr;
    auto found = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.id == *selected_; });
    return found == items_.end() ? nullptr : &*found;
}

BibleQueue::Texts BibleQueue::textOf(int book, int chapter, VerseRange verses) const {
    if (!lookup || !lookup->text) return {};
    return lookup->text(book, chapter, verses);
}

void BibleQueue::setPreviewVerse(std::optional<int> verse) {
    onMainThread();
    assign(previewVerse_, verse);
}

void BibleQueue::add(int book, int chapter, VerseRange verses, Origin origin, bool check) {
    onMainThread();
    const Date t = now();
    // A reference that was merely named leaves a picked selection alone, while a typed one takes
    // it over. The pick lasts until a verse is shown or the queue is cleared.
    const bool takesSelection = !picked_ || origin == Origin::typed;
    std::vector<Item> items = items_;
    auto again = std::find_if(items.begin(), items.end(), [&](const Item& item) {
        return item.book == book && item.chapter == chapter && item.verses == verses &&
               std::chrono::duration<double>(t - item.time).count() <= kRequeueSeconds;
    });
    // A recent repeat moves to the front with its id, texts and origin kept. Its time is renewed,
    // so the requeue window starts afresh. The check mark survives only if both mentions want it:
    // once one comes without it, later repeats cannot bring it back.
    if (again != items.end()) {
        Item item = *again;
        items.erase(again);
        item.time = t;
        item.check = item.check && check;
        items.insert(items.begin(), item);
        assign(items_, std::move(items));
        if (takesSelection) select(item, origin == Origin::typed);
        return;
    }

    Texts texts = textOf(book, chapter, verses);
    Item item{Uuid::make(), book, chapter, verses, t, origin, check, std::move(texts.korean), std::move(texts.english)};
    items.insert(items.begin(), item);
    // New and repeated items enter at the front, so the cut drops those that were mentioned
    // longest ago.
    if (items.size() > kMostItems) items.resize(kMostItems);
    assign(items_, std::move(items));
    if (takesSelection) select(item, origin == Origin::typed);
    log("Bible Lookup: " + item.reference() + " queued (" + std::string(rawValue(origin)) + ")" +
        (check ? ", to check" : ""));
}

void BibleQueue::select(const Item& item, bool picked) {
    onMainThread();
    picked_ = picked;
    assign(selected_, std::optional(item.id));
    assign(previewVerse_, std::optional(item.verses.lower));
    loadPreview(item);
}

// Rebuilds the whole chapter with one text lookup per verse number. A verse without text keeps its
// row, so row positions follow the verse numbers; a count of 0 empties the preview.
void BibleQueue::loadPreview(const Item& item) {
    std::vector<PreviewVerse> preview;
    const int count = lookup && lookup->verseCount ? lookup->verseCount(item.book, item.chapter) : 0;
    for (int verse = 1; verse <= count; ++verse) {
        Texts texts = textOf(item.book, item.chapter, {verse, verse});
        preview.push_back({verse, std::move(texts.korean), std::move(texts.english)});
    }
    assign(preview_, std::move(preview));
}

void BibleQueue::show(int book, int chapter, int verse, std::optional<Uuid> item) {
    onMainThread();
    // Showing a verse ends the pick, so the next named reference may take the selection again.
    picked_ = false;
    // The first test matters: without it, a verse shown with no item would compare equal to an
    // empty selection and set a preview verse.
    if (item && item == selected_) assign(previewVerse_, std::optional(verse));
    Texts texts = textOf(book, chapter, {verse, verse});
    Live shown{item, book, chapter, verse, std::move(texts.korean), std::move(texts.english)};
    // The verse is stored before it is presented and stays live even when no display takes it;
    // liveDisplay_ is then empty and the log says so.
    assign(live_, std::optional(shown));
    assign(liveDisplay_, present(live_));
    log("Bible Lookup: " + shown.reference() + " shown" +
        (liveDisplay_ ? " on " + *liveDisplay_ : std::string(", but no display is there for it")));
}

void BibleQueue::showPreviewVerse() {
    onMainThread();
    const Item* item = selectedItem();
    if (!item || !previewVerse_) return;
    const Item chosen = *item;
    show(chosen.book, chosen.chapter, *previewVerse_, chosen.id);
}

// Moves within the chapter and does not cross into the next: at verse 36 of 36, a step of 1 asks
// for 37 and nothing changes. The item id is passed along, so the preview verse follows while that
// item is selected.
void BibleQueue::step(int delta) {
    onMainThread();
    if (!live_) return;
    const int verse = live_->verse + delta;
    if (verse < 1 || !lookup || !lookup->verseCount) return;
    if (lookup->verseCount(live_->book, live_->chapter) < verse) return;
    const Live current = *live_;
    show(current.book, current.chapter, verse, current.item);
}

// Uses the same limits as step() for a move of one verse either way.
BibleQueue::Steps BibleQueue::canStep() const {
    if (!live_) return {};
    const int count = lookup && lookup->verseCount ? lookup->verseCount(live_->book, live_->chapter) : 0;
    return {live_->verse > 1, live_->verse < count};
}

// Does nothing when no verse is live, so clear() can call it freely without a stray log line or
// present call.
void BibleQueue::hide() {
    onMainThread();
    if (!live_) return;
    assign(live_, std::optional<Live>());
    assign(liveDisplay_, std::optional<std::string>());
    present(std::nullopt);
    log("Bible Lookup: verse hidden");
}

void BibleQueue::clear() {
    onMainThread();
    hide();
    assign(items_, std::vector<Item>());
    assign(note_, std::optional<std::string>());
    assign(selected_, std::optional<Uuid>());
    assign(preview_, std::vector<PreviewVerse>());
    assign(previewVerse_, std::optional<int>());
    picked_ = false;
}

// Reads the texts again through the lookup, for use after the Bible versions behind it change.
// Items keep their ids, so the selection still finds its item, and loadPreview() is called instead
// of select() to leave the preview verse and the pick as they are.
void BibleQueue::refreshTexts() {
    onMainThread();
    if (!lookup) return;
    std::vector<Item> items = items_;
    for (auto& item : items) {
        Texts texts = textOf(item.book, item.chapter, item.verses);
        item.korean = std::move(texts.korean);
        item.english = std::move(texts.english);
    }
    assign(items_, std::move(items));
    if (const Item* item = selectedItem()) loadPreview(*item);
    if (live_) {
        Live refreshed = *live_;
        Texts texts = textOf(refreshed.book, refreshed.chapter, {refreshed.verse, refreshed.verse});
        refreshed.korean = std::move(texts.korean);
        refreshed.english = std::move(texts.english);
        assign(live_, std::optional(refreshed));
        // Presented again even if assign() found the texts equal.
        present(live_);
    }
}

// Returns true only when the reference was queued. Otherwise note_ tells the user why, except for
// blank input, which just clears the note.
bool BibleQueue::type(std::string_view typed) {
    onMainThread();
    const std::string text = text::trimmed(typed);
    if (text.empty()) {
        assign(note_, std::optional<std::string>());
        return false;
    }
    static const LanguagePack none;
    auto reference = typedReference(text, (pack ? *pack : none).chapterCounts);
    if (!reference || reference->books.empty()) {
        assign(note_, std::optional<std::string>("Type a book, chapter and verse, like 요 3:16 or John 3:16"));
        return false;
    }
    const int book = reference->books.front();
    // A chapter typed alone means its first verse.
    const VerseRange verses = reference->verses.value_or(VerseRange{1, 1});
    const int count = lookup && lookup->verseCount ? lookup->verseCount(book, reference->chapter) : 0;
    // The whole range must fit: with 36 verses, 16-18 is accepted and 36-37 is refused, not
    // shortened. With no lookup the count is 0, so every reference is refused.
    if (count >= 1 && verses.lower >= 1 && verses.upper <= count) {
        assign(note_, std::optional<std::string>());
        add(book, reference->chapter, verses, Origin::typed, false);
        return true;
    }
    assign(note_, std::optional(referenceText(book, reference->chapter, verses, false) + " is not in the Bible files"));
    return false;
}

std::optional<SpokenReference> BibleQueue::typedReference(std::string_view text,
                                                          const BibleBooks::ChapterCounts& counts) {
    // Takes the first spoken-style reference that settles on one book and passes over those that
    // could mean several; the compact English form is tried when none does.
    for (auto& reference : SpokenReferences::find(text, std::nullopt, std::nullopt, counts))
        if (reference.books.size() == 1) return reference;
    return compactEnglish(text);
}

}  // namespace cantavo
