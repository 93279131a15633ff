#pragma once
// What the tests of the verse display and the queue panel share: an application object per test
// (offscreen, with the screens of a screens file when given), in the Fusion style with its light
// palette; the settings and the display state; a session controller whose queue reads a small
// Bible of John 3 and Psalm 23 in Korean and English; a stream feed whose switch the test sets;
// and pictures saved in the build folder.
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Files.h"
#include "core/Settings.h"
#include "display/ProjectorState.h"
#include "display/StreamFeedState.h"
#include "display/views/QtScreens.h"
#include "scripture/BibleQueue.h"
#include "scripture/BibleQueueController.h"

namespace cantavo::testing {

inline QString pictures() {
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/scripture";
    QDir().mkpath(folder);
    return folder;
}

inline bool savePicture(QWidget& widget, const QString& name) { return widget.grab().save(pictures() + "/" + name); }

// Sets the platform before the application object exists: offscreen, with the screens of
// `screensJson` when given.
inline void choosePlatform(const std::string& screensJson, const std::string& name) {
    std::string value = "offscreen";
    if (!screensJson.empty()) {
        const std::string file = std::string(CANTAVO_BINARY_DIR) + "/scripture-" + name + "-screens.json";
        // Every test runs in a process of its own, several at once: a file rewritten in place could be
        // read half written by another.
        files::writeAtomically(file, screensJson);
        value += ":configfile=" + file;
    }
    setenv("QT_QPA_PLATFORM", value.c_str(), 1);
}

// John 3 (36 verses) and Psalm 23 (6 verses); the first verses of each with their wording in the
// Korean Revised Version (1961) and the World English Bible, the others with a short stand-in.
inline BibleQueue::Lookup smallBible() {
    static const std::map<std::pair<int, int>, std::pair<std::string, std::string>> known = {
        {{43, 16},
         {"하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 멸망치 않고 영생을 얻게 하려 "
          "하심이니라",
          "For God so loved the world, that he gave his one and only Son, that whoever believes in him should not "
          "perish, but have eternal life."}},
        {{43, 17},
         {"하나님이 그 아들을 세상에 보내신 것은 세상을 심판하려 하심이 아니요 저로 말미암아 세상이 구원을 받게 "
          "하려 하심이라",
          "For God didn't send his Son into the world to judge the world, but that the world should be saved "
          "through him."}},
        {{19, 1}, {"여호와는 나의 목자시니 내가 부족함이 없으리로다", "Yahweh is my shepherd; I shall lack nothing."}},
        {{19, 2},
         {"그가 나를 푸른 초장에 누이시며 쉴만한 물가으로 인도하시는도다",
          "He makes me lie down in green pastures. He leads me beside still waters."}},
    };
    auto verseCount = [](int book, int chapter) {
        if (book == 43 && chapter == 3) return 36;
        if (book == 19 && chapter == 23) return 6;
        return 0;
    };
    auto text = [verseCount](int book, int chapter, VerseRange verses) {
        BibleQueue::Texts texts;
        if (verses.lower < 1 || verses.upper > verseCount(book, chapter)) return texts;
        std::string korean, english;
        for (int v = verses.lower; v <= verses.upper; ++v) {
            const auto found = known.find({book, v});
            const bool has = found != known.end();
            const std::string ko =
                has ? found->second.first : std::to_string(chapter) + "장 " + std::to_string(v) + "절 말씀";
            const std::string en = has ? found->second.second : "Verse " + std::to_string(v) + " of the chapter.";
            korean += (korean.empty() ? "" : " ") + ko;
            english += (english.empty() ? "" : " ") + en;
        }
        texts.korean = korean;
        texts.english = english;
        return texts;
    };
    return {text, verseCount};
}

// A session controller with its queue and languages.
class FakeController final : public BibleQueueController {
public:
    FakeController() {
        queue.log = [this](const std::string& line) { logged.push_back(line); };
        queue.now = [] { return Date(std::chrono::seconds(1'797'000'000)); };
        queue.lookup = smallBible();
    }
    BibleQueue& bibleQueue() override { return queue; }
    Languages sessionLanguages() const override { return {source, target}; }
    Connection observe(std::function<void()> changed) override { return languagesChanged.connect(std::move(changed)); }
    void setLanguages(SourceLanguage s, TargetLanguage t) {
        source = s;
        target = t;
        languagesChanged();
    }

    BibleQueue queue;
    SourceLanguage source = SourceLanguage::korean;
    TargetLanguage target = TargetLanguage::english;
    Signal<> languagesChanged;
    std::vector<std::string> logged;
};

class FakeStreamFeed final : public StreamFeedState {
public:
    bool on = false;
    bool isOn() const override { return on; }
    void setOn(bool value) override { set(value); }
    std::vector<std::string> urls() const override { return {}; }
    StreamFeedStatus status() const override { return on ? StreamFeedStatus::waiting() : StreamFeedStatus::off(); }
    void set(bool value) {
        on = value;
        changed();
    }
};

class ScriptureViewsTest : public ::testing::Test {
protected:
    explicit ScriptureViewsTest(const std::string& screensJson = {}, const std::string& name = "one")
        : platform_((choosePlatform(screensJson, name), 0)) {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        state_.setDisplays(availableDisplays());
    }

    int platform_;
    int argc_ = 1;
    char name_[32] = "scripture_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
    std::unique_ptr<Settings> defaults_ = Settings::inMemory();
    ProjectorState state_;
    std::vector<std::string> logged_;
};

// Lets posted work and deletions run.
inline void settleEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace cantavo::testing
