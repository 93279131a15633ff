// The service double as a program of its own, for the tests that run the real application: a
// sign-in whose mailed code is "123456".
//
// Usage: service_double <request log> [<published folder>]
//
// With a published folder, the language packs' and the publisher's settings' routes answer the
// file of the request's path in it (404 when there is none): "v1/packs/manifest",
// "packs/<name>", "packs/beta/<name>" and "settings.json".
//
// Prints the base address and the certificate's file, a line each, then serves until its standard
// input closes. Every request is appended to the log as one JSON line: {"method", "path", "body",
// "authorization"}.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "support/ServiceDouble.h"

using cantavo::testing::ServiceDouble;
using nlohmann::json;

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "Usage: service_double <request log> [<published folder>]\n";
        return 2;
    }
    ServiceDouble service;
    if (!service.failure().empty()) {
        std::cerr << service.failure() << "\n";
        return 1;
    }
    service.answerWith("POST v1/auth/start", [](const ServiceDouble::Request&) {
        return ServiceDouble::Reply{200, {}, R"({"signInID":"sign-in-1","expiresIn":600})"};
    });
    service.answerWith("POST v1/auth/finish", [](const ServiceDouble::Request& request) {
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("code")) return ServiceDouble::Reply{202, {}, "{}"};
        if (body["code"] != "123456") return ServiceDouble::Reply{401, {}, R"({"error":"wrong code"})"};
        return ServiceDouble::Reply{
            200, {}, R"({"token":"device-token-of-the-test","account":{"id":"acc-1","email":"pastor@example.org"}})"};
    });
    if (argc == 3) {
        const std::filesystem::path folder = argv[2];
        auto published = [folder](const ServiceDouble::Request& request) {
            std::ifstream file(folder / request.path(), std::ios::binary);
            if (request.path().find("..") != std::string::npos || !file) return ServiceDouble::Reply{404, {}, ""};
            return ServiceDouble::Reply{200, {}, std::string(std::istreambuf_iterator<char>(file), {})};
        };
        for (const char* route : {"GET v1/packs/manifest", "GET packs/", "GET packs/beta/", "GET settings.json"})
            service.answerWith(route, published);
    }
    std::cout << service.base() << "\n" << service.authorities().string() << std::endl;

    std::ofstream log(argv[1], std::ios::app);
    std::size_t written = 0;
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 100);
        const auto requests = service.requests();
        for (; written < requests.size(); ++written) {
            const auto& r = requests[written];
            log << json{{"method", r.method},
                        {"path", r.path()},
                        {"body", r.body},
                        {"authorization", r.header("Authorization").value_or("")}}
                       .dump(-1, ' ', false, json::error_handler_t::replace)
                << std::endl;
        }
        if (ready > 0) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
    }
    return 0;
}
