#pragma once
// A web page whose console is the one way back from the page to the application: each console
// message goes to `onMessage` with the address of the script that wrote it. The profile is off
// the record, so nothing a page stores (cookies, cache, local storage) outlives it.
#include <functional>

#include <QString>
#include <QWebEnginePage>

class QWebEngineProfile;

namespace cantavo {

class ConsolePage : public QWebEnginePage {
    Q_OBJECT
public:
    using OnMessage = std::function<void(const QString& message, const QString& source)>;
    ConsolePage(QWebEngineProfile* profile, OnMessage onMessage, QObject* parent = nullptr);

    // A fresh off-the-record profile, owned by `parent`.
    static QWebEngineProfile* offTheRecordProfile(QObject* parent);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    OnMessage onMessage_;
};

}  // namespace cantavo
