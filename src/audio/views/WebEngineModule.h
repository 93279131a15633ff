#pragma once
// The web engine (Qt WebEngine, with Chromium inside and Qt Quick, QML and some forty more
// libraries it brings, and an OpenGL context it has made as the application starts) is reached
// through a module of its own, libcantavo_audio_web.so beside the executable, loaded the first time
// a web page is made: the application holds none of it (about 80 MiB resident at rest over a
// software OpenGL driver) until a web video is shown or a playlist is read.
#include <functional>
#include <memory>
#include <string>

#include <QString>
#include <QUrl>

class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

namespace cantavo {

// A page whose console is the one way back from the page to the application (ConsolePage), in an
// off-the-record profile of its own, shown in a view or in none.
class WebPage {
public:
    using OnMessage = std::function<void(const QString& message, const QString& source)>;
    virtual ~WebPage() = default;

    virtual void setHtml(const QString& html, const QUrl& base) = 0;
    virtual void runJavaScript(const QString& script) = 0;
    // The view showing the page (a child of the widget it was made for), none for a hidden page.
    virtual QWidget* view() const = 0;
    // The engine's own page and profile.
    virtual QWebEnginePage* page() const = 0;
    virtual QWebEngineProfile* profile() const = 0;
};

// The module's one object, for the life of the process; used on the main thread.
class WebEngineModule {
public:
    virtual ~WebEngineModule() = default;
    // A page shown in a view made a child of `parent`, black until it draws; `onLoaded` after each
    // load ends. Videos in it play without a gesture: the operator's Start is the gesture.
    virtual std::unique_ptr<WebPage> shownPage(QWidget* parent, WebPage::OnMessage onMessage,
                                               std::function<void()> onLoaded) = 0;
    // A page no window shows.
    virtual std::unique_ptr<WebPage> hiddenPage(WebPage::OnMessage onMessage) = 0;
};

// The module, loaded at the first call (on the main thread, with the application object made);
// throws Error saying why when it cannot be loaded.
WebEngineModule& webEngine();

}  // namespace cantavo

// The module's entry.
extern "C" cantavo::WebEngineModule* cantavo_web_engine();
