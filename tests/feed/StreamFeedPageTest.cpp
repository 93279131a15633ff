/*
 * Serves the feed's page from a real StreamFeed on the loopback to headless Chromium and checks
 * the document the browser prints after drawing it. A test builds a state and calls serve, which
 * starts the feed, waits for its port and sets the address; document, stage and picture load that
 * address, so serve must come first. The served page normally closes its event stream after one
 * message so that the browser comes to rest, except in the retry test, which needs the page to
 * keep trying. Pictures are written for people to look at, and the tests check only that they
 * could be made.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/MainExecutor.h"
#include "feed/FeedClient.h"
#include "feed/StreamFeed.h"
#include "feed/StreamFeedPage.h"
#include "log/SessionLog.h"
#include "support/HeadlessChromium.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::FeedClient;
using testing::HeadlessChromium;

constexpr const char* kKey = "pagetest0001";

// Where the pictures of the page are kept for a person to look at.
std::filesystem::path picturesFolder() {
    // The pictures lie in the build folder and not in the temporary one, so they outlast the run.
    std::filesystem::path folder = std::filesystem::path(CANTAVO_BINARY_DIR) / "tests" / "feed" / "pictures";
    std::filesystem::create_directories(folder);
    return folder;
}

// The style is left at its defaults, which is where the yellow text and the 60 pixels at a height
// of 1080 in the caption test come from.
ProjectorFeedState captions(std::vector<std::string> lines) {
    ProjectorFeedState state;
    state.running = true;
    state.lines = std::move(lines);
    return state;
}

ProjectorFeedState lyrics(LyricStyle style) {
    ProjectorFeedState state;
    state.running = true;
    // Each inner list is one line of the song in both languages, Korean first. The slide test
    // expects English above, so it shows that the page does the ordering.
    state.lyrics = std::vector<std::vector<std::string>>{{"주 하나님 지으신 모든 세계", "O Lord my God, when I in awesome wonder"},
                                                         {"내 마음 속에 그리어 볼 때", "Consider all the worlds Thy hands have made"}};
    state.style.lyricStyle = style;
    return state;
}

// The inline font sizes of the caption lines, in order.
std::vector<std::string> lineSizes(const std::string& dom) {
    std::vector<std::string> sizes;
    // The class may go on after "line", as in "line hangul", and the captured number leaves out
    // the unit.
    static const std::regex line(R"re(<div class="line[^"]*" style="font-size: ([0-9.]+)px)re");
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), line); it != std::sregex_iterator(); ++it)
        sizes.push_back((*it)[1]);
    return sizes;
}

// The page as served in these tests: its event source closes itself once the first message was
// drawn, so that the browser settles and prints or pictures the page at a known point.
std::string settlingPage() {
    std::string page(streamFeedPage());
    // The addition goes before the first script, so the page's own code already finds the replaced
    // EventSource. Setting onmessage there registers a wrapper that calls the page's handler first
    // and closes the stream after it; the other way round is not safe to assume. The three
    // constants are set by hand because the replacing function has none of its own.
    page.insert(page.find("<script>"),
                "<script>(function(){var Real=window.EventSource;function Once(url){var s=new Real(url);"
                "Object.defineProperty(s,'onmessage',{set:function(h){s.addEventListener('message',"
                "function(m){h(m);s.close();});}});return s;}Once.CONNECTING=0;Once.OPEN=1;Once.CLOSED=2;"
                "window.EventSource=Once;})();</script>");
    return page;
}

// The page in Debian's chromium, fed by the real server on the loopback.
class StreamFeedPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test gets as far as
        // starting the browser.
        if (!HeadlessChromium::installed()) GTEST_SKIP() << "chromium is not installed (scripts/packages.txt)";
    }
    void serve(const ProjectorFeedState& state, std::string page = settlingPage()) {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        feed_ = std::make_unique<StreamFeed>(executor_, 0, kKey, std::move(page), 15,
                                             DiagnosticLog("stream-feed", log_));
        feed_->start();
        // No browser knows the address yet, so the first message it gets already carries this
        // state, and the settling page needs no second one.
        feed_->update(state);
        // The port reads 0 until the feed has bound it, hence the wait. After 20 seconds it goes
        // on with port 0, and the test then fails for want of a page.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (feed_->boundPort() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The slash at the end belongs to the route; the key without it is not found.
        address_ = "http://127.0.0.1:" + std::to_string(feed_->boundPort()) + "/" + kKey + "/";
    }
    std::string document(int width, int height) {
        return browser_.dumpDomAfterVirtualTime(address_, width, height, 5000);
    }

    // Cuts out the part from the stage to the first script, so that text inside the scripts cannot
    // satisfy a search. If the stage is missing, the browser's output is reported and an empty
    // string returned, which makes the searches that follow fail without a throw from substr.
    std::string stage(int width = 1920, int height = 1080) {
        const std::string dom = document(width, height);
        const auto begin = dom.find("<div id=\"stage\"");
        const auto end = dom.find("<script>");
        EXPECT_NE(begin, std::string::npos) << browser_.output() << browser_.errors();
        return begin == std::string::npos ? "" : dom.substr(begin, end - begin);
    }
    void picture(const std::string& name, int width = 1920, int height = 1080) {
        const auto png = picturesFolder() / name;
        EXPECT_TRUE(browser_.screenshotAfterVirtualTime(address_, png, width, height, 5000)) << name;
    }

    // The order of these members matters: the log and the browser are built from the folder's
    // path, and the feed, declared after the executor and the log it uses, is destroyed before
    // them.
    testing::TempFolder folder_;
    SessionLog log_{folder_.path()};
    ManualExecutor executor_;
    std::unique_ptr<StreamFeed> feed_;
    std::string address_;
    HeadlessChromium browser_{folder_.path()};
};

TEST_F(StreamFeedPageTest, ShowsTheCaptionLinesAtTheirSizeForTheWindowHeight) {
    serve(captions({"Good morning.", "Let us pray."}));
    std::string dom = stage(1920, 1080);
    EXPECT_NE(dom.find(">Good morning.</div>"), std::string::npos) << dom;
    EXPECT_NE(dom.find(">Let us pray.</div>"), std::string::npos);
    EXPECT_EQ(lineSizes(dom), (std::vector<std::string>{"60", "60"}));
    EXPECT_NE(dom.find("color: rgb(255, 255, 0)"), std::string::npos);
    dom = stage(1280, 720);
    // The size follows the window height: 60 * 720 / 1080 = 40.
    EXPECT_EQ(lineSizes(dom), (std::vector<std::string>{"40", "40"}));
    picture("page.png");
}

TEST_F(StreamFeedPageTest, ALoneNoticeIsOneCaptionLine) {
    ProjectorFeedState state;
    // There is no session and no line here, so the notice takes the place of a caption.
    state.notice = "Live captions have stopped.";
    serve(state);
    const std::string dom = stage();
    EXPECT_NE(dom.find(">Live captions have stopped.</div>"), std::string::npos) << dom;
    EXPECT_EQ(lineSizes(dom).size(), 1u);
}

TEST_F(StreamFeedPageTest, TextFromOutsideIsShownAsTextNeverAsMarkup) {
    ProjectorFeedState state = captions({"<img src=x onerror=\"document.title='owned'\">", "<b>bold</b>"});
    // Two colour parts outside 0 to 1 ride along, and the text must be drawn all the same.
    state.style.text = {2, -1, 0.5, 1};
    serve(state);
    const std::string dom = document(1920, 1080);
    // The printed document escapes angle brackets in text but not quotes. The whole document is
    // taken here, not just the stage, because the title would have changed if the handler had run.
    EXPECT_NE(dom.find("&lt;img src=x onerror=\"document.title='owned'\"&gt;"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_EQ(dom.find("<b>"), std::string::npos);
    EXPECT_NE(dom.find("<title>Cantavo</title>"), std::string::npos);
}

TEST_F(StreamFeedPageTest, TheLowerThirdSitsAtTheBottom) {
    ProjectorFeedState state = captions({"The first line of the sermon.", "A second line.", "And the newest line."});
    state.style.layout = ProjectorLayout::lowerThird;
    state.style.background = {0, 0, 0, 0.5};
    serve(state);
    const std::string dom = stage();
    // 720 is two thirds of the window height of 1080.
    EXPECT_NE(dom.find("class=\"band\" style=\"top: 720px; bottom: 48px;"), std::string::npos) << dom;
    EXPECT_NE(dom.find("text-shadow: rgba(0, 0, 0, 0.9) 0px 0px 4px"), std::string::npos);
    picture("lower-third.png");
}

TEST_F(StreamFeedPageTest, SlideLyricsAreWhiteOnBlackWithEnglishAboveKorean) {
    serve(lyrics(LyricStyle::slide));
    const std::string dom = stage();
    // The slide style brings its own colours: the default text colour, yellow in the caption test,
    // is not used.
    EXPECT_NE(dom.find("id=\"stage\" style=\"background-color: rgb(0, 0, 0); color: rgb(255, 255, 255);"),
              std::string::npos)
        << dom;
    EXPECT_NE(dom.find("justify-content: center"), std::string::npos);
    const auto english = dom.find("O Lord my God");
    const auto secondEnglish = dom.find("Consider all the worlds");
    const auto korean = dom.find("주 하나님");
    ASSERT_NE(english, std::string::npos);
    ASSERT_NE(korean, std::string::npos);
    // Both English lines come before the Korean, so the languages are grouped and not shown pair
    // by pair. The second line needs no check of its own: if it were missing, its position would
    // be the largest value and the next comparison would fail.
    EXPECT_LT(english, secondEnglish);
    EXPECT_LT(secondEnglish, korean);
    EXPECT_NE(dom.find("class=\"line hangul\""), std::string::npos);
}

TEST_F(StreamFeedPageTest, PicturesOfTheFourLyricStyles) {
    for (LyricStyle style : kLyricStyles) {
        serve(lyrics(style));
        picture("lyrics-" + std::string(rawValue(style)) + ".png");
        // The feed ends before the next style is served, so each picture comes from a feed of its
        // own.
        feed_.reset();
    }
}

TEST_F(StreamFeedPageTest, AVerseCoversTheWindowAndFitsIt) {
    ProjectorFeedState state = captions({"Underneath."});
    state.verse = BibleVerseContent{{{"요한복음 3:16", "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 그를 믿는 자마다 멸망하지 않고 영생을 얻게 하려 하심이라"},
                                     {"John 3:16", "For God so loved the world, that he gave his one and only Son, that "
                                                   "whoever believes in him should not perish, but have eternal life."}}};
    serve(state);
    const std::string dom = stage();
    // The layer must not carry the hidden attribute, or its size would say nothing about what is
    // seen.
    EXPECT_EQ(dom.find("id=\"verse\" class=\"layer\" hidden"), std::string::npos) << dom;
    static const std::regex size(R"re(id="verse"[^>]*><div style="font-size: ([0-9]+)px)re");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(dom, match, size)) << dom;
    const int px = std::stoi(match[1]);
    EXPECT_LE(px, 135);  // 1080 / 8
    // The lower bound catches a fit that shrinks this long text in two languages until it cannot
    // be read.
    EXPECT_GE(px, 40);
    picture("verse.png");
}

TEST_F(StreamFeedPageTest, RetriesAfterRefusalsWaitTwoFourEightSixteenThenThirtySeconds) {
    // Every setTimeout the page asks for is noted in the document.
    std::string page(streamFeedPage());
    // The dumped document is all that comes back from the browser, so the delays are written into
    // an attribute of its root element. The real timer still runs, or there would be no next try.
    page.insert(page.find("<script>"),
                "<script>(function(){var real=window.setTimeout;window.setTimeout=function(f,d){"
                "document.documentElement.setAttribute('data-delays',"
                "(document.documentElement.getAttribute('data-delays')||'')+d+',');return real(f,d);};})();</script>");
    serve(captions({"Full."}), page);
    std::vector<std::unique_ptr<FeedClient>> streams;
    // Eight open streams fill the feed, so the page's own is refused. Waiting for the first event
    // makes sure that each one has been taken in, and keeping the clients in the vector holds
    // their connections open while the browser runs.
    for (int i = 0; i < 8; ++i) {
        streams.push_back(std::make_unique<FeedClient>(feed_->boundPort()));
        streams.back()->get(std::string("/") + kKey + "/events");
        streams.back()->readUntil("\n\n", 10);
    }
    // The six expected waits add up to 2 + 4 + 8 + 16 + 30 + 30 = 90 seconds, so 95 seconds of
    // virtual time leave room for all of them.
    const std::string dom = browser_.dumpDomAfterVirtualTime(address_, 1280, 720, 95'000);
    static const std::regex delays(R"re(data-delays="([0-9,]*)")re");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(dom, match, delays)) << dom.substr(0, 400);
    // The expected text is 33 characters long; delays noted after the sixth are cut off and do not
    // matter.
    EXPECT_EQ(std::string(match[1]).substr(0, 33), "2000,4000,8000,16000,30000,30000,") << match[1];
}

}  // namespace
}  // namespace cantavo
