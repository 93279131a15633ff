#pragma once
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cantavo {

// The application's windows, one of each at most, by id ("cantavo", "projector", "overlay",
// "subtitleKey", "worship-songs", "acknowledgements", "settings"). A window is made when it is
// first opened and goes when it is closed; opening an open window brings it forward. A window
// whose content this build lacks shows a placeholder that says so.
class WindowRegistry final : public QObject {
    Q_OBJECT
public:
    struct Scene {
        std::string id;
        QString title;
        QSize defaultSize;  // empty: the content's own size
        // Makes the window (a top-level widget); none: the placeholder.
        std::function<QWidget*()> make;
    };

    explicit WindowRegistry(QObject* parent = nullptr);
    ~WindowRegistry() override;

    void declare(Scene scene);
    const std::vector<Scene>& scenes() const { return scenes_; }

    // Shows the window of the id, making it when it is not open, and brings it forward; none for
    // an id no scene has.
    QWidget* open(const std::string& id);
    // Closes the window of the id, when it is open.
    void dismiss(const std::string& id);
    // The open window of the id, or none.
    QWidget* window(const std::string& id) const;
    bool isOpen(const std::string& id) const { return window(id) != nullptr; }
    // Deletes every open window (the application is ending).
    void closeAll();

    // The placeholder of a window this build does not have.
    static QWidget* placeholder(const QString& title);

Q_SIGNALS:
    void opened(const QString& id);

private:
    const Scene* scene(const std::string& id) const;

    std::vector<Scene> scenes_;
    std::map<std::string, QPointer<QWidget>> windows_;
};

}  // namespace cantavo
