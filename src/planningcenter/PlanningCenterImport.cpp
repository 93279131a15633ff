/*
 * Turns the plans of one service type into worship sets with titles, orders and lyrics. Reading
 * runs plan by plan: the day window filters the plans, the items are split into sets, and each
 * song is then filled in, from its sections first and from attached files last. The coroutines
 * work on their own copy of the import, while the parsing and naming helpers are static functions
 * that make no requests. A rate limit or a cancellation ends the run, whereas other failures
 * around attachments only cost that list or that file.
 */
#include "planningcenter/PlanningCenterImport.h"

#include <fcntl.h>

#include <algorithm>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/Dates.h"
#include "core/Files.h"
#include "core/Text.h"
#include "platform/crypto/Crypto.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/SongTextEditing.h"
#include "worship/songs/WorshipLyrics.h"
#include "worship/store/WorshipSongStore.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using Import = PlanningCenterImport;
using Attachment = PlanningCenter::Attachment;

// The longest extension kept as it is; a longer one is no lyric file's.
constexpr std::size_t kLongestExtension = 16;

// An import without a `stop` function can't be stopped this way, and the check then passes at
// once.
Task<void> checkStop(const Import& import) {
    if (!import.stop) co_return;
    // (Not inside a condition with &&: GCC 12 miscompiles a co_await there.)
    const bool stopped = co_await import.stop();
    if (stopped) throw Import::Failure::stopped();
}

// An exception_ptr can only be examined by throwing it again, so the type is found through the
// handlers. The pointer must not be null; both callers test it first.
bool isRateLimit(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PlanningCenter::Failure& failure) {
        return failure.kind() == PlanningCenter::Failure::Kind::rateLimited;
    } catch (...) {
    }
    return false;
}

// After the last "." of the last path component, lower-cased (".pdf" too has the extension "pdf").
std::string lowerExtension(std::string_view name) {
    // The folders are cut off first so that a dot in one of them doesn't count: "v1.2/notes" has
    // no extension, while "v1.2/notes.PDF" gives "pdf".
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : text::lowercased(name.substr(dot + 1));
}

// The kind of lyric file an extension names: 0 PDF, 1 PowerPoint, 2 ProPresenter; none for others.
std::optional<int> kindOf(std::string_view filename) {
    // The numbers are also the sort ranks in `candidates`, so changing them changes which file is
    // tried first.
    const std::string extension = lowerExtension(filename);
    if (extension == "pdf") return 0;
    if (extension == "pptx") return 1;
    if (extension == "pro") return 2;
    return std::nullopt;
}

// A folder of its own for one file, removed when the reading ends.
class ReadingFolder {
public:
    ReadingFolder() : path_(fs::temp_directory_path() / (std::string(Import::kFolderPrefix) + Uuid::make().text())) {
        files::createPrivateFolder(path_);
    }
    ~ReadingFolder() {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the program if another exception were already on its way.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Two copies would both remove the same folder, the first while the other was still in use.
    ReadingFolder(const ReadingFolder&) = delete;
    ReadingFolder& operator=(const ReadingFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::optional<Import::FileSong> readIn(const Import::ReadFile& readFile, const std::string& name,
                                       const std::string& bytes) {
    // Declared before the handle, so it is destroyed after it: the folder goes last, whether the
    // reader returns or something here throws.
    ReadingFolder folder;
    const fs::path file = folder.path() / name;
    files::FileHandle handle = files::createNew(file, 0600);
    if (!handle.isOpen()) throw FileError("Could not create " + file.string());
    if (!handle.writeAll(bytes)) throw FileError("Could not write " + file.string());
    // Closed before the reader opens the same path on its own.
    handle.close();
    return readFile(file);
}

// None means the reader found no song; an empty text means it found one whose lyrics are blank.
// `plannedSong` treats both as a reason to try the next file.
Task<std::optional<std::string>> readingAttachment(const Import& import, Attachment attachment) {
    co_await checkStop(import);
    const std::string address = co_await import.pco.open(attachment.id);
    co_await checkStop(import);
    const std::string bytes = co_await import.pco.download(address);
    const std::string name = Import::fileName(attachment.filename);
    const Import::ReadFile readFile = import.readFile;
    // The reading runs to its end even when the import is cancelled meanwhile: the folder and the
    // file stay the reader's until it returns, and then go.
    const auto found = co_await onOwnThread([&](const std::atomic<bool>&) { return readIn(readFile, name, bytes); });
    if (!found) co_return std::nullopt;
    co_return text::trimmed(found->lyrics);
}

// Tries three sources in turn: the arrangement's sections, a library song already made from the
// same file key, then attached files. `import` is a reference held across suspensions, so the
// caller must keep it alive until the task ends; `reading` and `songOf` do so with a copy in their
// own frames.
Task<Import::PlannedSong> plannedSong(const Import& import, Import::Item item, std::string plan,
                                      Import::Arrangements arrangements) {
    std::vector<std::string> usual;
    if (item.arrangement) {
        if (auto it = arrangements.find(*item.arrangement); it != arrangements.end()) usual = it->second;
    }
    Import::PlannedSong planned;
    planned.title = text::trimmed(item.title);
    planned.usualOrder = Import::orderText(usual);
    // A custom sequence replaces the usual order as a whole. Without one, both order fields hold
    // the same text.
    planned.order = Import::orderText(item.customSequence.empty() ? usual : item.customSequence);

    if (item.song && item.arrangement) {
        co_await checkStop(import);
        const auto sections = co_await import.pco.sections(*item.song, *item.arrangement);
        std::string lyrics = Import::lyricsText(sections);
        if (!lyrics.empty()) {
            planned.lyrics = std::move(lyrics);
            co_return planned;
        }
    }
    // Set only once the sections gave no lyrics, and kept even when no file yields any either.
    planned.fileKey = Import::fileKey(item.song, item.arrangement);
    if (auto known = import.knownFiles.find(*planned.fileKey); known != import.knownFiles.end()) {
        // Nothing is listed or downloaded for a known file: the lyrics stay empty and `known`
        // points to the library song instead.
        planned.known = known->second;
        co_return planned;
    }

    // Goes from the arrangement to the song to this plan's item. `candidates` keeps this order
    // within a kind, so an arrangement's PDF is tried before the song's PDF, but the item's PDF
    // still comes before the arrangement's PowerPoint.
    std::vector<std::string> lists;
    if (item.song && item.arrangement)
        lists.push_back("songs/" + PlanningCenter::segment(*item.song) + "/arrangements/" +
                        PlanningCenter::segment(*item.arrangement) + "/attachments");
    if (item.song) lists.push_back("songs/" + PlanningCenter::segment(*item.song) + "/attachments");
    lists.push_back("service_types/" + PlanningCenter::segment(import.serviceType) + "/plans/" +
                    PlanningCenter::segment(plan) + "/items/" + PlanningCenter::segment(item.id) + "/attachments");

    std::vector<Attachment> found;
    for (const auto& list : lists) {
        std::exception_ptr failure;
        try {
            co_await checkStop(import);
            auto listed = co_await import.pco.attachments(list);
            found.insert(found.end(), listed.begin(), listed.end());
        } catch (const CancellationError&) {
            // Caught ahead of the general handler so that a cancellation isn't taken for a list
            // that merely failed.
            throw;
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        // A list that fails for another reason adds nothing and the remaining lists are still
        // asked. A rate limit is passed on, so the loop doesn't keep sending requests.
        if (failure && isRateLimit(failure)) std::rethrow_exception(failure);
    }
    // Asked again because the loop sets aside failures other than a rate limit, which includes a
    // stop raised inside it.
    co_await checkStop(import);

    for (const auto& candidate : Import::candidates(found)) {
        std::exception_ptr failure;
        std::optional<std::string> lyrics;
        try {
            lyrics = co_await readingAttachment(import, candidate);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            // No address, a refused download, a folder or file that could not be made, the reader's
            // own failure: the next candidate may do better.
            failure = std::current_exception();
        }
        if (failure && isRateLimit(failure)) std::rethrow_exception(failure);
        // The first file with lyrics wins and the rest are not downloaded. `file` is set only
        // here, so it is present exactly when the lyrics came from an attachment.
        if (lyrics && !lyrics->empty()) {
            planned.lyrics = std::move(*lyrics);
            planned.file = candidate.filename;
            co_return planned;
        }
    }
    co_return planned;
}

// Takes the import by value: the coroutine then owns its copy across suspensions, whatever becomes
// of the object `read` was called on.
Task<std::vector<Import::ReadPlan>> reading(Import import) {
    const auto [first, last] = Import::window(import.today, import.days);
    co_await checkStop(import);
    const auto plans = co_await import.pco.upcomingPlans(import.serviceType);
    const std::string zone = dates::currentZone();
    std::vector<Import::ReadPlan> out;
    for (const auto& plan : plans) {
        const auto day = Import::day(plan, zone);
        // Days in "yyyy-MM-dd" form sort as text in calendar order, so plain string comparison is
        // enough. A plan with no day is left out.
        if (!day || *day < first || *day > last) continue;
        co_await checkStop(import);
        const auto items = co_await import.pco.items(import.serviceType, plan.id);
        const std::string untitled = plan.title.empty() ? import.serviceTypeName : plan.title;
        Import::ReadPlan read{plan.id, *day, {}};
        for (const auto& set : Import::sets(items.items, plan.id, *day, untitled)) {
            Import::ReadSet readSet{set.key, set.name, {}};
            for (const auto& item : set.songs)
                readSet.songs.push_back(co_await plannedSong(import, item, plan.id, items.arrangements));
            read.sets.push_back(std::move(readSet));
        }
        // A plan inside the window is reported even when it has no sets.
        out.push_back(std::move(read));
    }
    co_return out;
}

// The by-value `import` lives in this frame while `plannedSong` refers to it; returning that task
// directly would leave it with a dangling reference.
Task<Import::PlannedSong> songOf(Import import, Import::Item item, std::string plan, Import::Arrangements arrangements) {
    co_return co_await plannedSong(import, std::move(item), std::move(plan), std::move(arrangements));
}

// Holds its own copy of the import for `readingAttachment`, for the same reason as `songOf`.
Task<std::optional<std::string>> attachmentOf(Import import, Attachment attachment) {
    co_return co_await readingAttachment(import, std::move(attachment));
}

// The words of a lower-cased title: maximal runs of letters.
std::vector<std::string> wordsOf(std::string_view title) {
    std::vector<std::string> words;
    std::string word;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(title.size());
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        // Moves `i` past one whole code point and gives a negative value for malformed UTF-8,
        // which ends a word just as a digit or a space does: "sermon2: grace" gives "sermon" and
        // "grace".
        U8_NEXT(title.data(), i, length, c);
        if (c >= 0 && u_isalpha(c)) {
            word.append(title.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has no promised content, so it is cleared before the next word
            // starts.
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

Task<std::vector<Import::ReadPlan>> Import::read() const { return reading(*this); }

Task<Import::PlannedSong> Import::song(Item item, std::string plan, Arrangements arrangements) const {
    return songOf(*this, std::move(item), std::move(plan), std::move(arrangements));
}

Task<std::optional<std::string>> Import::readAttachment(Attachment attachment) const {
    return attachmentOf(*this, std::move(attachment));
}

std::pair<std::string, std::string> Import::window(Date today, int days) {
    const std::string first = WorshipSongStore::day(today);
    const auto later = dates::addingDays(today, days);
    // With `days` 14 the window spans 15 days, today included. If the later day can't be computed,
    // it shrinks to today alone.
    return {first, later ? WorshipSongStore::day(*later) : first};
}

std::optional<std::string> Import::day(const PlanningCenter::Plan& plan, std::string_view zone) {
    // The written date wins over the sort date and is read in UTC, so the local zone can't shift
    // it. The sort date is a moment in time, and its day depends on the zone.
    if (const auto written = dates::parseLongDay(text::trimmedBlanks(plan.dates)))
        return dates::dayIn(*written, "UTC");
    if (plan.sortDate) return dates::dayIn(*plan.sortDate, zone);
    return std::nullopt;
}

// Walks the items in sequence with one set being filled. For header H, song A, a sermon, songs B
// and C, it gives a set keyed by H with A and one keyed by the sermon with B and C. Songs before
// any header or sermon go into a set keyed "<plan>:plan".
std::vector<Import::WorshipSet> Import::sets(const std::vector<Item>& items, const std::string& plan,
                                             const std::string& date, const std::string& untitled) {
    std::vector<Item> ordered = items;
    // Stable, so items with the same sequence keep the order they came in. `sermon` later points
    // into this vector, which must not be changed after the sort.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Item& a, const Item& b) { return a.sequence < b.sequence; });
    std::vector<WorshipSet> out;
    std::optional<WorshipSet> current;
    bool open = false;
    const Item* sermon = nullptr;
    bool korean = false;
    auto close = [&] {
        // A set without songs is dropped. The reset is still needed after the move, since a
        // moved-from optional keeps holding a value.
        if (current && !current->songs.empty()) out.push_back(std::move(*current));
        current.reset();
    };
    for (const Item& item : ordered) {
        if (item.type == "header") {
            close();
            const std::string title = text::trimmed(item.title);
            korean = WorshipLyrics::isKorean(title);
            current = WorshipSet{plan + ":" + item.id, title.empty() ? untitled : title, {}};
            open = true;
            // A new header starts afresh: an earlier sermon no longer names the songs that follow.
            sermon = nullptr;
        } else if (item.type == "song") {
            if (!current || !open) {
                close();
                if (sermon) {
                    current = WorshipSet{plan + ":" + sermon->id, korean ? "설교 후 찬양" : date + " after the sermon", {}};
                } else {
                    current = WorshipSet{plan + ":plan", untitled, {}};
                }
            }
            current->songs.push_back(item);
            open = true;
        } else if (isSermon(item.title)) {
            sermon = &item;
            // Only a set that already has songs is ended by the sermon. After a header and a
            // sermon with no song between them, the next song still joins the header's set.
            if (current && !current->songs.empty()) open = false;
        }
    }
    close();
    return out;
}

bool Import::isSermon(std::string_view title) {
    const std::string lower = text::lowercased(title);
    // The Korean words match anywhere in the title, also inside a longer word, and decide before
    // the exclusions below are looked at.
    if (lower.find("설교") != std::string::npos || lower.find("말씀") != std::string::npos) return true;
    bool named = false;
    for (const auto& word : wordsOf(lower)) {
        // One of these words rules the title out wherever it stands, so "Sermon video" and
        // "Welcome message" are not sermons. Whole words are compared, so "messages" doesn't count
        // either.
        if (word == "welcome" || word == "announcement" || word == "announcements" || word == "video") return false;
        named = named || word == "sermon" || word == "message";
    }
    return named;
}

std::string Import::serviceID(std::string_view key) {
    // The prefix and the hash are part of the id: changing either gives every set a new id. The
    // leading bytes of the digest fill the UUID.
    const std::string text = "planningcenter:" + std::string(key);
    const crypto::Bytes digest = crypto::sha256(crypto::view(text));
    Uuid::Bytes bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    return Uuid(bytes).text();
}

// Blank lines inside a section are dropped because an empty line is what separates the blocks in
// the result.
std::string Import::lyricsText(const std::vector<PlanningCenter::Section>& sections) {
    std::vector<std::string> blocks;
    for (const auto& section : sections) {
        std::string lyrics = section.lyrics;
        std::erase(lyrics, '\r');
        std::string block;
        std::size_t from = 0;
        // For "a\nb" the line ends are 1 and 3; `from` then becomes 4, beyond the size of 3, and
        // the loop ends. Text without a newline is one line up to the size.
        while (from <= lyrics.size()) {
            const std::size_t end = std::min(lyrics.find('\n', from), lyrics.size());
            const std::string line = text::trimmedBlanks(std::string_view(lyrics).substr(from, end - from));
            if (!line.empty()) {
                if (!block.empty()) block += '\n';
                block += line;
            }
            from = end + 1;
        }
        // A section with a label but no words leaves no trace in the text.
        if (block.empty()) continue;
        // A label that `labelled` doesn't recognise is left out, while the section's lyrics stay.
        if (!section.label.empty() && PastedSong::labelled(section.label)) block = section.label + "\n" + block;
        blocks.push_back(std::move(block));
    }
    std::string out;
    for (const auto& block : blocks) {
        if (!out.empty()) out += "\n\n";
        out += block;
    }
    return out;
}

std::string Import::orderText(const std::vector<std::string>& labels) {
    std::vector<std::string> names;
    for (const auto& label : labels) {
        // Unrecognised labels are skipped; if none is left, the order is empty.
        if (auto read = PastedSong::labelled(label)) names.push_back(read->name);
    }
    return names.empty() ? std::string() : SongText::orderText(names);
}

std::string Import::fileKey(const std::optional<std::string>& song, const std::optional<std::string>& arrangement) {
    // A missing part becomes "-": song 12 without an arrangement gives "12/-". `knownFiles` is
    // searched by this text, so a new format would no longer match keys kept in this one.
    return song.value_or("-") + "/" + arrangement.value_or("-");
}

std::vector<Attachment> Import::candidates(const std::vector<Attachment>& found) {
    std::vector<std::pair<int, Attachment>> kept;
    for (const auto& attachment : found) {
        const auto kind = kindOf(attachment.filename);
        if (!kind) continue;
        // A file of unknown size is kept, and so is one of exactly the largest size.
        if (attachment.size && *attachment.size > PlanningCenter::kLargestFile) continue;
        kept.emplace_back(*kind, attachment);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Attachment> out;
    for (auto& [kind, attachment] : kept) out.push_back(std::move(attachment));
    return out;
}

std::string Import::fileName(std::string_view filename) {
    std::string last(filename.substr(filename.rfind('/') == std::string_view::npos ? 0 : filename.rfind('/') + 1));
    if (last.empty()) last = "lyrics." + lowerExtension(filename);
    const std::string extension = lowerExtension(last);
    // Only a short extension of lower-case ASCII letters and digits is carried over as it is; with
    // anything else the whole name goes through `safeName`.
    const bool plain = !extension.empty() && extension.size() <= kLongestExtension &&
                       std::all_of(extension.begin(), extension.end(), [](unsigned char c) {
                           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                       });
    if (!plain) return files::safeName(last, "lyrics");
    const std::string stem = last.substr(0, last.size() - extension.size() - 1);
    // The extension is added after `safeName`, so nothing done to the stem can alter it, and the
    // reader can still tell the kind by it: "Set/Grace.PDF" ends in ".pdf".
    return files::safeName(stem, "lyrics") + "." + extension;
}

}  // namespace cantavo
