#include "oval/programs.h"

int main(int argc, char** argv) { return oval::RunProgram(ovalboth::Program, "ovalboth", argc, argv); }
