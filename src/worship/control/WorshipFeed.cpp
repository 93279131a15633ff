/*
 * Audio chunks are copied into a bounded queue by yield and handed to a listener by one consumer
 * thread. Each call of listen closes the present stream and joins its thread before it opens a new
 * stream, which has its own lock, flags and queue. lock_ guards which stream is current, the
 * stream's lock guards its contents, and the two are never held together.
 */
#include "worship/control/WorshipFeed.h"

#include <utility>

#include "worship/listening/WorshipListener.h"

namespace cantavo {

WorshipFeed::~WorshipFeed() { listen(nullptr); }

void WorshipFeed::listen(std::shared_ptr<WorshipListener> listener) {
    std::shared_ptr<Stream> old;
    std::thread oldConsumer;
    {
        // Once both are taken out, yield drops its chunks. The join below runs without lock_, so
        // the audio path never waits for it.
        std::lock_guard guard(lock_);
        old = std::exchange(continuation_, nullptr);
        oldConsumer = std::exchange(consumer_, std::thread());
    }
    if (old) {
        {
            std::lock_guard guard(old->lock);
            old->finished = true;
        }
        old->changed.notify_all();
    }
    // The chunks already queued reach the old listener before the thread ends.
    if (oldConsumer.joinable()) oldConsumer.join();
    if (!listener) return;
    auto stream = std::make_shared<Stream>();
    // The thread holds its own shares of the stream and the listener, so both live until it ends.
    std::thread consumer([stream, listener] { consume(stream, listener); });
    std::lock_guard guard(lock_);
    continuation_ = stream;
    consumer_ = std::move(consumer);
}

bool WorshipFeed::isListening() const {
    std::lock_guard guard(lock_);
    return continuation_ != nullptr;
}

void WorshipFeed::yield(std::span<const float> chunk) {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard guard(lock_);
        stream = continuation_;
    }
    if (!stream) return;
    {
        std::lock_guard guard(stream->lock);
        // The stream can finish between the two locks.
        if (stream->finished) return;
        stream->chunks.emplace_back(chunk.begin(), chunk.end());
        while (stream->chunks.size() > kKeptChunks) stream->chunks.pop_front();
    }
    stream->changed.notify_all();
}

void WorshipFeed::waitUntilDelivered() {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard guard(lock_);
        stream = continuation_;
    }
    if (!stream) return;
    std::unique_lock guard(stream->lock);
    // An empty queue is not enough: consume pops a chunk before it pushes it.
    stream->changed.wait(guard, [&] { return stream->chunks.empty() && !stream->delivering; });
}

void WorshipFeed::consume(const std::shared_ptr<Stream>& stream, const std::shared_ptr<WorshipListener>& listener) {
    while (true) {
        std::vector<float> chunk;
        {
            std::unique_lock guard(stream->lock);
            stream->changed.wait(guard, [&] { return stream->finished || !stream->chunks.empty(); });
            // Empty here means finished.
            if (stream->chunks.empty()) return;
            chunk = std::move(stream->chunks.front());
            stream->chunks.pop_front();
            stream->delivering = true;
        }
        // Waits for the listener's queue, so that chunks arrive one at a time and in order.
        listener->queue().sync([&] { listener->push(chunk); });
        {
            std::lock_guard guard(stream->lock);
            stream->delivering = false;
        }
        stream->changed.notify_all();
    }
}

}  // namespace cantavo
