// The web video player and the playlist reader in a real web engine, on a private X server: the
// player's page against a stand-in of the video site's embed API served on the loopback, the
// reports that reach the session controller, what is dropped, what never reaches a page, and the
// player as the operator sees it.
//
// The web engine runs here as root without its sandbox and without the GPU (QTWEBENGINE_
// DISABLE_SANDBOX, --disable-gpu): only these tests set that; the application keeps both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "audio/YouTubePlayerPage.h"
#include "audio/YouTubeURL.h"
#include "audio/views/QtYouTubePlaylist.h"
#include "audio/views/WebEngineModule.h"
#include "audio/views/YouTubePlayerPane.h"
#include "audio/views/YouTubeRefusalNotice.h"
#include "core/MainExecutor.h"
#include "core/Task.h"
#include "core/Text.h"
#include "support/Child.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// Reads the whole file afresh on each call. A file that does not exist yet gives an empty text
// rather than an error, so the waits below can poll a log before its process has written to it.
std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The private X server, the loopback server of the stand-in embed API and the application object,
// one of each for the test program, ended by pid when it ends.
class WebEnvironment : public ::testing::Environment {
public:
    // Both statics are empty until SetUp fills them, so they may be read from a test or its
    // fixture but not from a namespace-scope initializer. The base URL ends in a slash, and file
    // names are appended to it directly.
    static inline std::string baseURL;
    static inline fs::path serverLog;

    // The order matters: the X server has to be up and the variables set before QApplication is
    // made, since it connects to the display in its constructor. A failed ASSERT returns early and
    // leaves application_ null.
    void SetUp() override {
        const fs::path home(std::getenv("HOME"));
        const fs::path xLog = home / "xvfb.log";
        // With -displayfd 1 the X server picks a free display number itself and writes it to its
        // standard output once it is ready, which is where the wait below finds it. Parallel runs
        // therefore do not collide on a number.
        xvfb_ = testing::Child(
            testing::spawnChild({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                testing::environmentWith({}), xLog));
        std::smatch display;
        // Declared outside the lambda because a std::smatch holds iterators into the string it
        // searched. The same string is filled again for the server's log, so display must be used
        // up before that wait begins.
        std::string text;
        ASSERT_TRUE(testing::waitFor(
            [&] {
                text = fileText(xLog);
                // The number must stand alone on a line, and its newline must be there too, so a
                // half-written number is not taken. A log holding "99" and a newline gives 99 as
                // group 2, and DISPLAY becomes ":99".
                static const std::regex number(R"((^|\n)(\d+)\n)");
                return std::regex_search(text, display, number);
            },
            20))
            << text;
        setenv("DISPLAY", (":" + display[2].str()).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);

        serverLog = home / "server.log";
        // Port 0 lets the system choose a free port. The -u switch keeps Python from buffering its
        // output, otherwise the line naming the port could stay unwritten while the wait below
        // runs out.
        server_ = testing::Child(
            testing::spawnChild({"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                 "--directory", testing::fixturePath("web-player").string()},
                                testing::environmentWith({}), serverLog));
        std::smatch port;
        ASSERT_TRUE(testing::waitFor(
            [&] {
                text = fileText(serverLog);
                // The space after the digits makes sure the whole port has been written: "port
                // 40123 " gives 40123, while a line cut off at "port 401" does not match yet.
                static const std::regex serving(R"(port (\d+))");
                return std::regex_search(text, port, serving);
            },
            20))
            << text;
        baseURL = "http://127.0.0.1:" + port[1].str() + "/";

        // Qt wants this attribute set before the application object exists, and the web engine
        // needs the shared contexts when it is brought in after that point.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    // The application goes first, while its display still exists; ending the X server under a live
    // connection would make Qt's xcb platform abort the program.
    void TearDown() override {
        application_.reset();
        server_.end();
        xvfb_.end();
    }

private:
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are
    // members, declared ahead of application_ so that they outlive it.
    int argc_ = 1;
    char name_[32] = "audio_views_tests";
    char* argv_[2] = {name_, nullptr};
    testing::Child xvfb_;
    testing::Child server_;
    std::unique_ptr<QApplication> application_;
};

// The initializer runs before main, which registers the environment in time for RUN_ALL_TESTS.
// GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new WebEnvironment);

// Runs the toolkit's events (and the executor's jobs, when given) until `done` holds, at most
// `seconds` of real time: the page runs in the web engine's own processes.
bool pump(const std::function<bool()>& done, double seconds = 30, ManualExecutor* executor = nullptr) {
    return testing::waitFor(
        [&] {
            // Events are handled before the condition is asked, so a condition that depends on a
            // page's signal sees what has just arrived. One round handles events for at most about
            // 20 ms.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        },
        seconds, executor);
}

// The script's answer comes back asynchronously, so events are pumped until it is there. The
// callback shares ownership of the result, since it may still fire after a timed-out wait has
// returned. The optional tells "no answer yet" from an answer that is itself an invalid QVariant.
QVariant evaluate(QWebEnginePage& page, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, [result](const QVariant& value) { *result = value; });
    EXPECT_TRUE(pump([&] { return result->has_value(); })) << script.toStdString();
    return result->value_or(QVariant());
}

// Waits for the next loadFinished, so call it right after starting a load and before any events
// run. It returns true for a failed load too, as the signal's flag is ignored. The connection
// stays for the page's life, hence the flag on the heap.
bool loaded(QWebEnginePage& page) {
    auto done = std::make_shared<bool>(false);
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [done](bool) { *done = true; });
    return pump([&] { return *done; });
}

// Python's server logs each request with its request line in quotes, so every GET adds one match.
// The count covers the whole program's run; compare two readings rather than expecting an absolute
// number.
std::size_t requestsServed() {
    const std::string text = fileText(WebEnvironment::serverLog);
    std::size_t count = 0;
    for (std::size_t at = text.find("\"GET "); at != std::string::npos; at = text.find("\"GET ", at + 1)) ++count;
    return count;
}

const QString kRefusal150 = "YouTube won't play this video here (error 150). Captions work from your browser too.";

// What the session controller hears from the player, and what it shows back (its youtubeFailed:
// a refusal code becomes the notice).
struct Controller {
    std::vector<double> positions;
    int finished = 0;
    std::vector<int> errors;
    std::vector<std::string> log;
    int browserOpened = 0;
    // Null until the pane exists: the pane is built from reports(), so it cannot be known at that
    // time. The error report checks for this.
    YouTubePlayerPane* pane = nullptr;

    // The callbacks capture this, so the controller must stay in place and outlive the pane that
    // holds them.
    YouTubePlayerReports reports() {
        return {[this](double seconds) { positions.push_back(seconds); }, [this] { ++finished; },
                [this](int code) {
                    errors.push_back(code);
                    // Every code is recorded, but only those in the refusal set raise the notice.
                    if (pane && YouTubeURL::refusedInPlayerErrors().contains(code)) pane->setRefused(code);
                }};
    }
    YouTubePlayerView::Options options() {
        YouTubePlayerView::Options o;
        o.baseURL = WebEnvironment::baseURL;
        o.embedAPI = WebEnvironment::baseURL + "iframe_api.js";
        o.log = [this](const std::string& line) { log.push_back(line); };
        return o;
    }
};

class WebPlayer : public ::testing::Test {
protected:
    // Declared before the pane, and so destroyed after it, because the pane's callbacks write into
    // this object.
    Controller controller;
    YouTubePlayerPane pane{controller.reports(), controller.options()};
    YouTubePlayerView& player = pane.player();

    WebPlayer() {
        controller.pane = &pane;
        pane.setOnPlayInBrowser([this] { ++controller.browserOpened; });
        pane.resize(800, 450);
    }
};

TEST_F(WebPlayer, ReportsPositionsInOrderThenTheEnd) {
    EXPECT_TRUE(player.profile()->isOffTheRecord());
    ASSERT_TRUE(player.setVideo("playsTo_End", PlaybackRange{}));
    pane.show();
    ASSERT_TRUE(pump([&] { return controller.finished > 0; }));
    EXPECT_EQ(controller.positions, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(controller.finished, 1);
    EXPECT_TRUE(controller.errors.empty());
    EXPECT_TRUE(controller.log.empty());
    EXPECT_FALSE(pane.notice().isVisible());
}

// The same video as in the test above, which there goes on to 3. With the range ending at 2 the
// last position is 2, the end is still reported once, and the page's player was told to pause.
TEST_F(WebPlayer, EndsAtTheEndOfItsRange) {
    ASSERT_TRUE(player.setVideo("playsTo_End", PlaybackRange{0, 2}));
    pane.show();
    ASSERT_TRUE(pump([&] { return controller.finished > 0; }));
    EXPECT_EQ(controller.positions, (std::vector<double>{1, 2}));
    EXPECT_EQ(controller.finished, 1);
    EXPECT_EQ(evaluate(*player.page(), "standInCalls.join()").toString(), "pause");
}

TEST_F(WebPlayer, StartsAndPausesThePlayerOfALoadedPage) {
    ASSERT_TRUE(player.setVideo("refused0150", PlaybackRange{}));
    ASSERT_TRUE(loaded(*player.page()));
    // The two calls follow each other with no events run in between; both must still reach the
    // page, in this order.
    player.setPlaying(true);
    player.setPlaying(false);
    EXPECT_EQ(evaluate(*player.page(), "standInCalls.join()").toString(), "play,pause");
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(WebPlayer, MessagesOfTheWrongFormAreDroppedAndLoggedOnce) {
    ASSERT_TRUE(player.setVideo("malformed00", PlaybackRange{}));
    pane.show();
    ASSERT_TRUE(pump([&] { return !controller.positions.empty(); }));
    // Only the well-formed position gets through; the log line below quotes the dropped message
    // with its prefix.
    EXPECT_EQ(controller.positions, std::vector<double>{7});
    ASSERT_EQ(controller.log.size(), 1u);
    EXPECT_EQ(controller.log[0],
              R"(Web video player: dropped a message of the wrong form: cantavo-player:{"time":"soon"})");
    EXPECT_TRUE(controller.errors.empty());
    EXPECT_EQ(controller.finished, 0);
}

TEST_F(WebPlayer, AReportFromAnotherFrameOfThePageIsDropped) {
    ASSERT_TRUE(player.setVideo("framed_fake", PlaybackRange{}));
    pane.show();
    ASSERT_TRUE(pump([&] { return !controller.positions.empty(); }));
    // The frame's forged error comes before the position; by then it was heard and dropped.
    ASSERT_TRUE(pump([&] { return !controller.log.empty(); }, 5));
    EXPECT_EQ(controller.positions, std::vector<double>{4});
    EXPECT_TRUE(controller.errors.empty());
    EXPECT_EQ(controller.log.size(), 1u);
}

// The samples include one of the right length with a quote in it, one that starts with a valid ID
// and goes on, and the empty string. Each is refused and logged once, which makes the six lines;
// the page stays blank and the server sees no new request.
TEST_F(WebPlayer, AnIDThatIsNotAVideoIDNeverReachesAPage) {
    const std::size_t before = requestsServed();
    for (const char* id : {"\"</script><script>document.title='owned'</script>", "dQw4w9WgX'Q", "bad\xff\xfeid00",
                           "<b>bold</b>", "", "playsTo_End\" onload=\"x"}) {
        EXPECT_FALSE(player.setVideo(id, PlaybackRange{})) << id;
    }
    EXPECT_EQ(player.videoID(), "");
    EXPECT_EQ(evaluate(*player.page(), "document.documentElement.outerHTML").toString(),
              "<html><head></head><body></body></html>");
    EXPECT_EQ(requestsServed(), before);
    EXPECT_EQ(controller.log.size(), 6u);
}

TEST_F(WebPlayer, ARefusalShowsTheNoticeWithPlayInBrowser) {
    ASSERT_TRUE(player.setVideo("refused0150", PlaybackRange{}));
    pane.show();
    ASSERT_TRUE(pump([&] { return !controller.errors.empty(); }));
    EXPECT_EQ(controller.errors, std::vector<int>{150});
    EXPECT_TRUE(pane.notice().isVisible());
    EXPECT_EQ(pane.notice().shownText(), kRefusal150);
    EXPECT_EQ(pane.notice().button()->text(), "Play in Browser");
    // Over the player's bottom edge, 12 above it.
    EXPECT_EQ(pane.notice().geometry().bottom() + 1, pane.height() - 12);
    pane.notice().button()->click();
    EXPECT_EQ(controller.browserOpened, 1);
    pane.setRefused(std::nullopt);
    EXPECT_FALSE(pane.notice().isVisible());
}

// Any text written into a page goes as a script string: it stays that one value, whatever it holds,
// and the page around it is as it was written (read back from the page's DOM).
TEST(WebPage, HostileTextsStayOneValueInThePage) {
    {
        const auto probe = webEngine().hiddenPage(nullptr);
        EXPECT_EQ(probe->view(), nullptr);
        ASSERT_TRUE(probe->profile()->isOffTheRecord());
        QWebEnginePage& page = *probe->page();
        // Besides quotes and closing tags: "<!-- <script>" can make the HTML parser overlook the
        // real closing tag, \xc3\x28 is a lead byte without its continuation, \xed\xa0\x80 encodes
        // half a surrogate pair, and the last separators are U+2028 and U+2029, which older
        // JavaScript took as line ends inside a string.
        const std::string hostile[] = {
            "\"; document.title = \"owned\"; \"",
            "</script><script>document.title = 'owned'</script>",
            "<!-- <script>",
            "It's a \"title\" \\ with quotes",
            "Bad UTF-8 \xff\xfe\xc3\x28 and \xed\xa0\x80 end",
            "\xE2\x80\xA8 line separators \xE2\x80\xA9",
            "<img src=x onerror=\"document.title='owned'\">",
        };
        for (const auto& text : hostile) {
            const std::string html =
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>kept</title></head><body>"
                "<p id=\"only\">kept</p><script>var value = " +
                YouTubePlayerPage::scriptString(text) + ";</script></body></html>";
            page.setHtml(QString::fromStdString(html), QUrl(QString::fromStdString(WebEnvironment::baseURL)));
            ASSERT_TRUE(loaded(page)) << text;
            // For an untouched page the counts are one script, two children of the body (the
            // paragraph and the script) and no image. A value that is not a string reads as null.
            const QVariant read = evaluate(
                page,
                "JSON.stringify([typeof value === 'string' ? value : null, document.title, document.scripts.length, "
                "document.body.children.length, document.images.length])");
            // The first element comes from the page's own JSON of the value, so this comparison
            // proves its type and the intact page; the text itself is compared on its own below.
            const QString expected =
                QString("[%1,\"kept\",1,2,0]")
                    .arg(QString::fromStdString(evaluate(page, "JSON.stringify(value)").toString().toStdString()));
            EXPECT_EQ(read.toString(), expected) << text;
            EXPECT_EQ(evaluate(page, "value").toString().toStdString(), text::validUtf8(text)) << text;
        }
    }
}

// ---- The playlist reader

class PlaylistReader : public ::testing::Test {
protected:
    ManualExecutor executor;
    std::vector<std::string> log;

    // maker() gives a factory, which is called at once. The log callback captures the fixture,
    // which outlives the reader a test holds.
    std::unique_ptr<YouTubePlaylist> reader() {
        QtYouTubePlaylist::Options options;
        options.baseURL = WebEnvironment::baseURL;
        options.log = [this](const std::string& line) { log.push_back(line); };
        return QtYouTubePlaylist::maker(options)();
    }
    static std::string page(const std::string& script) {
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><script>" + script +
               "</script></body></html>";
    }
};

TEST_F(PlaylistReader, GivesTheIDsThePageReportsInOrder) {
    auto playlist = reader();
    // The main frame first sends a list of numbers, then an inner frame sends a well-formed list,
    // and only once that frame has loaded does the real list follow. The escapes are peeled twice:
    // C++ leaves two backslashes and a quote, the outer script leaves one backslash and the quote.
    // The escaped slash keeps the inner closing tag from ending the outer script.
    const std::string html = page(
        "console.log('cantavo-playlist:[1,2]');"
        "var frame = document.createElement('iframe');"
        "frame.srcdoc = '<script>console.log(\"cantavo-playlist:[\\\\\"AAAAAAAAAAA\\\\\"]\")<\\/script>';"
        "document.body.appendChild(frame);"
        "frame.onload = function () {"
        "  console.log('cantavo-playlist:' + JSON.stringify(['kJQP7kiw5Fk', 'dQw4w9WgXcQ', '9bZkp7q19f0']));"
        "};");
    auto read = spawn(executor, playlist->read(html, Seconds(20)));
    ASSERT_TRUE(pump([&] { return read.isDone(); }, 30, &executor));
    // The IDs are in descending order, so a reader that sorted them would fail here.
    EXPECT_EQ(read.result(), (std::vector<std::string>{"kJQP7kiw5Fk", "dQw4w9WgXcQ", "9bZkp7q19f0"}));
    EXPECT_EQ(log, std::vector<std::string>{"Playlist reader: dropped a message of the wrong form"});
}

TEST_F(PlaylistReader, GivesNoneWhenNothingArrivesWithinTheLimit) {
    auto playlist = reader();
    // The page says it runs (a message of the wrong form), then never reports.
    auto read = spawn(executor, playlist->read(page("console.log('cantavo-playlist:running');"), Seconds(20)));
    // Waiting for the logged message shows that the page runs and the reader listens before the
    // manual clock is moved; the 20 seconds then pass without real waiting.
    ASSERT_TRUE(pump([&] { return !log.empty(); }, 30, &executor));
    executor.advance(Seconds(19.9));
    QCoreApplication::processEvents();
    EXPECT_FALSE(read.isDone());
    // This brings the clock to the full limit, 19.9 + 0.1 = 20, and the read ends with no value,
    // unlike the empty list of the next test.
    executor.advance(Seconds(0.1));
    executor.runUntilIdle();
    ASSERT_TRUE(read.isDone());
    EXPECT_EQ(read.result(), std::nullopt);
}

TEST_F(PlaylistReader, AnEmptyListIsAnAnswer) {
    auto playlist = reader();
    auto read = spawn(executor, playlist->read(page("console.log('cantavo-playlist:[]');"), Seconds(20)));
    ASSERT_TRUE(pump([&] { return read.isDone(); }, 30, &executor));
    EXPECT_EQ(read.result(), std::vector<std::string>{});
}

// ---- As the operator sees it

TEST(WebPlayerPicture, ThePlayerAboveTheCaptionsWithTheRefusal) {
    // Declared before the window, which owns the pane through the splitter, so the callbacks'
    // target is still there when the pane is destroyed.
    Controller controller;
    QWidget window;
    window.setWindowTitle("Cantavo");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Vertical, &window);
    auto* pane = new YouTubePlayerPane(controller.reports(), controller.options(), split);
    controller.pane = pane;
    split->addWidget(pane);
    // A stand-in for the caption area below the player.
    auto* captions = new QLabel(
        "Grace and peace to you from God our Father.\nGracia y paz a vosotros de Dios nuestro Padre.", split);
    captions->setMargin(16);
    captions->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    captions->setMinimumHeight(160);
    split->addWidget(captions);
    split->setSizes({450, 200});
    layout->addWidget(split);
    window.setGeometry(40, 40, 960, 680);
    ASSERT_TRUE(pane->player().setVideo("refused0150", PlaybackRange{}));
    window.show();
    ASSERT_TRUE(pump([&] { return !controller.errors.empty(); }));

    // The stand-in's blue screen has reached the display (the web engine draws in its own time).
    QImage picture;
    // A third of the way down is well clear of the notice, which sits at the bottom edge.
    const QPoint playerCentre = pane->mapTo(&window, QPoint(pane->width() / 2, pane->height() / 3));
    // Grabs the window from the screen until the page's blue is there: (20, 40, 120) passes, while
    // a grey (200, 200, 200) fails because its blue is not more than 40 above its red. The last
    // grab stays in picture and serves the checks below.
    ASSERT_TRUE(pump([&] {
        picture = window.screen()->grabWindow(window.winId()).toImage();
        const QColor c = picture.pixelColor(playerCentre);
        return c.blue() > 100 && c.blue() > c.red() + 40;
    })) << "the player's page does not show";
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/audio";
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + "/web-player-refused.png"));
    // The notice is drawn over the player's bottom edge.
    EXPECT_TRUE(pane->notice().isVisible());
    const QPoint notice = pane->notice().mapTo(&window, QPoint(20, pane->notice().height() / 2));
    EXPECT_NE(picture.pixelColor(notice), picture.pixelColor(playerCentre));
}

}  // namespace
}  // namespace cantavo
