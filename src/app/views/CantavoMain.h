#pragma once

namespace cantavo {

// The program's entry point: the process entry over this computer's streams, settings, replay
// engines and Qt application.
struct CantavoMain {
    static int main(int argc, char** argv);
};

}  // namespace cantavo
