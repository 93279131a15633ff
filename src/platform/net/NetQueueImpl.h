#pragma once
// The event loop behind a NetQueue, for the connections and listeners driven on it.
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/net/NetQueue.h"

namespace cantavo::net {

struct NetQueue::Impl {
    boost::asio::io_context io{1};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard{
        boost::asio::make_work_guard(io)};
    std::thread thread;
    std::atomic<std::thread::id> threadId{};
    std::atomic<bool> stopped{false};
    TimerId nextTimer = 0;
    std::map<TimerId, std::shared_ptr<boost::asio::steady_timer>> timers;
};

}  // namespace cantavo::net
