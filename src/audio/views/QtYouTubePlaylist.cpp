/*
 * Loads a probe page without a view and waits for the video IDs it writes to its console. The
 * page's callback stores the first valid answer in a shared Answer and wakes the coroutine, which
 * is suspended on AnswerWithin. A timeout and an engine that cannot be loaded both end in an empty
 * result, while a cancel ends in an exception.
 */
#include "audio/views/QtYouTubePlaylist.h"

#include <memory>

#include <QUrl>

#include "audio/YouTubeURL.h"
#include "audio/views/WebEngineModule.h"
#include "core/Check.h"
#include "core/Error.h"

namespace cantavo {

namespace {

// What the page answered, and how to wake the read waiting for it.
struct Answer {
    std::optional<std::vector<std::string>> ids;
    // Set only while the read is suspended.
    std::function<void()> wake;
};

// Waits until the page answers or `limit` passes on the executor's clock, whichever comes first;
// a cancel of the task wakes it too.
struct AnswerWithin {
    std::shared_ptr<Answer> answer;
    Seconds limit;
    std::shared_ptr<detail::TaskContext> context;

    // An answer that is already there skips the suspension and the timer.
    bool await_ready() const noexcept { return answer->ids.has_value(); }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        context = h.promise().context;
        // Returning false resumes at once, and await_resume then throws for the cancel.
        if (context->cancelled.load()) return false;
        detail::OneResume resume{h};
        MainExecutor* executor = context->executor;
        const auto timer = executor->postAfter(limit, resume);
        // Used by both the answer and a cancel. It stops the timer and posts the resume, so the
        // coroutine does not continue inside the page's callback, where it would destroy the page
        // that is calling.
        auto early = [executor, timer, resume] {
            executor->cancel(timer);
            executor->post(resume);
        };
        answer->wake = early;
        context->wakeOnCancel = early;
        return true;
    }
    // Both hooks hold the coroutine handle, so they are cleared before anything can throw.
    void await_resume() {
        if (context) context->wakeOnCancel = nullptr;
        answer->wake = nullptr;
        if (context) context->throwIfCancelled();
    }
};

}  // namespace

Task<std::optional<std::vector<std::string>>> QtYouTubePlaylist::read(std::string html, Seconds timeout) {
    MainExecutor& executor = co_await currentExecutor();
    CANTAVO_ASSERT_ON(executor);
    // A reader serves one read; maker() gives a fresh one each time.
    CANTAVO_VERIFY(!used_);
    used_ = true;
    auto answer = std::make_shared<Answer>();
    const QUrl base(QString::fromStdString(options_.baseURL));
    // The page's callback holds this by reference. It is declared before probe, so it outlives the
    // page.
    bool loggedWrongForm = false;
    auto log = options_.log;
    std::unique_ptr<WebPage> probe;
    try {
        probe = webEngine().hiddenPage(
            [answer, base, log, &loggedWrongForm](const QString& message, const QString& source) {
                const std::string text = message.toStdString();
                // The first accepted answer stands; later messages and those without the prefix
                // are ignored.
                if (answer->ids || text.rfind(YouTubeURL::kProbeMessagePrefix, 0) != 0) return;
                auto ids = QUrl(source) == base ? YouTubePlaylist::videoIDs(text) : std::nullopt;
                if (!ids) {
                    if (!loggedWrongForm && log) log("Playlist reader: dropped a message of the wrong form");
                    loggedWrongForm = true;
                    return;
                }
                answer->ids = std::move(ids);
                if (answer->wake) answer->wake();
            });
    } catch (const Error& error) {
        // As a page that never answers.
        if (log) log("Playlist reader: " + error.description());
        co_return std::nullopt;
    }
    probe->setHtml(QString::fromStdString(html), base);
    // Named first: GCC 12 destroys a temporary holding shared pointers in a co_await twice.
    AnswerWithin wait{answer, timeout, {}};
    co_await wait;
    // Still empty if the time ran out first.
    co_return answer->ids;
}

YouTubePlaylistMaker QtYouTubePlaylist::maker() { return maker(Options{}); }

YouTubePlaylistMaker QtYouTubePlaylist::maker(Options options) {
    return [options] { return std::make_unique<QtYouTubePlaylist>(options); };
}

}  // namespace cantavo
