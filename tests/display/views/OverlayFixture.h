/*
 * Installs itself as the openWindow and dismissWindow callbacks of DisplayServices, so a request
 * made through the services creates or closes a real OverlayView that a test can look up by id.
 */
#pragma once
// The application's part in the overlay tests: the windows opened and closed by id, as the
// application's window registry does (made when opened, gone when closed).
#include <QPointer>

#include <map>
#include <string>

#include "DisplayViewsFixture.h"
#include "display/views/OverlayView.h"

namespace cantavo::testing {

class TestWindows {
public:
    explicit TestWindows(DisplayServices& services) : services_(services) {
        services_.openWindow = [this](const std::string& id) { open(id); };
        services_.dismissWindow = [this](const std::string& id) { dismiss(id); };
    }
    ~TestWindows() {
        // A window already deleted after closing has left a null QPointer here, and deleting null
        // does nothing.
        for (auto& [id, window] : windows_) delete window.data();
    }

    OverlayView* open(const std::string& id) {
        // Counts requests, so showing an existing window again adds one too.
        ++opened[id];
        if (OverlayView* existing = window(id)) {
            existing->show();
            return existing;
        }
        // Any id other than kId gets the key rendering.
        const auto rendering = id == OverlayView::kId ? OverlayRendering::fill : OverlayRendering::key;
        auto* view = new OverlayView(services_, rendering);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setContent(content);
        view->resize(1280, 720);
        windows_[id] = view;
        view->show();
        return view;
    }
    void dismiss(const std::string& id) {
        if (OverlayView* w = window(id)) w->close();
    }
    // Null for an unknown id or a deleted window; a closed one is still returned until its
    // deferred delete runs, as in settleEvents().
    OverlayView* window(const std::string& id) const {
        auto it = windows_.find(id);
        return it == windows_.end() ? nullptr : it->second.data();
    }

    // Read only when open() makes a window, so set it beforehand.
    OverlayView::Content content;
    std::map<std::string, int> opened;

private:
    DisplayServices& services_;
    std::map<std::string, QPointer<OverlayView>> windows_;
};

}  // namespace cantavo::testing
