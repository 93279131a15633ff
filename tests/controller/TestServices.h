#pragma once
// Services of a test: church groups the test switches, and a log uploader that keeps what it was
// given.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "controller/ControllerServices.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"

namespace cantavo::testing {

class TestGroups : public controller::Groups {
public:
    explicit TestGroups(std::filesystem::path documents) : documents_(std::move(documents)) {}

    std::optional<std::string> activeGroupID() const override { return active; }
    std::filesystem::path documents() const override { return folder ? documents_ / *folder : documents_; }
    std::optional<std::string> folderName() const override { return folder; }
    std::size_t count() const override { return names.empty() ? 1 : names.size(); }
    std::string name(const std::string& id) const override {
        auto found = names.find(id);
        return found == names.end() ? id : found->second;
    }
    Connection observe(std::function<void(const Change&)> changed) override { return signal.connect(changed); }

    // Makes `id` the group in use and tells the observers, as the group store does.
    void switchTo(const std::string& id, std::optional<std::string> folderName) {
        Change change{active ? name(*active) : "", name(id), active.value_or(""), id};
        active = id;
        folder = std::move(folderName);
        signal.emit(change);
    }

    std::optional<std::string> active;
    std::optional<std::string> folder;
    std::map<std::string, std::string> names;  // by id
    Signal<Change> signal;

private:
    std::filesystem::path documents_;
};

// The stand-in uploader that also keeps the sermon preparations and playlist runs it was told of.
class KeepingUploader : public controller::LogUploader {
public:
    struct SavedPrep {
        SermonPrep prep;
        PreparedSermon prepared;
        std::vector<std::string> header;
        std::filesystem::path folder;
    };
    explicit KeepingUploader(std::shared_ptr<controller::LogUploader> inner) : inner_(std::move(inner)) {}
    void sessionStarted(const std::optional<std::filesystem::path>& log, Date at,
                        const std::filesystem::path& folder) override {
        inner_->sessionStarted(log, at, folder);
    }
    // The inner uploader's, with the answer about session files when one is set, and `ended`
    // called at the end of every session.
    Session::Environment::Uploader uploader() override {
        auto uploader = inner_->uploader();
        if (answer) uploader.sessionFiles = [answer = *answer] { return answer; };
        if (ended) {
            auto inner = uploader.sessionEnded;
            auto hook = ended;
            uploader.sessionEnded = [inner, hook](const auto& files, const auto& log, const auto& named) {
                if (inner) inner(files, log, named);
                hook();
            };
        }
        return uploader;
    }
    std::set<std::filesystem::path> queuedRecordings() const override { return inner_->queuedRecordings(); }
    void sermonPrepSaved(const SermonPrep& prep, const PreparedSermon& prepared, const std::vector<std::string>& header,
                         Date, const std::filesystem::path& folder) override {
        saved.push_back({prep, prepared, header, folder});
    }
    void setPlaylistRunning(bool running) override { playlistRunning.push_back(running); }

    std::vector<SavedPrep> saved;
    std::vector<bool> playlistRunning;
    std::optional<Session::Environment::Uploader::Answer> answer;
    std::function<void()> ended;

private:
    std::shared_ptr<controller::LogUploader> inner_;
};

// An upload queue the test fills and empties.
class ScriptedQueue : public controller::UploadQueue {
public:
    std::vector<Job> jobs() const override { return waiting; }
    std::optional<Outcome> outcome(const std::string& id) const override {
        auto found = outcomes.find(id);
        if (found == outcomes.end()) return std::nullopt;
        return found->second;
    }
    Task<void> run() override { co_return; }
    void report(const std::string&, const std::vector<std::filesystem::path>&) override {}

    // The job leaves the queue with that outcome.
    void finish(const std::string& id, Outcome outcome) {
        std::erase_if(waiting, [&](const Job& job) { return job.id == id; });
        outcomes[id] = outcome;
    }

    std::vector<Job> waiting;
    std::map<std::string, Outcome> outcomes;
};

}  // namespace cantavo::testing
