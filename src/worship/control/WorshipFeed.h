#pragma once
// The road of the worship audio from the audio thread to the listener: a stream of chunks that
// keeps the newest 400 when the listener falls behind (the oldest waiting ones are dropped), and
// one consumer thread that hands them to the listener one at a time, in order. Only the stream is
// shared with the audio thread, behind the feed's lock.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace cantavo {

class WorshipListener;

class WorshipFeed {
public:
    static constexpr std::size_t kKeptChunks = 400;

    WorshipFeed() = default;
    // Finishes the stream and joins its consumer.
    ~WorshipFeed();
    WorshipFeed(const WorshipFeed&) = delete;
    WorshipFeed& operator=(const WorshipFeed&) = delete;

    // Main executor. Finishes the present stream (its consumer hands on what waits, then ends and
    // is joined); with a listener, opens a new stream into it.
    void listen(std::shared_ptr<WorshipListener> listener);

    // ---- Any thread (the audio path)
    // Whether a stream takes chunks now.
    bool isListening() const;
    // Queues the chunk for the listener; dropped while no stream is open.
    void yield(std::span<const float> chunk);
    // Waits until every chunk queued so far has reached the listener.
    void waitUntilDelivered();

private:
    struct Stream {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::vector<float>> chunks;
        bool finished = false;
        bool delivering = false;
    };
    static void consume(const std::shared_ptr<Stream>& stream, const std::shared_ptr<WorshipListener>& listener);

    mutable std::mutex lock_;
    std::shared_ptr<Stream> continuation_;
    std::thread consumer_;
};

}  // namespace cantavo
