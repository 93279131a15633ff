#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace cantavo {

// A connection to a signal; disconnects when destroyed (or by disconnect()). Movable.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            disconnect_ = std::exchange(other.disconnect_, nullptr);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { disconnect(); }

    void disconnect() {
        if (disconnect_) std::exchange(disconnect_, nullptr)();
    }
    bool connected() const { return disconnect_ != nullptr; }

private:
    std::function<void()> disconnect_;
};

// Observers called in the order they connected, on the thread that emits. A slot may disconnect
// itself or others while the signal runs; a slot connected during an emit is first called by the next.
template <class... Args>
class Signal {
public:
    Signal() : slots_(std::make_shared<Slots>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // Const: connecting observes the signal and changes no value of its owner.
    [[nodiscard]] Connection connect(std::function<void(Args...)> fn) const {
        std::lock_guard lock(slots_->mutex);
        auto id = slots_->nextId++;
        slots_->list.push_back({id, std::make_shared<std::function<void(Args...)>>(std::move(fn))});
        std::weak_ptr<Slots> weak = slots_;
        return Connection([weak, id] {
            if (auto s = weak.lock()) {
                std::lock_guard guard(s->mutex);
                std::erase_if(s->list, [id](const Slot& slot) { return slot.id == id; });
            }
        });
    }

    void emit(const Args&... args) const {
        std::vector<Slot> snapshot;
        {
            std::lock_guard lock(slots_->mutex);
            snapshot = slots_->list;
        }
        for (auto& slot : snapshot) {
            if (stillConnected(slot.id)) (*slot.fn)(args...);
        }
    }
    void operator()(const Args&... args) const { emit(args...); }

    std::size_t count() const {
        std::lock_guard lock(slots_->mutex);
        return slots_->list.size();
    }

private:
    struct Slot {
        unsigned long id;
        std::shared_ptr<std::function<void(Args...)>> fn;
    };
    struct Slots {
        std::mutex mutex;
        std::vector<Slot> list;
        unsigned long nextId = 1;
    };
    bool stillConnected(unsigned long id) const {
        std::lock_guard lock(slots_->mutex);
        return std::any_of(slots_->list.begin(), slots_->list.end(), [id](const Slot& s) { return s.id == id; });
    }
    std::shared_ptr<Slots> slots_;
};

// An observable value: `changed` fires only when set() stores a different value.
template <class T>
class Property {
public:
    Property() = default;
    explicit Property(T initial) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Returns true when the value changed (and observers were told).
    bool set(T value) {
        if (value_ == value) {
            value_ = std::move(value);
            return false;
        }
        value_ = std::move(value);
        changed.emit(value_);
        return true;
    }
    Property& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    Signal<T> changed;

private:
    T value_{};
};

}  // namespace cantavo
