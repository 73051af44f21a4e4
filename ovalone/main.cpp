#include "oval/programs.h"

int main(int argc, char** argv) { return oval::RunProgram(ovalone::Program, "ovalone", argc, argv); }
