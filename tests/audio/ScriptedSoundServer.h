#pragma once
// A sound server whose sources and defaults a test sets, and whose record streams get the buffers
// a test hands them. Like a real server it calls handlers on a thread of its own (and waits for
// them), so capture logic meets the same threads as against PulseAudio, with exact input.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/SerialQueue.h"
#include "platform/audio/SoundServer.h"

namespace cantavo::testing {

class ScriptedSoundServer : public sound::SoundServer {
public:
    ScriptedSoundServer() = default;
    ~ScriptedSoundServer() override = default;

    // ---- The test's side

    // A source of `channels` channels at `rate`; an input device unless `monitor`.
    void addSource(const std::string& name, const std::string& description, std::uint32_t rate, int channels,
                   bool monitor = false) {
        std::lock_guard lock(mutex_);
        sound::SourceInfo info;
        info.index = nextIndex_++;
        info.name = name;
        info.description = description;
        info.isMonitor = monitor;
        info.format = {true, 32, rate, channels};
        sources_.push_back(info);
    }
    void setDefaults(sound::ServerDefaults defaults) {
        std::lock_guard lock(mutex_);
        defaults_ = std::move(defaults);
    }
    // Every call fails with ServerError from now on (a server that went away). A sink's monitor is
    // the monitor source named after it ("<sink>.monitor").
    void goAway() {
        std::lock_guard lock(mutex_);
        gone_ = true;
    }

    // Hands interleaved frames to every open stream of `source`, on the server's thread; returns
    // once they were handled.
    void deliver(const std::string& source, const std::vector<float>& interleaved) {
        thread_.sync([&] {
            std::lock_guard lock(streamsMutex_);
            for (auto& [id, stream] : streams_) {
                if (stream.source != source) continue;
                auto ch = static_cast<std::size_t>(stream.channels);
                stream.data(interleaved.data(), interleaved.size() / ch, stream.channels);
            }
        });
    }
    // Ends every open stream of `source` with `reason`, on the server's thread.
    void end(const std::string& source, const std::string& reason) {
        thread_.sync([&] {
            std::lock_guard lock(streamsMutex_);
            for (auto it = streams_.begin(); it != streams_.end();) {
                if (it->second.source != source) {
                    ++it;
                    continue;
                }
                auto ended = std::move(it->second.ended);
                it = streams_.erase(it);
                if (ended) ended(reason);
            }
        });
    }
    // A change notice to every watcher, on the server's thread.
    void announceChange() {
        thread_.sync([&] { changed_.emit(); });
    }
    int openStreams(const std::string& source) {
        std::lock_guard lock(streamsMutex_);
        int n = 0;
        for (const auto& [id, stream] : streams_) n += stream.source == source ? 1 : 0;
        return n;
    }

    // ---- The server's side

    bool isConnected() const override {
        std::lock_guard lock(mutex_);
        return !gone_;
    }
    std::vector<sound::SourceInfo> sources() override {
        std::lock_guard lock(mutex_);
        throwIfGone();
        return sources_;
    }
    std::optional<sound::SourceInfo> source(std::uint32_t index) override {
        std::lock_guard lock(mutex_);
        throwIfGone();
        for (const auto& s : sources_) {
            if (s.index == index) return s;
        }
        return std::nullopt;
    }
    std::optional<sound::SourceInfo> source(const std::string& name) override {
        std::lock_guard lock(mutex_);
        throwIfGone();
        for (const auto& s : sources_) {
            if (s.name == name) return s;
        }
        return std::nullopt;
    }
    sound::ServerDefaults defaults() override {
        std::lock_guard lock(mutex_);
        throwIfGone();
        return defaults_;
    }
    std::optional<std::string> monitorOfSink(const std::string& sink) override {
        std::lock_guard lock(mutex_);
        throwIfGone();
        for (const auto& s : sources_) {
            if (s.isMonitor && s.name == sink + ".monitor") return s.name;
        }
        return std::nullopt;
    }
    Connection watchSources(std::function<void()> changed) override { return changed_.connect(std::move(changed)); }

    std::unique_ptr<sound::RecordStream> record(const RecordSpec& spec, DataHandler data, EndHandler ended) override {
        auto info = source(spec.source);
        if (!info) throw sound::ServerError("The audio input " + spec.source + " is not available");
        std::lock_guard lock(streamsMutex_);
        int id = nextStream_++;
        Open open{info->name, spec.channels ? spec.channels : info->format.channels, std::move(data), std::move(ended)};
        auto stream =
            std::make_unique<Stream>(*this, id, open.source, spec.rate ? spec.rate : info->format.rate, open.channels);
        streams_.emplace(id, std::move(open));
        return stream;
    }

private:
    struct Open {
        std::string source;
        int channels;
        DataHandler data;
        EndHandler ended;
    };
    class Stream : public sound::RecordStream {
    public:
        Stream(ScriptedSoundServer& server, int id, std::string source, std::uint32_t rate, int channels)
            : server_(server), id_(id), source_(std::move(source)), rate_(rate), channels_(channels) {}
        ~Stream() override { stop(); }
        // Waits for a delivery under way, as a real stream's stop does.
        void stop() override {
            std::lock_guard lock(server_.streamsMutex_);
            server_.streams_.erase(id_);
        }
        const std::string& sourceName() const override { return source_; }
        std::uint32_t rate() const override { return rate_; }
        int channels() const override { return channels_; }

    private:
        ScriptedSoundServer& server_;
        int id_;
        std::string source_;
        std::uint32_t rate_;
        int channels_;
    };

    void throwIfGone() const {
        if (gone_) throw sound::ServerError("the sound server stopped");
    }

    mutable std::mutex mutex_;
    std::vector<sound::SourceInfo> sources_;
    sound::ServerDefaults defaults_;
    std::uint32_t nextIndex_ = 1;
    bool gone_ = false;

    std::mutex streamsMutex_;
    std::map<int, Open> streams_;
    int nextStream_ = 1;
    Signal<> changed_;
    SerialQueue thread_{"scripted-sound-server"};  // last: ends first
};

}  // namespace cantavo::testing
