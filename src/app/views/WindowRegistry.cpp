/*
 * Keeps two lists apart: the declared scenes, which say how a window is made, and the windows now
 * alive, held by guarded pointers. Opening looks for a live window first and turns to the scene
 * only when there is none. Closing a window deletes it, which clears its pointer, so its id reads
 * as not open although its map entry stays.
 */
#include "app/views/WindowRegistry.h"

#include <QLabel>
#include <QVBoxLayout>

namespace cantavo {

WindowRegistry::WindowRegistry(QObject* parent) : QObject(parent) {}

WindowRegistry::~WindowRegistry() { closeAll(); }

void WindowRegistry::closeAll() {
    // A window going may dismiss others: each is deleted once, from a list of its own.
    std::map<std::string, QPointer<QWidget>> windows;
    windows.swap(windows_);
    for (auto& [id, window] : windows) delete window.data();
}

void WindowRegistry::declare(Scene scene) { scenes_.push_back(std::move(scene)); }

const WindowRegistry::Scene* WindowRegistry::scene(const std::string& id) const {
    // When two scenes share an id, the one declared first is used.
    for (const auto& s : scenes_) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

QWidget* WindowRegistry::placeholder(const QString& title) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    auto* label = new QLabel(title + " is not available in this version of Cantavo.", widget);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return widget;
}

QWidget* WindowRegistry::open(const std::string& id) {
    if (QWidget* existing = window(id)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    const Scene* s = scene(id);
    if (!s) return nullptr;
    QWidget* made = s->make ? s->make() : placeholder(s->title);
    // Makes close() delete the widget instead of hiding it; without this, window() would go on
    // finding the hidden one.
    made->setAttribute(Qt::WA_DeleteOnClose);
    made->setObjectName(QString::fromStdString(id));
    if (made->windowTitle().isEmpty()) made->setWindowTitle(s->title);
    // Takes the larger of each dimension: a default of 400x300 with a minimum hint of 500x200
    // opens at 500x300.
    if (!s->defaultSize.isEmpty()) made->resize(s->defaultSize.expandedTo(made->minimumSizeHint()));
    windows_[id] = made;
    made->show();
    made->raise();
    made->activateWindow();
    Q_EMIT opened(QString::fromStdString(id));
    return made;
}

void WindowRegistry::dismiss(const std::string& id) {
    if (QWidget* w = window(id)) w->close();
}

QWidget* WindowRegistry::window(const std::string& id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.data();
}

}  // namespace cantavo
