// The crash-resume state file and the decision at launch: the file's exact bytes and what a strict
// reader makes of them, the decision for each kind of leftover state and crash report, the
// restarts limit, the options and the log line a resume is made of, and a pid that Linux gave to
// another process.
#include "launch/CrashResume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/Dates.h"
#include "core/Process.h"
#include "core/Settings.h"
#include "support/Child.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;
using Kind = CrashResume::Decision::Kind;
namespace fs = std::filesystem;

namespace {

// Seconds count from the reference date of core/Dates.h, as they do in the state file, so one
// number can serve both for a Date and for the JSON expected from it. The result is dereferenced
// unchecked, so pass seconds that convert.
Date referenceDate(double seconds) { return *dates::dateFromReferenceSeconds(seconds); }

// The fractions .5 and .25 have exact binary forms, so the times and the position compare equal
// after a trip through JSON. Tests copy this state and change single fields; kSampleJson and the
// expected summaries depend on the values here and must change with them.
CrashResume::State sampleState() {
    CrashResume::State s;
    s.token = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    s.pid = 4321;
    s.started = referenceDate(787'000'000.5);
    s.updated = referenceDate(787'000'300.25);
    s.input = "youtube";
    s.from = "ko+en-interpreter";
    s.to = "en";
    s.youtubeURL = "https://www.youtube.com/watch?v=abcdefghijk";
    s.position = 2520.5;
    s.endText = "1:10:00";
    s.worshipOn = true;
    s.worshipPlan = "/home/a/plan.json";
    s.worshipSong = 1;
    s.worshipLine = 4;
    s.followsSinging = true;
    s.windows = {true, false, true};
    return s;
}

// In these raw strings the backslash before a slash is part of the text. The keys are in
// alphabetical order, and values that sampleState() leaves unset, such as mediaFile and deviceUID,
// have no key at all.
const char* const kSampleJson =
    R"({"endText":"1:10:00","followsSinging":true,"from":"ko+en-interpreter","input":"youtube","pid":4321,)"
    R"("position":2520.5,"started":787000000.5,"to":"en","token":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
    R"("updated":787000300.25,"windows":{"overlay":true,"projector":true,"projectorCovering":false},)"
    R"("worshipLine":4,"worshipOn":true,"worshipPlan":"\/home\/a\/plan.json","worshipSong":1,)"
    R"("youtubeURL":"https:\/\/www.youtube.com\/watch?v=abcdefghijk"})";

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at every position and
// the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(CrashResumeState, IsWrittenCompactSortedWithEscapedSlashesAndReadsBack) {
    EXPECT_EQ(sampleState().json(), kSampleJson);
    EXPECT_EQ(CrashResume::State::fromJson(kSampleJson), sampleState());

    // A strict outside reader sees the same values ("\/" is only another spelling of "/").
    TempFolder folder;
    // The Cantavo folder inside the temporary one is not made here, so write() has to create it.
    const auto file = folder / "Cantavo" / "crash-resume.json";
    CrashResume::write(sampleState(), file);
    EXPECT_EQ(readFile(file), kSampleJson);
    // With -S the keys are sorted and with -c the output is one line, so it can be compared byte
    // for byte once the slashes are plain and jq's final line break is added.
    auto jq = runProcess({"jq", "-S", "-c", ".", file.string()});
    ASSERT_EQ(jq.exitCode, 0) << jq.errorText;
    EXPECT_EQ(jq.output, replaced(kSampleJson, "\\/", "/") + "\n");

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask removes the file type bits that st_mode also carries. What is left must let the
    // owner read and write and give nobody else access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(CrashResumeState, LeavesOutAbsentValuesAndRefusesWhatIsNotAState) {
    CrashResume::State s;
    s.token = "T";
    s.pid = -7;
    s.input = "microphone";
    s.from = "en-US";
    s.to = "es";
    // A whole number of seconds is written without a fraction, so the text expected below has 0
    // and not 0.0.
    s.started = s.updated = referenceDate(0);
    const std::string bare = s.json();
    EXPECT_EQ(bare, R"({"endText":"","followsSinging":false,"from":"en-US","input":"microphone","pid":-7,"started":0,)"
                    R"("to":"es","token":"T","updated":0,"windows":{"overlay":false,"projector":false,)"
                    R"("projectorCovering":false},"worshipOn":false})");
    EXPECT_EQ(CrashResume::State::fromJson(bare), s);

    auto object = nlohmann::json::parse(bare);
    // This and the next helper change one key in a fresh copy of a valid state, so when such a
    // text is refused, that one key is the reason.
    auto without = [&](const char* key) {
        auto copy = object;
        copy.erase(key);
        return copy.dump();
    };
    auto with = [&](const char* key, nlohmann::json value) {
        auto copy = object;
        copy[key] = value;
        return copy.dump();
    };
    // A missing required key, a wrong type or a number out of range refuses the whole state.
    // 4294967296 is 2^32, which would turn into pid 0 if it were cut to 32 bits, and 2147483648 is
    // one more than a signed 32-bit number holds. An optional value of the wrong type, such as a
    // deviceUID of 5, is not treated as absent either.
    const std::vector<std::string> refused = {
        "",
        "not json",
        "[]",
        R"("text")",
        without("token"),
        without("pid"),
        without("started"),
        without("windows"),
        without("followsSinging"),
        with("pid", "4321"),
        with("pid", 4321.5),
        with("pid", 4294967296LL),
        with("started", "yesterday"),
        with("worshipOn", 1),
        with("windows", nlohmann::json::object()),
        with("position", "12"),
        with("worshipSong", 1.5),
        // Songs and lines no plan can hold.
        with("worshipSong", -1),
        with("worshipSong", 9223372036854775807LL),
        with("worshipLine", 2147483648LL),
        with("deviceUID", 5),
    };
    for (const auto& text : refused) EXPECT_FALSE(CrashResume::State::fromJson(text)) << text;
    // An optional value given as null counts as absent.
    EXPECT_EQ(CrashResume::State::fromJson(with("position", nullptr)), s);

    // JSON has no way to write NaN, so json() must throw instead of producing a text that could
    // not be read back.
    s.position = std::nan("");
    EXPECT_THROW(s.json(), Error);
}

namespace {

// A launch after a crash: the state file, the report folder, the stored restarts and a clock.
struct Launch {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // next two paths are built from it.
    TempFolder folder;
    fs::path file = folder / "crash-resume.json";
    fs::path reports = folder / "CrashReports";
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    Date started = referenceDate(787'000'000);
    // The answer decide() gets when it asks whether the old process still runs. It is read at the
    // time of the call, so a test may set it after building the Launch.
    bool alive = false;

    CrashResume::State state(std::int32_t pid = 4321) {
        auto s = sampleState();
        s.pid = pid;
        s.started = started;
        return s;
    }
    // The modification time stands for the moment of the crash. It is set after the text is
    // written, because writing would set it to the present time again. The conversion is needed
    // because last_write_time counts on the file clock and Date on the system clock.
    void report(const std::string& name, const std::string& text, Date modified) {
        writeFile(reports / name, text);
        fs::last_write_time(reports / name, std::chrono::file_clock::from_sys(modified));
    }
    CrashResume::Decision decide(Date now) {
        return CrashResume::atLaunch(file, reports, "Cantavo", *defaults, now, [this](pid_t, Date) { return alive; });
    }
    // Gives the stored list as it is, with no filter for age and in its stored order, so a test
    // can see exactly what a decision wrote. A key that was not set gives an empty list.
    std::vector<double> restarts() {
        auto text = defaults->jsonText(CrashResume::kRestartsKey);
        if (!text) return {};
        std::vector<double> out;
        for (auto& value : nlohmann::json::parse(*text)) out.push_back(value.get<double>());
        return out;
    }
    // Stores the dates without sorting or checking them, so a test can plant ones that are too old
    // or lie in the future.
    void storeRestarts(const std::vector<Date>& dates) {
        nlohmann::json list = nlohmann::json::array();
        for (Date d : dates) list.push_back(dates::secondsSinceReferenceDate(d));
        defaults->setJsonText(CrashResume::kRestartsKey, list.dump());
    }
};

// The pid is the one that state() uses by default, so this report confirms the crash of that state
// when its name and time fit too.
const std::string kReport = "{\n  \"app_name\" : \"Cantavo\",\n  \"pid\" : 4321,\n  \"signal\" : \"SIGSEGV\"\n}\n";

}  // namespace

TEST(CrashResumeAtLaunch, WithoutAStateNothingHappensAndTheRestartsStay) {
    Launch launch;
    launch.storeRestarts({launch.started});
    const auto before = launch.restarts();
    EXPECT_EQ(launch.decide(launch.started + std::chrono::seconds(10)).kind, Kind::nothing);
    EXPECT_EQ(launch.restarts(), before);

    // An unreadable file stays for the next arming to overwrite.
    writeFile(launch.file, "{broken");
    EXPECT_EQ(launch.decide(launch.started).kind, Kind::nothing);
    EXPECT_TRUE(fs::exists(launch.file));
}

TEST(CrashResumeAtLaunch, AnotherRunningInstanceKeepsItsFile) {
    Launch launch;
    CrashResume::write(launch.state(), launch.file);
    launch.report("Cantavo-1.ips", kReport, launch.started + std::chrono::seconds(60));
    // The report alone would confirm a crash, as its pid fits and it is newer than the session. So
    // it is the running process that stops the resume, and its file must stay because that process
    // still uses it.
    launch.alive = true;
    EXPECT_EQ(launch.decide(launch.started + std::chrono::seconds(61)).kind, Kind::nothing);
    EXPECT_TRUE(fs::exists(launch.file));
}

TEST(CrashResumeAtLaunch, OnlyAReportOfTheSameProcessNoOlderThanItsSessionConfirmsTheCrash) {
    const Date now = referenceDate(787'000'100);
    struct Case {
        const char* what;
        std::int32_t pid;
        std::string name;
        std::string text;
        double age;  // seconds before the session started (negative: after)
        Kind kind;
    };
    // An age of -60 puts the report 60 seconds after the start of the session and 40 seconds
    // before now, well within the time allowed for a resume. Pid 432 guards against a plain text
    // search, which would find it at the start of 4321. Each refused case differs from the first
    // in one respect, so that respect must decide.
    const Case cases[] = {
        {"the report names 4321", 4321, "Cantavo-2026-12-18-001200.ips", kReport, -60, Kind::resume},
        {"a pid that is a prefix", 432, "Cantavo-2026-12-18-001200.ips", kReport, -60, Kind::nothing},
        {"a pid that is longer", 43210, "Cantavo-2026-12-18-001200.ips", kReport, -60, Kind::nothing},
        {"older than the session", 4321, "Cantavo-2026-12-18-001200.ips", kReport, 1, Kind::nothing},
        {"another program's", 4321, "Other-2026-12-18-001200.ips", kReport, -60, Kind::nothing},
        {"not an .ips file", 4321, "Cantavo-2026-12-18-001200.txt", kReport, -60, Kind::nothing},
        {"not UTF-8", 4321, "Cantavo-2026-12-18-001200.ips", kReport + "\xff\xfe", -60, Kind::nothing},
        {"killed, no report", 4321, "", "", 0, Kind::nothing},
    };
    for (const auto& c : cases) {
        Launch launch;
        CrashResume::write(launch.state(c.pid), launch.file);
        if (!c.name.empty())
            launch.report(c.name, c.text, launch.started - std::chrono::milliseconds(static_cast<int>(c.age * 1000)));
        auto decision = launch.decide(now);
        EXPECT_EQ(decision.kind, c.kind) << c.what;
        // The old process is gone: the file is used up either way.
        EXPECT_FALSE(fs::exists(launch.file)) << c.what;
        if (c.kind == Kind::resume) {
            EXPECT_EQ(decision.state, launch.state(c.pid)) << c.what;
            EXPECT_EQ(decision.crashed, launch.started + std::chrono::seconds(60)) << c.what;
        }
    }
}

TEST(CrashResumeAtLaunch, TheLatestReportGivesTheCrashTimeAndItMustBeWithin300Seconds) {
    struct Case {
        double sinceCrash;
        Kind kind;
    };
    for (const Case c : {Case{300, Kind::resume}, Case{300.5, Kind::stale}, Case{0, Kind::resume}}) {
        Launch launch;
        CrashResume::write(launch.state(), launch.file);
        const Date crashed = launch.started + std::chrono::seconds(100);
        // The older report comes 50 seconds before the crash. When now is 300 seconds after the
        // crash, that report is already 350 seconds old, so a resume shows that the newer one was
        // used. Exactly 300 seconds still counts, 300.5 does not.
        launch.report("Cantavo-a.ips", kReport, crashed - std::chrono::seconds(50));
        launch.report("Cantavo-b.ips", kReport, crashed);
        const Date now = crashed + std::chrono::milliseconds(static_cast<int>(c.sinceCrash * 1000));
        auto decision = launch.decide(now);
        EXPECT_EQ(decision.kind, c.kind) << c.sinceCrash;
        EXPECT_EQ(decision.crashed, crashed) << c.sinceCrash;
        // A resume is recorded as a restart; a crash found to be stale must leave the list empty,
        // or it would count towards the limit.
        EXPECT_EQ(launch.restarts().size(), c.kind == Kind::resume ? 1u : 0u) << c.sinceCrash;
    }
}

TEST(CrashResumeAtLaunch, ThreeRecentRestartsStopTheLoopAndTwoDoNot) {
    const Date now = referenceDate(787'000'100);
    auto ago = [&](double seconds) { return now - std::chrono::milliseconds(static_cast<int>(seconds * 1000)); };

    // The window is 600 seconds with its far end left out: 599 and 0 stay, 600 and 601 go. A date
    // in the future, here 10 seconds ahead, is dropped too, as it could come from a clock that was
    // since set back. The order of the input is kept.
    EXPECT_EQ(CrashResume::recentRestarts({ago(599), ago(601), ago(-10), ago(0), ago(600)}, now),
              (std::vector<Date>{ago(599), ago(0)}));

    {
        Launch launch;
        CrashResume::write(launch.state(), launch.file);
        launch.report("Cantavo-1.ips", kReport, now - std::chrono::seconds(20));
        // All three lie within 600 seconds, which reaches the limit. The stored list must stay as
        // it was, since no restart takes place.
        launch.storeRestarts({ago(10), ago(200), ago(599)});
        const auto before = launch.restarts();
        auto decision = launch.decide(now);
        EXPECT_EQ(decision.kind, Kind::tooMany);
        EXPECT_EQ(decision.count, 3);
        EXPECT_EQ(decision.crashed, now - std::chrono::seconds(20));
        EXPECT_EQ(launch.restarts(), before);
    }
    {
        Launch launch;
        CrashResume::write(launch.state(), launch.file);
        launch.report("Cantavo-1.ips", kReport, now - std::chrono::seconds(20));
        // Of these four, 601 is too old and -30 lies in the future, so two count and the resume
        // may go ahead. The new list has now at its front, then 10 and 200, and the two dropped
        // dates are gone from the settings as well.
        launch.storeRestarts({ago(10), ago(601), ago(-30), ago(200)});
        EXPECT_EQ(launch.decide(now).kind, Kind::resume);
        auto seconds = [](Date d) { return dates::secondsSinceReferenceDate(d); };
        EXPECT_EQ(launch.restarts(), (std::vector<double>{seconds(now), seconds(ago(10)), seconds(ago(200))}));
    }
    {
        // A stored value that is not a list of dates counts as no restarts.
        Launch launch;
        CrashResume::write(launch.state(), launch.file);
        launch.report("Cantavo-1.ips", kReport, now - std::chrono::seconds(20));
        launch.defaults->setJsonText(CrashResume::kRestartsKey, R"([1, "two"])");
        EXPECT_EQ(launch.decide(now).kind, Kind::resume);
    }
}

TEST(CrashResumeOptions, RebuildTheSessionsChoicesOrNothing) {
    TempFolder folder;
    const auto media = folder / "sermon.mp4";
    const auto plan = folder / "plan.json";
    writeFile(media, "x");
    writeFile(plan, "{}");

    auto youtube = sampleState();
    // The plan has to be a file that exists, or the options would come back without it.
    youtube.worshipPlan = plan.string();
    auto options = CrashResume::launchOptions(youtube);
    ASSERT_TRUE(options);
    LaunchOptions expected;
    expected.input = InputMode::youtube;
    expected.youtubeURL = "https://www.youtube.com/watch?v=abcdefghijk";
    expected.youtubeURLs = {*expected.youtubeURL};
    // Playback resumes five seconds early: 2520.5 - 5 = 2515.5, and without the fraction that is
    // 41 minutes and 55 seconds.
    expected.starts = {"41:55"};
    expected.source = SourceLanguage::koreanInterpreted;
    expected.target = TargetLanguage::english;
    expected.autostart = true;
    expected.worshipPlan = plan;
    EXPECT_EQ(*options, expected);

    struct PositionCase {
        std::optional<double> position;
        std::string start;
    };
    // After the five seconds are taken off, 5.5 leaves 0.5, which is not yet a whole second and
    // gives an empty start, while 6 leaves 0:01. 3605 leaves exactly an hour and so gains the
    // hours part. An empty start is still an entry in the list, so the file keeps its place there.
    for (const auto& c : {PositionCase{5.5, ""}, PositionCase{6, "0:01"}, PositionCase{65, "1:00"},
                          PositionCase{std::nullopt, ""}, PositionCase{3605, "1:00:00"}}) {
        auto file = sampleState();
        file.input = "mediaFile";
        file.youtubeURL.reset();
        file.mediaFile = media.string();
        file.position = c.position;
        file.worshipOn = false;
        auto o = CrashResume::launchOptions(file);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->starts, std::vector<std::string>{c.start}) << c.position.value_or(-1);
        EXPECT_EQ(o->files, std::vector<fs::path>{media});
        EXPECT_EQ(o->file, media);
        EXPECT_FALSE(o->worshipPlan);
    }

    // When the input itself cannot be opened again, there is nothing to resume and no options come
    // back, here for a deleted media file and below for a YouTube session without its link.
    auto gone = sampleState();
    gone.input = "mediaFile";
    gone.mediaFile = (folder / "deleted.mp4").string();
    EXPECT_FALSE(CrashResume::launchOptions(gone));
    auto noLink = sampleState();
    noLink.youtubeURL.reset();
    EXPECT_FALSE(CrashResume::launchOptions(noLink));
    // Each pair spoils one field with a value that is not known. The session must be refused and
    // not started with some default input or language.
    for (auto [key, value] : {std::pair{"input", "radio"}, {"from", "fr"}, {"to", "de"}}) {
        auto unknown = sampleState();
        (std::string(key) == "input" ? unknown.input : std::string(key) == "from" ? unknown.from : unknown.to) = value;
        EXPECT_FALSE(CrashResume::launchOptions(unknown)) << key;
    }
    // A worship plan that is gone leaves the rest of the session to resume.
    auto planGone = sampleState();
    planGone.worshipPlan = (folder / "gone.json").string();
    auto withoutPlan = CrashResume::launchOptions(planGone);
    ASSERT_TRUE(withoutPlan);
    EXPECT_FALSE(withoutPlan->worshipPlan);

    auto microphone = sampleState();
    microphone.input = "microphone";
    microphone.worshipOn = false;
    // The second argument answers no for every path, and the session still resumes because a
    // microphone needs no file. The link and the position left over from sampleState() must not
    // reach the options.
    auto mic = CrashResume::launchOptions(microphone, [](const fs::path&) { return false; });
    ASSERT_TRUE(mic);
    EXPECT_TRUE(mic->starts.empty());
    EXPECT_FALSE(mic->youtubeURL);
    EXPECT_TRUE(mic->autostart);
}

TEST(CrashResumeSummary, DescribesTheResumedSession) {
    EXPECT_EQ(CrashResume::summary(sampleState(), true),
              "YouTube from 41:55, Korean + English interpreter \u2192 English; Worship (song 2, line 5); projector, "
              "subtitle overlay");
    EXPECT_EQ(CrashResume::summary(sampleState(), false),
              "YouTube from 41:55, Korean + English interpreter \u2192 English; not Worship (its songs could not be "
              "read); projector, subtitle overlay");

    auto s = sampleState();
    // Without a song the line is not shown either, although worshipLine is still 4. A projector
    // set to cover but not open adds nothing to the text.
    s.worshipSong.reset();
    s.windows = {false, true, false};
    EXPECT_EQ(CrashResume::summary(s, true),
              "YouTube from 41:55, Korean + English interpreter \u2192 English; Worship");

    s.input = "mediaFile";
    // Four seconds less the five that are taken off falls before the start, so the text says so in
    // words instead of giving a time.
    s.position = 4;
    s.worshipOn = false;
    s.windows.overlay = true;
    EXPECT_EQ(CrashResume::summary(s, false),
              "Media File from the beginning, Korean + English interpreter \u2192 "
              "English; subtitle overlay");

    s.input = "microphone";
    // A language or an input that is not known appears just as it is stored. For the microphone
    // the position, still 4 here, is left out.
    s.from = "xx";
    s.to = "es";
    s.windows = {};
    EXPECT_EQ(CrashResume::summary(s, false), "Audio Input, xx \u2192 Spanish");
    s.input = "radio";
    s.position.reset();
    EXPECT_EQ(CrashResume::summary(s, false), "radio, xx \u2192 Spanish");
}

TEST(CrashResumeSummary, CountsTheLastSongAndLineAPlanCanHoldAndRefusesLarger) {
    auto s = sampleState();
    // The largest signed 32-bit number is accepted, yet the summary shows it plus one, 2147483648,
    // so the addition has to be done in a wider type.
    s.worshipSong = s.worshipLine = 2147483647;
    auto read = CrashResume::State::fromJson(s.json());
    ASSERT_TRUE(read);
    EXPECT_EQ(CrashResume::summary(*read, true),
              "YouTube from 41:55, Korean + English interpreter \u2192 English; Worship (song 2147483648, line "
              "2147483648); projector, subtitle overlay");
    // A file whose song is the largest integer does not read as a state.
    EXPECT_FALSE(CrashResume::State::fromJson(
        readFile(fs::path(CANTAVO_FIXTURES) / "hostile/crash-resume/worship-song-max.json")));
}

TEST(CrashResumeNotice, NamesTheCrashTimeAndTheRestarts) {
    // The tests run in UTC.
    const Date crashed = dates::localDate(2026, 12, 18, 9, 5, 7, 900);
    // The 900 milliseconds are cut off and not rounded up to 09:05:08.
    EXPECT_EQ(CrashResume::clock(crashed), "09:05:07");
    EXPECT_EQ(CrashResume::tooManyNotice(3, crashed),
              "Cantavo stopped unexpectedly at 09:05:07, after restarting by itself 3 times in 10 minutes, so it did "
              "not start captions this time. Press Start when ready.");
}

// Linux gives pids out again: only a Cantavo process that started before the session is the old one.
TEST(CrashResumeAliveProbe, KnowsTheOldProcessNotJustALivePid) {
    const Date now = std::chrono::system_clock::now();
    // This test program is alive and began before the given session, so what makes the answer
    // false is that it is not a Cantavo process. The sleeping child below checks the same for a
    // foreign program.
    EXPECT_FALSE(CrashResume::processIsAlive(::getpid(), now + std::chrono::hours(1)));

    TempFolder folder;
    Child other(spawnChild({"/bin/sleep", "30"}, environmentWith({}), folder / "sleep.log"));
    ASSERT_GT(other.pid(), 0);
    EXPECT_FALSE(CrashResume::processIsAlive(other.pid(), now + std::chrono::hours(1)));
    other.end(SIGKILL);

#ifdef CANTAVO_PROGRAM
    // A Cantavo process that waits for this test to end.
    Child cantavo(spawnChild({CANTAVO_PROGRAM, "--relaunch-after", std::to_string(::getpid()), "--", "/bin/true"},
                             environmentWith({}), folder / "cantavo.log"));
    ASSERT_GT(cantavo.pid(), 0);
    // Waits until the child's command line shows the new arguments, so the probe does not look at
    // it before it runs the Cantavo program.
    ASSERT_TRUE(waitFor([&] {
        auto exe = readFile("/proc/" + std::to_string(cantavo.pid()) + "/cmdline");
        return exe.find("--relaunch-after") != std::string::npos;
    }));
    // The same process is asked about twice and just the session's start differs. A session
    // starting an hour from now is later than the process, which can then be the old one; a
    // session from an hour ago is earlier, so its pid must have been given out again.
    EXPECT_TRUE(CrashResume::processIsAlive(cantavo.pid(), now + std::chrono::hours(1)));
    EXPECT_FALSE(CrashResume::processIsAlive(cantavo.pid(), now - std::chrono::hours(1)));
#endif
}
