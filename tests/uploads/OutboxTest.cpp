/*
 * Checks the outbox, which keeps each job as a JSON file in a folder and hands it to the sender
 * registered for its kind. Jobs come in through add() or as files written before open(); passes
 * then run on a manual executor, and the tests compare what the sender got, what the queue holds
 * and what is on disk. The sender's answer settles the job: ok removes it, fail counts a try and
 * sets a later time, notNow leaves it as it was, and a network error ends the pass uncounted. The
 * tenth failure moves the file to the Failed folder.
 */
#include "uploads/Outbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/Dates.h"
#include "core/Process.h"
#include "support/TempFolder.h"
#include "uploads/UploadsRig.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::FakeConnectivity;
using testing::ScriptedSender;
using testing::TempFolder;
using Answer = ScriptedSender::Answer;

// The permission bits alone, without the file type. A file that cannot be examined gives 0, which
// matches none of the modes expected here.
unsigned modeOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// Holds what a queue needs besides its senders. The queue keeps pointers into the rig, so the rig
// must outlive it. Calling open() again over the same folder stands for the next launch.
struct QueueRig {
    ManualExecutor executor;
    FakeConnectivity connectivity;
    TempFolder home;
    fs::path folder = home / "Outbox";
    std::vector<std::string> logLines;

    std::shared_ptr<Outbox> open() {
        Outbox::Environment environment;
        environment.executor = &executor;
        environment.folder = folder;
        environment.connectivity = &connectivity;
        environment.log = [this](const std::string& line) { logLines.push_back(line); };
        // The boot clock follows the manual executor, so retry waits pass only when a test
        // advances it.
        environment.bootClock = [this] { return Seconds(executor.now().time_since_epoch()); };
        return Outbox::make(std::move(environment));
    }

    // The sender gives the scripted answers in turn and repeats the last one: {fail} fails at
    // every try, and {network, ok} fails once and then succeeds.
    ScriptedSender scripted(std::deque<Answer> script = {Answer::ok}) {
        ScriptedSender sender;
        sender.script = std::move(script);
        sender.executor = &executor;
        return sender;
    }

    // Runs one pass as far as it gets without the clock moving. A sender that takes time is still
    // under way afterwards.
    void pass(Outbox& outbox) {
        spawn(executor, outbox.run());
        executor.runUntilIdle();
    }

    // A job file as another run (or another program) left it.
    void writeJob(const std::string& name, const std::string& text) { testing::writeFile(folder / name, text); }
};

// The text the queue itself would write, so files made by hand differ from real ones only where a
// test changes them.
std::string fileText(const Outbox::Job& job) { return Outbox::jobText(job); }

// A job as it is before its first try: a new id, no attempts and no time for a next one.
Outbox::Job jobMade(const std::string& kind, std::string payload, Date created) {
    return {Uuid::make(), kind, created, 0, std::nullopt, std::move(payload)};
}

TEST(Outbox, AMissingFolderIsAnEmptyQueueAndTheFirstAddMakesItPrivately) {
    QueueRig rig;
    auto outbox = rig.open();
    EXPECT_TRUE(outbox->jobs().empty());
    // Opening reads only; the folder is made by the first add.
    EXPECT_FALSE(fs::exists(rig.folder));

    // notNow keeps the job in the queue, so its file is still there to be examined.
    auto sender = rig.scripted({Answer::notNow});
    outbox->senders()["report"] = sender.sender();
    // The length is given because the text holds a zero byte, where a plain C string would end: 5
    // + 1 + 11 = 17 bytes.
    const auto job = outbox->add("report", std::string("bytes\0with a zero", 17));
    rig.executor.runUntilIdle();

    const fs::path file = rig.folder / (job.id.text() + ".json");
    ASSERT_TRUE(fs::exists(file));
    // Folder and file are open to their owner alone.
    EXPECT_EQ(modeOf(rig.folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(job.id.text().size(), 36u);
    // A strict outside reader finds the fields of the file.
    auto jq = runProcess({"jq", "-e", "-r",
                          R"(select(.attempts == 0 and (.created | type) == "number" and (has("nextAttempt") | not))
                             | .id + " " + .kind + " " + .payload)",
                          file.string()});
    // With -e, jq reports failure when the select lets nothing through, so this also proves the
    // number types and the missing nextAttempt.
    EXPECT_EQ(jq.exitCode, 0) << jq.errorText;
    // In the file the payload is base64, which carries the zero byte; the sender below gets the
    // raw bytes back.
    EXPECT_EQ(jq.output, job.id.text() + " report Ynl0ZXMAd2l0aCBhIHplcm8=\n");
    EXPECT_EQ(sender.payloads, std::vector<std::string>{job.payload});
}

TEST(Outbox, ASecondQueueOverTheFolderGetsEveryJobBackWithCountAndTime) {
    QueueRig rig;
    Outbox::Job kept;
    {
        auto outbox = rig.open();
        auto sender = rig.scripted({Answer::fail});
        outbox->senders()["usage"] = sender.sender();
        kept = outbox->add("usage", "{\"events\":[]}");
        rig.executor.runUntilIdle();
        // A second between the two adds gives the jobs different creation times, which decide
        // their order after reloading.
        rig.executor.advance(Seconds(1));
        outbox->add("log", "later");
        rig.executor.runUntilIdle();
        ASSERT_EQ(outbox->jobs().size(), 2u);
        // Taken again after the failure, so that it carries the count and the next time that must
        // survive on disk.
        kept = outbox->jobs().front();
        ASSERT_EQ(kept.attempts, 1);
    }
    auto reopened = rig.open();
    ASSERT_EQ(reopened->jobs().size(), 2u);
    const Outbox::Job& back = reopened->jobs().front();
    EXPECT_EQ(back.id, kept.id);
    EXPECT_EQ(back.kind, "usage");
    EXPECT_EQ(back.attempts, 1);
    EXPECT_EQ(back.payload, "{\"events\":[]}");
    EXPECT_EQ(back.created, kept.created);
    ASSERT_TRUE(back.nextAttempt);
    // The next time is compared to the millisecond, while the creation time above must come back
    // exactly.
    EXPECT_NEAR(std::chrono::duration<double>(*back.nextAttempt - *kept.nextAttempt).count(), 0, 1e-3);
    EXPECT_EQ(reopened->jobs().back().kind, "log");
}

TEST(Outbox, FilesThatAreNotJobsOfTheirOwnNameStayWhereTheyAre) {
    QueueRig rig;
    const Date created = rig.executor.date();
    auto good = jobMade("log", "one", created);
    rig.writeJob(good.id.text() + ".json", fileText(good));

    // One second younger than the first job, so the order in the queue is certain.
    auto due = jobMade("log", "two", created + std::chrono::seconds(1));
    nlohmann::json noNext = nlohmann::json::parse(fileText(due));
    // A job without a next time leaves the field out of its file, and reading must accept that.
    ASSERT_FALSE(noNext.contains("nextAttempt"));
    rig.writeJob(due.id.text() + ".json", noNext.dump());

    struct Kept {
        std::string name;
        std::string text;
    };
    // A valid job that serves as the pattern for the files to be passed over.
    auto other = jobMade("log", "x", created);
    nlohmann::json withoutAttempts = nlohmann::json::parse(fileText(other));
    withoutAttempts.erase("attempts");
    // Starts from the valid text each time and replaces one field, so the changes do not pile up.
    auto typed = [&](const char* key, nlohmann::json value) {
        nlohmann::json j = nlohmann::json::parse(fileText(other));
        j[key] = std::move(value);
        return j.dump();
    };
    // None of these may be loaded, and each must keep its bytes. The first two hold a valid job
    // and fail by name alone: one by the case of its ending, the other because its name is not the
    // id inside.
    const std::vector<Kept> passedOver = {
        {other.id.text() + ".JSON", fileText(other)},
        {Uuid::make().text() + ".json", fileText(other)},  // names another job
        {"not a job.json", "{\"id\": "},
        {Uuid::make().text() + ".json", withoutAttempts.dump()},
        {Uuid::make().text() + ".json", typed("attempts", "3")},
        {Uuid::make().text() + ".json", typed("attempts", 1e30)},
        {Uuid::make().text() + ".json", typed("attempts", 2.5)},
        {Uuid::make().text() + ".json", typed("created", "yesterday")},
        {Uuid::make().text() + ".json", typed("payload", "not base64!")},
        {Uuid::make().text() + ".json", typed("payload", "b25l\nZQ==")},
        {Uuid::make().text() + ".json", typed("nextAttempt", "soon")},
        {Uuid::make().text() + ".json", typed("id", "E621E1F8")},
        {Uuid::make().text() + ".json", std::string(100000, '[') + std::string(100000, ']')},
        {Uuid::make().text() + ".json", "[1, 2, 3]"},
    };
    for (const Kept& file : passedOver) rig.writeJob(file.name, file.text);
    // The folder of given-up jobs lies inside the queue's own folder but is not read, so a failed
    // job does not come back at the next launch.
    fs::create_directories(rig.folder / "Failed");
    rig.writeJob("Failed/" + Uuid::make().text() + ".json", fileText(jobMade("log", "failed", created)));

    auto outbox = rig.open();
    ASSERT_EQ(outbox->jobs().size(), 2u);
    EXPECT_EQ(outbox->jobs()[0], good);
    EXPECT_EQ(outbox->jobs()[1].payload, "two");
    EXPECT_FALSE(outbox->jobs()[1].nextAttempt);

    auto sender = rig.scripted();
    outbox->senders()["log"] = sender.sender();
    rig.pass(*outbox);
    EXPECT_EQ(sender.payloads, (std::vector<std::string>{"one", "two"}));
    // Compared after a full pass, so neither loading nor sending has touched the files.
    for (const Kept& file : passedOver) EXPECT_EQ(testing::readFile(rig.folder / file.name), file.text) << file.name;
}

TEST(Outbox, HostileJobFilesArePassedOverAndLeftAlone) {
    QueueRig rig;
    fs::create_directories(rig.folder);
    std::vector<fs::path> copied;
    for (const auto& entry : fs::directory_iterator(testing::fixturePath("hostile/outbox-jobs"))) {
        // Under a job's own kind of name, so that only what is inside decides.
        const fs::path file = rig.folder / (Uuid::make().text() + ".json");
        fs::copy_file(entry.path(), file);
        copied.push_back(file);
    }
    // Keeps the test from passing on a fixture folder that has lost its files.
    ASSERT_GE(copied.size(), 8u);
    auto outbox = rig.open();
    EXPECT_TRUE(outbox->jobs().empty());
    for (const auto& file : copied) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST(Outbox, AHugeCountFromAFileMovesTheJobAsideAtItsNextFailure) {
    QueueRig rig;
    auto job = jobMade("report", "r", rig.executor.date());
    // One more would overflow the count. The next failure must therefore move the job aside
    // without first adding to this number.
    job.attempts = std::numeric_limits<std::int64_t>::max();
    rig.writeJob(job.id.text() + ".json", fileText(job));
    auto outbox = rig.open();
    ASSERT_EQ(outbox->jobs().size(), 1u);
    // The exact value comes back; read as a double it would have become 2^63.
    EXPECT_EQ(outbox->jobs()[0].attempts, std::numeric_limits<std::int64_t>::max());
    auto sender = rig.scripted({Answer::fail});
    outbox->senders()["report"] = sender.sender();
    rig.pass(*outbox);
    EXPECT_TRUE(outbox->jobs().empty());
    EXPECT_TRUE(fs::exists(rig.folder / "Failed" / (job.id.text() + ".json")));
}

TEST(Outbox, JobsGoOutInTheOrderAddedAndARunDuringAPassMakesExactlyOneMore) {
    QueueRig rig;
    const Date created = rig.executor.date();
    auto first = jobMade("wait", "first", created);
    auto second = jobMade("slow", "second", created + std::chrono::seconds(1));
    // The younger job is written first, so the order of writing cannot be what puts them right.
    rig.writeJob(second.id.text() + ".json", fileText(second));
    rig.writeJob(first.id.text() + ".json", fileText(first));
    auto outbox = rig.open();

    auto waiting = rig.scripted({Answer::notNow});
    auto slow = rig.scripted();
    // Five seconds keep the pass under way while further runs are asked for.
    slow.takes = Seconds(5);
    outbox->senders()["wait"] = waiting.sender();
    outbox->senders()["slow"] = slow.sender();
    spawn(rig.executor, outbox->run());
    rig.executor.runUntilIdle();
    ASSERT_EQ(waiting.payloads.size(), 1u);
    ASSERT_EQ(slow.payloads.size(), 1u);  // under way
    for (int i = 0; i < 3; ++i) spawn(rig.executor, outbox->run());
    // The first pass ends after 5 seconds, and the one that was asked for meanwhile follows in the
    // remaining time.
    rig.executor.advance(Seconds(10));
    // One look in the first pass and one in the next. If each of the three runs had made its own
    // pass, there would be four.
    EXPECT_EQ(waiting.payloads.size(), 2u);
    EXPECT_EQ(slow.payloads.size(), 1u);
    ASSERT_EQ(outbox->jobs().size(), 1u);
    EXPECT_EQ(outbox->jobs()[0], first);  // NotNow: untouched
    EXPECT_EQ(outbox->outcome(second.id), Outbox::Outcome::sent);
    // A job still waiting has no outcome yet.
    EXPECT_EQ(outbox->outcome(first.id), std::nullopt);
    EXPECT_FALSE(fs::exists(rig.folder / (second.id.text() + ".json")));

    // Two added at once go out in the order added.
    auto ordered = rig.scripted();
    outbox->senders()["log"] = ordered.sender();
    outbox->add("log", "a");
    outbox->add("log", "b");
    rig.executor.runUntilIdle();
    EXPECT_EQ(ordered.payloads, (std::vector<std::string>{"a", "b"}));
}

// One kind of job, and whether its final failure goes to the log instead of becoming the message
// shown last.
struct FinalFailureCase {
    const char* kind;
    bool quiet;
};

class OutboxFinalFailure : public ::testing::TestWithParam<FinalFailureCase> {};

TEST_P(OutboxFinalFailure, TriesOnTheScheduleThenMovesTheFileAside) {
    QueueRig rig;
    auto outbox = rig.open();
    auto sender = rig.scripted({Answer::fail});
    outbox->senders()[GetParam().kind] = sender.sender(std::nullopt, GetParam().quiet);
    const auto job = outbox->add(GetParam().kind, "payload");
    rig.executor.runUntilIdle();
    // The nine waits between ten tries, 60 + 300 + 1800 + 6 * 21600 seconds, and 600 to spare. An
    // eleventh try could not hide: a further wait of 21600 would not fit, but the empty queue
    // below rules it out.
    rig.executor.advance(Seconds(60.0 + 300 + 1800 + 6 * 21600 + 600));

    ASSERT_EQ(sender.times.size(), 10u);
    std::vector<double> waits;
    for (std::size_t i = 1; i < sender.times.size(); ++i)
        waits.push_back(std::round(std::chrono::duration<double>(sender.times[i] - sender.times[i - 1]).count()));
    EXPECT_EQ(waits, (std::vector<double>{60, 300, 1800, 21600, 21600, 21600, 21600, 21600, 21600}));

    const fs::path failed = rig.folder / "Failed";
    EXPECT_TRUE(outbox->jobs().empty());
    EXPECT_FALSE(fs::exists(rig.folder / (job.id.text() + ".json")));
    ASSERT_TRUE(fs::exists(failed / (job.id.text() + ".json")));
    // The moved file keeps the count of its last save.
    EXPECT_EQ(Outbox::readJob(testing::readFile(failed / (job.id.text() + ".json")))->attempts, 9);
    EXPECT_EQ(outbox->outcome(job.id), Outbox::Outcome::failed);
    const std::string message = "An item could not be sent after 10 tries; it was moved to " + failed.string() + ".";
    if (GetParam().quiet) {
        EXPECT_EQ(outbox->lastMessage(), std::nullopt);
        EXPECT_EQ(rig.logLines, std::vector<std::string>{std::string("Outbox: ") + GetParam().kind + ": " + message});
    } else {
        EXPECT_EQ(outbox->lastMessage(), message);
        EXPECT_TRUE(outbox->lastMessageIsFailure());
        EXPECT_TRUE(rig.logLines.empty());
    }
}

// Both ways of reporting go through the same schedule.
INSTANTIATE_TEST_SUITE_P(Kinds, OutboxFinalFailure,
                         ::testing::Values(FinalFailureCase{"report", false}, FinalFailureCase{"session-auto", true}));

TEST(Outbox, ANetworkErrorEndsThePassUncountedAndComingOnlineStartsAnother) {
    QueueRig rig;
    auto outbox = rig.open();
    // Only the first try meets the network error; every later one succeeds.
    auto sender = rig.scripted({Answer::network, Answer::ok});
    outbox->senders()["log"] = sender.sender();
    rig.connectivity.connected = false;
    outbox->add("log", "one");
    outbox->add("log", "two");
    rig.executor.runUntilIdle();
    EXPECT_TRUE(sender.payloads.empty());

    // Set directly, so the queue is not told, and it is pass() that starts the sending.
    rig.connectivity.connected = true;
    rig.pass(*outbox);
    // The error ended the pass, so the second job was not even tried.
    EXPECT_EQ(sender.payloads, std::vector<std::string>{"one"});
    ASSERT_EQ(outbox->jobs().size(), 2u);
    EXPECT_EQ(outbox->jobs()[0].attempts, 0);
    EXPECT_FALSE(outbox->jobs()[0].nextAttempt);
    // The queue reports the failure to the connectivity, which later announces the return.
    EXPECT_TRUE(rig.connectivity.failing);

    // This time the queue is told, and it starts a pass without a call to run().
    rig.connectivity.comeOnline();
    rig.executor.runUntilIdle();
    EXPECT_EQ(sender.payloads, (std::vector<std::string>{"one", "one", "two"}));
    EXPECT_TRUE(outbox->jobs().empty());
    // Each job that gets through is reported as a success.
    EXPECT_EQ(rig.connectivity.successes, 2);
}

TEST(Outbox, WhileOfflineADueRetryWakesAPassEverySecond) {
    QueueRig rig;
    auto outbox = rig.open();
    auto sender = rig.scripted({Answer::fail, Answer::ok});
    outbox->senders()["log"] = sender.sender();
    outbox->add("log", "one");
    rig.executor.runUntilIdle();
    // After this first failure the next try is due in 60 seconds.
    ASSERT_EQ(outbox->jobs().at(0).attempts, 1);
    rig.connectivity.connected = false;
    rig.executor.advance(Seconds(60));
    // Counted from the moment the retry is due, so only the looks of the waiting queue are
    // measured.
    const int looks = rig.connectivity.looks;
    rig.executor.advance(Seconds(5));
    EXPECT_EQ(rig.connectivity.looks - looks, 5);
    // No announcement comes here, so the job goes out because of the look made each second.
    rig.connectivity.connected = true;
    rig.executor.advance(Seconds(1));
    EXPECT_TRUE(outbox->jobs().empty());
    EXPECT_EQ(sender.payloads.size(), 2u);
}

TEST(Outbox, WaitingText) {
    QueueRig rig;
    auto outbox = rig.open();
    // notNow keeps every job in the queue, so the counts below only grow.
    auto never = rig.scripted({Answer::notNow});
    for (const char* kind : {"log", "usage", "report", "session"}) outbox->senders()[kind] = never.sender();
    outbox->senders()["session-auto"] = never.sender(std::nullopt, true);
    EXPECT_EQ(outbox->waitingText(true, false), std::nullopt);
    // A job whose sender is quiet is waiting but is not counted, not even while offline.
    outbox->add("session-auto", "");
    EXPECT_EQ(outbox->waitingText(true, true), std::nullopt);
    EXPECT_EQ(outbox->waitingText(false, false), std::nullopt);
    for (int i = 0; i < 3; ++i) outbox->add("log", "");
    // Only log jobs are waiting and the second argument is true, so Stop is what they wait for.
    EXPECT_EQ(outbox->waitingText(true, true), "3 item(s) waiting for Stop");
    EXPECT_EQ(outbox->waitingText(true, false), "3 item(s) waiting to be sent");
    outbox->add("usage", "");
    // A single job of another kind is enough for the general wording.
    EXPECT_EQ(outbox->waitingText(true, true), "4 item(s) waiting to be sent");
    // Being offline comes before the other reasons.
    EXPECT_EQ(outbox->waitingText(false, true), "4 item(s) waiting for the internet: this computer is offline.");
    // A kind nobody sends yet counts.
    outbox->add("unknown", "");
    EXPECT_EQ(outbox->waitingText(true, false), "5 item(s) waiting to be sent");
    // Lets the passes that the adds started come to an end before the queue goes.
    rig.executor.runUntilIdle();
}

TEST(Outbox, ASentTextBecomesTheLastMessage) {
    QueueRig rig;
    auto outbox = rig.open();
    auto reports = rig.scripted();
    auto logs = rig.scripted();
    outbox->senders()["report"] = reports.sender("Your problem report was sent to the publisher.");
    outbox->senders()["log"] = logs.sender();
    outbox->setLastMessage("earlier", true);
    outbox->add("log", "");
    rig.executor.runUntilIdle();
    // This sender has no text of its own, so the earlier message and its failure mark both stay.
    EXPECT_EQ(outbox->lastMessage(), "earlier");
    EXPECT_TRUE(outbox->lastMessageIsFailure());
    outbox->add("report", "");
    rig.executor.runUntilIdle();
    EXPECT_EQ(outbox->lastMessage(), "Your problem report was sent to the publisher.");
    // A success text also takes back the failure mark of the message it replaces.
    EXPECT_FALSE(outbox->lastMessageIsFailure());
}

TEST(Outbox, TheOnlineActionAndTheRetryWaitDoNothingOnceTheQueueIsGone) {
    QueueRig rig;
    auto sender = rig.scripted({Answer::fail});
    {
        auto outbox = rig.open();
        outbox->senders()["log"] = sender.sender();
        outbox->add("log", "");
        rig.executor.runUntilIdle();
    }
    // The queue is destroyed with a retry pending and its online action registered. Coming online
    // tests the action, and 120 seconds pass the retry due after 60; neither may reach the sender.
    rig.connectivity.comeOnline();
    rig.executor.advance(Seconds(120));
    EXPECT_EQ(sender.payloads.size(), 1u);
    // The job is still on disk, ready for the next launch.
    EXPECT_EQ(Outbox::load(rig.folder).size(), 1u);
}

}  // namespace
}  // namespace cantavo
