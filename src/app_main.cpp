// The entry of the application's program, `cantavo-app`, which `cantavo` becomes to open its windows.
#include "app/views/CantavoMain.h"

int main(int argc, char** argv) { return cantavo::CantavoMain::main(argc, argv); }
