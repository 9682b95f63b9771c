// The process entry point of a program built on the class library.
#include "entry/program_main.h"

int main(int, char** argv) {
    return kx::programMain(argv);
}
