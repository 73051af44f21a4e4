#include "oval/programs.h"

int main() { return oval::RunSequence(ovalboth::Program, oval::ShippedOptions); }
