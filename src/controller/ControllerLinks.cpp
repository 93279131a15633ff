/*
 * Adapts the session controller to the narrow interfaces that the sermon prep and Bible queue
 * panels work with. Each link holds a shared pointer to the controller and forwards calls straight
 * to it, keeping no state of its own, so a panel reads the current values. Changes travel the
 * other way through observe(), which ties one plain callback to several of the controller's
 * properties and returns a single connection for them. The two factory functions at the end are
 * the way in, as the link classes are private to the file.
 */
#include "controller/ControllerLinks.h"

#include "controller/CantavoViewModel.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"

namespace cantavo::controller {
namespace {

// One connection for several: dropping it disconnects them all.
Connection bundle(std::vector<Connection> connections) {
    auto held = std::make_shared<std::vector<Connection>>(std::move(connections));
    // The callback owns the vector, so the connections last as long as the bundled one. An empty
    // list gives a connection that does nothing.
    return Connection([held] { held->clear(); });
}

class SermonPrepLink final : public SermonPrepController {
public:
    explicit SermonPrepLink(std::shared_ptr<CantavoViewModel> controller) : controller_(std::move(controller)) {}

    const SermonPrep& sermonPrep() const override { return controller_->sermonPrep().get(); }
    void setSermonPrep(const SermonPrep& prep) override { controller_->setSermonPrep(prep); }
    const PreparedSermon& preparedSermon() const override { return controller_->preparedSermon().get(); }
    bool bibleLookup() const override { return controller_->bibleLookup().get(); }
    void setBibleLookup(bool on) override { controller_->setBibleLookup(on); }
    std::vector<BibleFile> bibleFiles() const override {
        std::vector<BibleFile> files;
        // Copies each entry into the panel's own type, which spares the panel the controller's
        // header.
        for (const auto& file : controller_->bibleFiles().get()) files.push_back({file.name, file.language});
        return files;
    }
    std::vector<std::string> bibleNames(BibleLibrary::Language language) const override {
        return controller_->bibleNames(language);
    }
    std::optional<std::string> shownBible(BibleLibrary::Language language) const override {
        return controller_->shownBible(language);
    }
    void showBible(const std::string& name, BibleLibrary::Language language) override {
        controller_->showBible(name, language);
    }
    void refreshBibleFiles() override { controller_->refreshBibleFiles(); }
    // Four properties share one callback that carries no value, so the listener must read again
    // whatever it shows. An action that changes two of them calls it twice. The caller has to keep
    // the returned connection, or the updates stop.
    Connection observe(std::function<void()> changed) override {
        std::vector<Connection> connections;
        connections.push_back(controller_->sermonPrep().changed.connect([changed](const SermonPrep&) { changed(); }));
        connections.push_back(
            controller_->preparedSermon().changed.connect([changed](const PreparedSermon&) { changed(); }));
        connections.push_back(controller_->bibleLookup().changed.connect([changed](bool) { changed(); }));
        connections.push_back(controller_->bibleFiles().changed.connect(
            [changed](const std::vector<CantavoViewModel::BibleFile>&) { changed(); }));
        return bundle(std::move(connections));
    }

private:
    std::shared_ptr<CantavoViewModel> controller_;
};

class BibleQueueLink final : public BibleQueueController {
public:
    explicit BibleQueueLink(std::shared_ptr<CantavoViewModel> controller) : controller_(std::move(controller)) {}

    // The controller's own queue, not a copy: edits made by the panel take effect directly. The
    // reference stays valid while the link exists, because the link holds the controller.
    BibleQueue& bibleQueue() override { return controller_->bibleQueue(); }
    Languages sessionLanguages() const override {
        return {controller_->sourceLanguage().get(), controller_->targetLanguageProperty().get()};
    }
    // Reports changes of the two session languages only. Changes to the queue itself don't come
    // through here.
    Connection observe(std::function<void()> changed) override {
        std::vector<Connection> connections;
        connections.push_back(controller_->sourceLanguage().changed.connect([changed](SourceLanguage) { changed(); }));
        connections.push_back(
            controller_->targetLanguageProperty().changed.connect([changed](TargetLanguage) { changed(); }));
        return bundle(std::move(connections));
    }

private:
    std::shared_ptr<CantavoViewModel> controller_;
};

}  // namespace

// The controller must not be null, since the link uses it without checking.
std::unique_ptr<SermonPrepController> sermonPrepLink(const std::shared_ptr<CantavoViewModel>& controller) {
    return std::make_unique<SermonPrepLink>(controller);
}

std::unique_ptr<BibleQueueController> bibleQueueLink(const std::shared_ptr<CantavoViewModel>& controller) {
    return std::make_unique<BibleQueueLink>(controller);
}

}  // namespace cantavo::controller
