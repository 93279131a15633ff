#pragma once

namespace cantavo {

// The entry point of the application's program, `cantavo-app`: the process entry over this
// computer's streams, settings, replay engines and Qt application.
struct CantavoMain {
    static int main(int argc, char** argv);
};

}  // namespace cantavo
