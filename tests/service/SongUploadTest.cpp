// The batch runner of song-page requests: pacing, waiting out the service's 429s, giving up,
// stopping, and what it reports, on a fake clock with a scripted step; then against the HTTPS
// double of the service.
#include "service/SongUpload.h"

#include <gtest/gtest.h>

#include <ctime>

#include "ServiceRig.h"
#include "core/MainExecutor.h"
#include "platform/net/HttpGet.h"
#include "service/ApiClient.h"

namespace cantavo {
namespace {

using SongUpload::Outcome;
using SongUpload::Progress;
using SongUpload::Step;
using testing::described;

// What the scripted step does for an item at its n-th try (0 first): return a step, or fail.
struct Answer {
    Step step = Step::sent;
    // A set error wins over the step: scriptedSend rethrows it, and the step is then never
    // returned.
    std::exception_ptr error = nullptr;
};
// The exception is stored under its static type E, so pass the concrete error, such as
// ApiClient::Limited, or a handler for that type will not match. The step is only a filler here.
template <class E>
Answer failing(E error) {
    return {Step::sent, std::make_exception_ptr(std::move(error))};
}

struct Script {
    std::function<Answer(int index, int attempt)> answer = [](int, int) { return Answer{}; };
    // One entry per call in call order, retries included: {0, 1, 1} means item 0 was tried once
    // and item 1 twice.
    std::vector<int> calls;
};

// The number of the try is the count of earlier calls with the same index, so it has to be taken
// before this call is added. With calls {0, 1, 1}, the next call for item 1 gets attempt 2. A call
// is noted before it can fail, so failed tries count too.
Task<Step> scriptedSend(Script* script, int index) {
    const int attempt = static_cast<int>(std::count(script->calls.begin(), script->calls.end(), index));
    script->calls.push_back(index);
    const Answer answer = script->answer(index, attempt);
    // Thrown inside the coroutine body, the error travels through the task's promise rather than
    // straight to whoever called scriptedSend.
    if (answer.error) std::rethrow_exception(answer.error);
    co_return answer.step;
}

// The length is noted before the sleep starts, so a sleep cut short by a cancel still shows in
// slept with the length that was asked for. The sleep itself ends only when the test moves the
// executor's clock.
Task<void> clockSleep(std::vector<double>* slept, Seconds seconds) {
    slept->push_back(seconds.count());
    co_await sleepFor(seconds);
}

// One run of SongUpload::run with all it touches. The callbacks given to the runner capture this,
// so a Batch must stay where it is until its run is over. The handle is declared last and is
// therefore destroyed first, before the script and the executor.
struct Batch {
    ManualExecutor executor;
    Script script;
    std::vector<double> slept;
    std::vector<Progress> reports;
    // Optional hook, called after the report is stored. Tests use it to cancel at an exact point
    // of the batch.
    std::function<void(const Progress&)> onReport;
    // A member rather than a local of run, so that onReport and script.answer can cancel the batch
    // from inside it.
    TaskHandle<Outcome> handle;

    Outcome run(int count) {
        // The handle must be assigned before the executor gets to the batch, because a hook may
        // cancel through it as early as the first report.
        handle = spawn(executor, SongUpload::run(
                                     count, [this](Seconds s) { return clockSleep(&slept, s); },
                                     [this](const Progress& p) {
                                         reports.push_back(p);
                                         if (onReport) onReport(p);
                                     },
                                     [this](int index) { return scriptedSend(&script, index); }));
        // Ready work runs first; after that the batch can only be sleeping, so the clock moves on
        // in quarter seconds until it is done. A wait of 30 s takes 120 steps, and the clock can
        // end a little past a wait, which the timing checks allow for.
        executor.runUntilIdle();
        while (!handle.isDone()) executor.advance(Seconds(0.25));
        return handle.result();
    }
};

std::vector<int> indices(const Outcome& outcome) {
    std::vector<int> out;
    for (const auto& f : outcome.failures) out.push_back(f.index);
    return out;
}

// Formats a date as an HTTP header carries it, in GMT and whole seconds. The day and month names
// follow the C locale, which has to stay "C" for them to be the English ones HTTP uses. The text
// has 29 characters, so the buffer has room to spare.
std::string httpDate(Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

TEST(SongUpload, AnEmptyBatchReportsOnceAndSendsNothing) {
    Batch batch;
    const Outcome outcome = batch.run(0);
    // The fields read as items done, items in all, and whether the batch is waiting out a 429.
    EXPECT_EQ(batch.reports, (std::vector<Progress>{{0, 0, false}}));
    EXPECT_EQ(outcome.sent, 0);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(outcome.error, nullptr);
    EXPECT_TRUE(batch.script.calls.empty());
}

TEST(SongUpload, ATaskCancelledBeforeTheFirstItemSendsNothing) {
    Batch batch;
    // The first report comes before the first item, so this cancel lands between the two and no
    // step may run.
    batch.onReport = [&](const Progress&) { batch.handle.cancel(); };
    const Outcome outcome = batch.run(3);
    EXPECT_EQ(batch.reports.size(), 1u);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_TRUE(batch.script.calls.empty());
}

TEST(SongUpload, AStepThatSaysStopEndsTheBatch) {
    Batch batch;
    // Items 0 to 2 are sent, which makes 3; item 3 ends the batch, and items 4 to 9 are neither
    // tried nor listed as failures.
    batch.script.answer = [](int index, int) { return Answer{index == 3 ? Step::stop : Step::sent}; };
    const Outcome outcome = batch.run(10);
    EXPECT_EQ(outcome.sent, 3);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(batch.reports.back(), (Progress{3, 10, false}));  // nothing for item 3
}

TEST(SongUpload, BatchesOfMoreThanFortyArePacedAfterEachItemButTheLast) {
    struct Case {
        int count;
        int skipped;  // an item that sends nothing; -1 for none
        int failed;   // an item recorded as failed; -1 for none
        std::size_t pauses;
    };
    // With 41 items there is a pause of 1.25 s after each of items 0 to 39, so 40 pauses; 40 items
    // are not paced at all. A skipped item sends nothing and saves its pause, leaving 39, while a
    // failed one still costs a pause.
    for (const Case c : {Case{41, -1, -1, 40}, Case{40, -1, -1, 0}, Case{41, 5, -1, 39}, Case{41, -1, 5, 40}}) {
        Batch batch;
        batch.script.answer = [&](int index, int) {
            // Indices start at 0, so the -1 of "none" never matches an item.
            if (index == c.failed) return failing(ApiClient::Failure::http(500, "broken"));
            return Answer{index == c.skipped ? Step::skipped : Step::sent};
        };
        const Outcome outcome = batch.run(c.count);
        EXPECT_EQ(batch.slept, std::vector<double>(c.pauses, 1.25)) << c.count << " " << c.skipped << " " << c.failed;
        // The comparisons count as 0 or 1: for the case with item 5 skipped this is 41 - 1 - 0 =
        // 40.
        EXPECT_EQ(outcome.sent, c.count - (c.skipped >= 0) - (c.failed >= 0));
        // Pacing pauses are kept apart from waits, which count only the 429s waited out.
        EXPECT_EQ(outcome.waits, 0);
    }
}

TEST(SongUpload, ALimitedAnswerIsWaitedOutAsTheServiceAsksWithinOneToThreeHundredSeconds) {
    // The date headers are built from this executor's date but read against that of each batch's
    // own executor, so the test needs new executors to start at the same date.
    const Date now = ManualExecutor().date();
    struct Case {
        std::optional<std::string> header;
        double wait;
    };
    // Seconds are held within 1 to 300, so "0" gives 1 and "3600" gives 300. A date counts as its
    // distance from now: 30 s ahead gives 30, and one already past gives 1. Text that is no usable
    // wait, a negative number included, falls back to 60 as if there were no header.
    const std::vector<Case> cases{
        {"120", 120},
        {"0", 1},
        {"3600", 300},
        {"inf", 60},  // no wait a clock can count: none asked
        {"-5", 60},
        {"soon", 60},
        {std::nullopt, 60},
        {httpDate(now + std::chrono::seconds(30)), 30},
        {httpDate(now - std::chrono::seconds(30)), 1},
    };
    for (const auto& c : cases) {
        Batch batch;
        const auto retryAfter = ApiClient::retryAfter(c.header, batch.executor.date());
        batch.script.answer = [&](int, int attempt) {
            return attempt == 0 ? failing(ApiClient::Limited(retryAfter, "slow down")) : Answer{};
        };
        const Instant started = batch.executor.now();
        const Outcome outcome = batch.run(1);
        EXPECT_EQ(batch.slept, std::vector<double>{c.wait}) << c.header.value_or("(none)");
        // The clock moves in steps of 0.25 s, hence the tolerance.
        EXPECT_NEAR(std::chrono::duration<double>(batch.executor.now() - started).count(), c.wait, 0.25);
        EXPECT_EQ(outcome.sent, 1);
        EXPECT_EQ(outcome.waits, 1);
        EXPECT_TRUE(outcome.failures.empty());
    }
    // A 429 to a call not marked as limited waits a minute.
    Batch batch;
    // This failure has the status 429 but carries no wait, so the runner must go by the status and
    // use its default of 60 s. Item 0 is then tried again and both items are sent.
    batch.script.answer = [](int index, int attempt) {
        return index == 0 && attempt == 0 ? failing(ApiClient::Failure::http(429, "slow down")) : Answer{};
    };
    EXPECT_EQ(batch.run(2).sent, 2);
    EXPECT_EQ(batch.slept, std::vector<double>{60});
}

TEST(SongUpload, SixLimitedAnswersForOneItemGiveUpOnTheRest) {
    Batch batch;
    batch.script.answer = [](int index, int attempt) {
        // The message numbers the tries, so the error kept at the end shows which answer it came
        // from: attempt 5 says "try 6".
        if (index == 1) return failing(ApiClient::Limited(2.0, "try " + std::to_string(attempt + 1)));
        return Answer{};
    };
    const Outcome outcome = batch.run(4);
    // Five waits lie between the six tries; the sixth 429 gives up instead of waiting again.
    EXPECT_EQ(outcome.waits, 5);
    EXPECT_EQ(outcome.sent, 1);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(indices(outcome), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(described<ApiClient::Limited>(outcome.error), "The Cantavo server answered 429: try 6");
    // Equal exception pointers mean the very same exception object. Items 2 and 3 were never
    // tried, yet they carry the error that ended the batch.
    for (const auto& f : outcome.failures) EXPECT_EQ(f.error, outcome.error);
    EXPECT_EQ(batch.script.calls, (std::vector<int>{0, 1, 1, 1, 1, 1, 1}));
}

TEST(SongUpload, TheEleventhWaitOfABatchIsNeverTaken) {
    Batch batch;
    // Each item is refused once, so the limit for one item is never reached and only the batch's
    // total counts. Items 0 to 9 use up ten waits; item 10 would need the eleventh, so it fails
    // and item 11 fails with it untried.
    batch.script.answer = [](int, int attempt) {
        return attempt == 0 ? failing(ApiClient::Limited(1.0, "slow down")) : Answer{};
    };
    const Outcome outcome = batch.run(12);
    EXPECT_EQ(outcome.waits, 10);
    EXPECT_EQ(outcome.sent, 10);
    EXPECT_EQ(indices(outcome), (std::vector<int>{10, 11}));
    EXPECT_NE(outcome.error, nullptr);
}

TEST(SongUpload, AnotherFailureIsRecordedAndTheBatchGoesOn) {
    for (const auto& error : {std::make_exception_ptr(ApiClient::Failure::http(500, "broken")),
                              std::make_exception_ptr(ApiClient::Failure::notConfigured()),
                              std::make_exception_ptr(Error("something else"))}) {
        Batch batch;
        batch.script.answer = [&](int index, int) { return index == 2 ? Answer{Step::sent, error} : Answer{}; };
        const Outcome outcome = batch.run(5);
        EXPECT_EQ(indices(outcome), std::vector<int>{2});
        EXPECT_EQ(outcome.failures[0].error, error);
        EXPECT_EQ(outcome.sent, 4);
        // The outcome's own error stays null, since it is set only when the batch gives up, not
        // for one failed item.
        EXPECT_EQ(outcome.error, nullptr);
        EXPECT_EQ(batch.script.calls, (std::vector<int>{0, 1, 2, 3, 4}));
        // Report 0 is the opening one, so report 3 follows item 2, the failed one: a failed item
        // counts as done.
        EXPECT_EQ(batch.reports[3], (Progress{3, 5, false}));
    }
}

TEST(SongUpload, NoNetworkOrSignedOutGivesUpAtOnce) {
    // Both errors would meet the later items as well, so item 0 alone is tried and the others are
    // listed with its error.
    for (const auto& error : {std::make_exception_ptr(net::NetError("The request failed", true)),
                              std::make_exception_ptr(ApiClient::Failure::signedOut())}) {
        Batch batch;
        batch.script.answer = [&](int, int) { return Answer{Step::sent, error}; };
        const Outcome outcome = batch.run(3);
        EXPECT_EQ(indices(outcome), (std::vector<int>{0, 1, 2}));
        for (const auto& f : outcome.failures) EXPECT_EQ(f.error, error);
        EXPECT_EQ(outcome.error, error);
        EXPECT_EQ(outcome.sent, 0);
        EXPECT_FALSE(outcome.stopped);
        EXPECT_EQ(batch.script.calls, std::vector<int>{0});
    }
}

TEST(SongUpload, CancellingDuringAWaitStopsWithoutRecordingTheItem) {
    Batch batch;
    batch.script.answer = [](int index, int) {
        // With no wait given by the service the runner waits 60 s, long enough for the cancel at
        // 10 s to fall inside it.
        return index == 1 ? failing(ApiClient::Limited(std::nullopt, "slow down")) : Answer{};
    };
    batch.onReport = [&](const Progress& p) {
        if (p.waiting) batch.executor.postAfter(Seconds(10), [&] { batch.handle.cancel(); });
    };
    const Instant started = batch.executor.now();
    const Outcome outcome = batch.run(3);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.waits, 1);
    EXPECT_EQ(outcome.sent, 1);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(outcome.error, nullptr);
    // Ending before 11 s shows that the cancel cut the wait short instead of being noticed only
    // when the 60 s were over.
    EXPECT_LT(batch.executor.now() - started, std::chrono::seconds(11));
}

TEST(SongUpload, AFailureOfACancelledTaskStops) {
    // The step fails because the task was cancelled while it ran.
    Batch batch;
    batch.script.answer = [&](int index, int) {
        if (index == 0) return Answer{};
        // The cancel comes before the failure, so the runner must check for it when a step fails;
        // otherwise item 1 would be recorded as failed.
        batch.handle.cancel();
        return failing(ApiClient::Failure::http(500, "broken"));
    };
    const Outcome outcome = batch.run(3);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(outcome.sent, 1);
}

TEST(SongUpload, ReportsProgressAroundItemsAndWaits) {
    Batch batch;
    batch.script.answer = [](int index, int attempt) {
        if (index == 0 && attempt == 0) return failing(ApiClient::Limited(5.0, "slow down"));
        return Answer{index == 1 ? Step::skipped : Step::sent};
    };
    const Outcome outcome = batch.run(2);
    // In order: the opening report, the wait begins, the wait is over, item 0 is sent, item 1 is
    // skipped. A skipped item moves the progress on but is not added to sent.
    EXPECT_EQ(batch.reports,
              (std::vector<Progress>{{0, 2, false}, {0, 2, true}, {0, 2, false}, {1, 2, false}, {2, 2, false}}));
    EXPECT_EQ(outcome.sent, 1);
}

TEST(SongUpload, TextsOfProgressAndOfSongsNotUploaded) {
    // The noun follows the total, not the number done: 1 gives "song", while 0 and 12 give
    // "songs".
    EXPECT_EQ((Progress{0, 1, false}).text(), "Uploading 0 of 1 song…");
    EXPECT_EQ((Progress{3, 12, true}).text(), "Uploading 3 of 12 songs… the server asks to wait a minute");
    EXPECT_EQ((Progress{0, 0, false}).text(), "Uploading 0 of 0 songs…");

    std::vector<std::string> titles;
    // Twelve one-letter titles, A to L, two more than the note names; the last check below
    // therefore ends in "and 2 more".
    for (char c = 'A'; c <= 'L'; ++c) titles.emplace_back(1, c);
    const auto first = [&](std::size_t n) { return std::vector<std::string>(titles.begin(), titles.begin() + n); };
    EXPECT_EQ(SongUpload::notUploadedNote({}), std::nullopt);
    EXPECT_EQ(SongUpload::notUploadedNote(first(1)), "Not uploaded: A. Try Sync again.");
    EXPECT_EQ(SongUpload::notUploadedNote(first(10)), "Not uploaded: A, B, C, D, E, F, G, H, I, J. Try Sync again.");
    EXPECT_EQ(SongUpload::notUploadedNote(titles), "Not uploaded: A, B, C, D, E, F, G, H, I, J and 2 more. Try Sync again.");
}

// ---- Against the service double: a step that shares a song as a limited call.

Task<Step> share(ApiClient api) {
    // The client is a by-value parameter, so the coroutine frame keeps its own copy for as long as
    // the request is out.
    auto request = api.jsonRequest("v1/songs/share", nlohmann::json{{"id", "song-1"}, {"title", "Amazing Grace"}});
    co_await api.perform(std::move(request), true, true);
    co_return Step::sent;
}

// The counterpart of Batch with real requests to the double. slept is not cleared between runs, so
// after several runs it holds the sleeps of them all.
struct ServiceBatch {
    testing::ServiceRig rig;
    std::vector<double> slept;

    Outcome run(const ApiClient& api, int count) {
        auto handle = spawn(rig.executor, SongUpload::run(
                                              count, [this](Seconds s) { return clockSleep(&slept, s); },
                                              [](const Progress&) {}, [api](int) { return share(api); }));
        // Ready work runs before each step of the clock, so a wait of 2 s is over after four steps
        // of 0.5 s. The handle is a local, so this run cannot be cancelled from outside.
        for (;;) {
            rig.executor.runUntilIdle();
            if (handle.isDone()) return handle.result();
            rig.executor.advance(Seconds(0.5));
        }
    }
};

TEST(SongUpload, WaitsAsTheServiceAsksThenSends) {
    ServiceBatch batch;
    ASSERT_EQ(batch.rig.service.failure(), "");
    // Only the first request is scripted; the retry gets the double's own answer, which has to be
    // a success for the item to count as sent.
    batch.rig.service.answer("POST v1/songs/share", {429, {{"Retry-After", "2"}}, R"({"error":"slow down"})"});
    const Instant started = batch.rig.executor.now();
    const Outcome outcome = batch.run(batch.rig.client("token-1"), 1);
    EXPECT_EQ(outcome.sent, 1);
    EXPECT_EQ(outcome.waits, 1);
    EXPECT_EQ(batch.slept, std::vector<double>{2});
    const double elapsed = std::chrono::duration<double>(batch.rig.executor.now() - started).count();
    EXPECT_GE(elapsed, 2.0);
    EXPECT_LT(elapsed, 3.0);
    EXPECT_EQ(batch.rig.service.requestCount(), 2u);
}

TEST(SongUpload, ARefusedTokenOrNoServiceGivesUp) {
    ServiceBatch batch;
    ASSERT_EQ(batch.rig.service.failure(), "");
    batch.rig.service.answer("POST v1/songs/share", {401, {}, R"({"error":"token revoked"})"});
    const Outcome signedOut = batch.run(batch.rig.client("token-1"), 2);
    EXPECT_EQ(indices(signedOut), (std::vector<int>{0, 1}));
    // The 401 reaches the outcome as the signed-out error, not as an HTTP failure with the
    // service's text, and item 1 is given up without a request.
    EXPECT_EQ(described<ApiClient::Failure>(signedOut.error), ApiClient::Failure::signedOut().description());
    EXPECT_EQ(batch.rig.service.requestCount(), 1u);

    ApiClient nowhere = batch.rig.client("token-1");
    nowhere.baseURL = "https://127.0.0.1:1/";  // nothing listens there
    const Outcome unreachable = batch.run(nowhere, 2);
    EXPECT_EQ(indices(unreachable), (std::vector<int>{0, 1}));
    EXPECT_NE(described<net::NetError>(unreachable.error).find("The request failed"), std::string::npos);
    // This covers both runs: giving up takes no wait, and two items are too few for pacing.
    EXPECT_TRUE(batch.slept.empty());
}

}  // namespace
}  // namespace cantavo
