#include <cstdio>
#include <string>

#include "app/views/Application.h"
#include "core/BuildInfo.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--version") {
            std::printf("Cantavo %s (%s)\n", std::string(cantavo::build::shortVersion()).c_str(),
                        std::string(cantavo::build::buildNumber()).c_str());
            return 0;
        }
        std::fprintf(stderr, "Unknown option: %s\n", arg.c_str());
        return 2;
    }
    return cantavo::runApplication(argc, argv);
}
