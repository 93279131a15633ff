#pragma once
// What the tests of the service client share: the HTTPS double of the service, a client of it
// with its token in memory, and a manual executor to run the client's tasks on.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/JsonReader.h"
#include "core/MainExecutor.h"
#include "core/Task.h"
#include "service/ApiClient.h"
#include "support/ServiceDouble.h"

namespace cantavo::testing {

struct ServiceRig {
    ServiceDouble service;
    ManualExecutor executor;
    ApiClient::TokenStore tokens = ApiClient::TokenStore::inMemory();

    ApiClient client(std::optional<std::string> token = std::nullopt) {
        if (token) tokens.save(*token);
        ApiClient api;
        api.baseURL = service.base();
        api.session = session;
        api.tokens = tokens;
        api.machineID = "machine-1";
        api.appVersion = "1.0.54";
        api.macModel = "ThinkPad X1";
        return api;
    }
    ApiClient unconfigured() {
        ApiClient api = client();
        api.baseURL.reset();
        return api;
    }

    template <class T>
    T run(Task<T> task) {
        auto handle = spawn(executor, std::move(task));
        executor.runUntilIdle();
        if constexpr (std::is_void_v<T>) handle.result();
        else return handle.result();
    }
    // The error a task ends with; none when it succeeds.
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

    std::shared_ptr<const net::HttpClient> session = std::make_shared<net::HttpClient>(
        net::HttpClient::Options{16 * 1024 * 1024, service.authorities()});
};

// The description of the error a task ended with, checking its type.
template <class E>
std::string described(const std::exception_ptr& failure) {
    if (!failure) return "(no error)";
    try {
        std::rethrow_exception(failure);
    } catch (const E& error) {
        return error.description();
    } catch (const std::exception& other) {
        return std::string("another error: ") + other.what();
    }
    return "";
}

inline nlohmann::json bodyOf(const ServiceDouble::Request& request) { return readJson(request.body); }

}  // namespace cantavo::testing
