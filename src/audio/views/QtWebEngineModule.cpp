// The web engine module's side (libcantavo_audio_web.so): pages over Qt WebEngine.
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "audio/views/ConsolePage.h"
#include "audio/views/WebEngineModule.h"

namespace cantavo {
namespace {

// The page and its profile, the page going first; the view, when there is one, belongs to the
// widget it was made for and is left without the page.
class QtWebPage final : public WebPage {
public:
    // profile_ is declared before page_, so it exists when the page is built on it and is
    // destroyed after the page.
    explicit QtWebPage(OnMessage onMessage)
        : profile_(ConsolePage::offTheRecordProfile(nullptr)),
          page_(std::make_unique<ConsolePage>(profile_.get(), std::move(onMessage))) {}
    // The view is detached while the page still exists. If the parent widget has already deleted
    // the view, view_ is null and that step is skipped.
    ~QtWebPage() override {
        if (view_) view_->setPage(nullptr);
        page_.reset();
    }

    void show(QWidget* parent, std::function<void()> onLoaded) {
        page_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        page_->setBackgroundColor(Qt::black);
        // Connected before the caller can call setHtml, so the first load is reported too. The
        // success flag is ignored: a failed load also calls onLoaded.
        QObject::connect(page_.get(), &QWebEnginePage::loadFinished, page_.get(),
                         [onLoaded = std::move(onLoaded)](bool) {
                             if (onLoaded) onLoaded();
                         });
        view_ = new QWebEngineView(parent);
        view_->setPage(page_.get());
        view_->setContextMenuPolicy(Qt::NoContextMenu);
    }

    void setHtml(const QString& html, const QUrl& base) override { page_->setHtml(html, base); }
    void runJavaScript(const QString& script) override { page_->runJavaScript(script); }
    QWidget* view() const override { return view_; }
    QWebEnginePage* page() const override { return page_.get(); }
    QWebEngineProfile* profile() const override { return profile_.get(); }

private:
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<ConsolePage> page_;
    // Not owned here. Becomes null by itself when the parent deletes the view.
    QPointer<QWebEngineView> view_;
};

class QtWebEngine final : public WebEngineModule {
public:
    std::unique_ptr<WebPage> shownPage(QWidget* parent, WebPage::OnMessage onMessage,
                                       std::function<void()> onLoaded) override {
        // Kept as QtWebPage until after show(), which the WebPage interface does not have.
        auto page = std::make_unique<QtWebPage>(std::move(onMessage));
        page->show(parent, std::move(onLoaded));
        return page;
    }
    std::unique_ptr<WebPage> hiddenPage(WebPage::OnMessage onMessage) override {
        // Without show() no view is made, so view() returns null and no load callback is
        // connected.
        return std::make_unique<QtWebPage>(std::move(onMessage));
    }
};

}  // namespace
}  // namespace cantavo

// C linkage and default visibility keep this name in the library's symbol table, where load()
// looks it up by string with dlsym.
extern "C" __attribute__((visibility("default"))) cantavo::WebEngineModule* cantavo_web_engine() {
    static cantavo::QtWebEngine module;
    return &module;
}
