#include "app/views/CantavoMain.h"

int main(int argc, char** argv) { return cantavo::CantavoMain::main(argc, argv); }
