#pragma once
// What the Planning Center tests share: the HTTPS double, which serves Planning Center's API under
// "services/v2/" and its files under "files/" beside the maker's routes, a client of it whose
// header and waits are counted, and a manual executor to run the tasks on.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/MainExecutor.h"
#include "core/Task.h"
#include "planningcenter/PlanningCenter.h"
#include "support/ServiceDouble.h"

namespace cantavo::testing {

struct PlanningCenterRig {
    ServiceDouble service;
    ManualExecutor executor;
    std::shared_ptr<const net::HttpClient> session = std::make_shared<net::HttpClient>(
        net::HttpClient::Options{16 * 1024 * 1024, service.authorities()});
    int headersAsked = 0;
    std::vector<double> waits;

    static Task<std::string> header(int* asked) {
        ++*asked;
        co_return "Bearer access-" + std::to_string(*asked);
    }
    static Task<void> recordWait(std::vector<double>* waits, double seconds) {
        waits->push_back(seconds);
        co_return;
    }

    PlanningCenter client() {
        PlanningCenter pco;
        pco.authorization = [this] { return header(&headersAsked); };
        pco.session = session;
        pco.sleep = [this](double seconds) { return recordWait(&waits, seconds); };
        pco.base = service.base() + "services/v2/";
        return pco;
    }

    // An answer of the double with a JSON body.
    static ServiceDouble::Reply json(std::string body, int status = 200, ServiceDouble::Headers headers = {}) {
        headers.emplace_back("Content-Type", "application/vnd.api+json");
        return ServiceDouble::Reply{status, std::move(headers), std::move(body)};
    }

    template <class T>
    T run(Task<T> task) {
        auto handle = spawn(executor, std::move(task));
        executor.runUntilIdle();
        if constexpr (std::is_void_v<T>) handle.result();
        else return handle.result();
    }
    template <class T>
    std::exception_ptr failureOf(Task<T> task) {
        auto handle = spawn(executor, std::move(task));
        executor.runUntilIdle();
        try {
            handle.result();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
};

// The failure of the type a task ended with; none for another error or none at all.
template <class E>
std::optional<E> failureAs(const std::exception_ptr& failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const E& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace cantavo::testing
