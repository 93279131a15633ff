#pragma once
// One Planning Center import: the chosen service type's plans of today and the next `days` days,
// each split into worship sets (the songs under one header, and the songs sung after the sermon),
// and every planned song with its title, orders and lyrics. Lyrics come from the arrangement's
// sections, else from a lyric file attached in Planning Center (PDF, PowerPoint, ProPresenter)
// that `readFile` reads, else none. Nothing is stored here; one request runs at a time.
//
// A downloaded file is read in a folder of its own, "Cantavo-PCO-<UUID>" in the temporary folder
// (0700), removed once the reading ends whatever happened.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/Task.h"
#include "core/Time.h"
#include "core/Uuid.h"
#include "planningcenter/PlanningCenter.h"

namespace cantavo {

struct PlanningCenterImport {
    class Failure : public Error {
    public:
        enum class Kind { stopped };
        static Failure stopped() { return Failure(); }
        Kind kind() const { return Kind::stopped; }
        bool operator==(const Failure&) const { return true; }

    private:
        Failure() : Error("The Planning Center import was stopped.") {}
    };

    // The first song a file reader found in a file.
    struct FileSong {
        std::string title;
        std::string lyrics;
    };
    // Reads one downloaded lyric file; none when it holds no song. Safe from any thread; may
    // take seconds (a scanned PDF).
    using ReadFile = std::function<std::optional<FileSong>(const std::filesystem::path& file)>;

    using Item = PlanningCenter::Item;
    using Arrangements = std::map<std::string, std::vector<std::string>>;

    struct WorshipSet {
        std::string key;
        std::string name;
        std::vector<Item> songs;
        bool operator==(const WorshipSet&) const = default;
    };

    struct PlannedSong {
        std::string title;
        std::string lyrics;
        std::string usualOrder;
        std::string order;
        std::optional<std::string> file;  // Planning Center's name of the file the lyrics came from
        std::optional<Uuid> known;        // the library song an earlier import made from this file
        std::optional<std::string> fileKey;
        bool operator==(const PlannedSong&) const = default;
    };

    struct ReadSet {
        std::string key;
        std::string name;
        std::vector<PlannedSong> songs;
        bool operator==(const ReadSet&) const = default;
    };

    struct ReadPlan {
        std::string id;
        std::string date;  // "yyyy-MM-dd"
        std::vector<ReadSet> sets;
        bool operator==(const ReadPlan&) const = default;
    };

    // The prefix of a reading's folder name.
    static constexpr const char* kFolderPrefix = "Cantavo-PCO-";

    PlanningCenter pco;
    std::string serviceType;
    std::string serviceTypeName;
    Date today{};
    int days = 14;
    ReadFile readFile;
    std::map<std::string, Uuid> knownFiles;
    // Asked before network steps; true ends the import. Safe from any thread.
    std::function<Task<bool>()> stop;

    // The plans in the window, in Planning Center's order (sort date, earliest first).
    Task<std::vector<ReadPlan>> read() const;
    Task<PlannedSong> song(Item item, std::string plan, Arrangements arrangements) const;
    // The lyrics of an attached file, trimmed; none when the reader found no song.
    Task<std::optional<std::string>> readAttachment(PlanningCenter::Attachment attachment) const;

    // The first and last day ("yyyy-MM-dd", local) the run reads, both included.
    static std::pair<std::string, std::string> window(Date today, int days);
    // The plan's day: its "MMMM d, yyyy" dates text as written, else its sort date's day in the
    // zone; none with neither.
    static std::optional<std::string> day(const PlanningCenter::Plan& plan, std::string_view zone);
    static std::vector<WorshipSet> sets(const std::vector<Item>& items, const std::string& plan,
                                        const std::string& date, const std::string& untitled);
    static bool isSermon(std::string_view title);
    // A UUID-formed id of the service made from a set: the same key always gives the same id.
    static std::string serviceID(std::string_view key);

    static std::string lyricsText(const std::vector<PlanningCenter::Section>& sections);
    static std::string orderText(const std::vector<std::string>& labels);
    static std::string fileKey(const std::optional<std::string>& song, const std::optional<std::string>& arrangement);
    // The files worth reading, PDF first, then PowerPoint, then ProPresenter, each kind in order.
    static std::vector<PlanningCenter::Attachment> candidates(const std::vector<PlanningCenter::Attachment>& found);
    // The name a downloaded file gets in its folder: one safe file name that keeps the
    // attachment's extension, lower-cased.
    static std::string fileName(std::string_view filename);
};

}  // namespace cantavo
