#include "oval/programs.h"

int main() { return oval::RunSequence(ovalone::Program, oval::ShippedOptions); }
