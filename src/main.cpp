/*
 * Hands the command line to ProcessMain and returns its result as the exit status.
 */
#include "app/ProcessMain.h"

int main(int argc, char** argv) { return cantavo::ProcessMain::main(argc, argv); }
