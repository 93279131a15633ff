#pragma once

namespace cantavo {

// Runs the windowed application; returns the process's exit status. Without a display it writes
// its app log and returns 0.
int runApplication(int argc, char** argv);

}  // namespace cantavo
