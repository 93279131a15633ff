#include <cstdio>
#include <string>
#include <vector>

#include "app/views/Application.h"
#include "core/BuildInfo.h"
#include "replay/ReplayMain.h"

int main(int argc, char** argv) {
    // A replay run needs no window: it is tried before anything else starts.
    if (auto status = cantavo::replayMain(std::vector<std::string>(argv + 1, argv + argc))) return *status;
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
