#include "ovalboth/ovalboth.h"

int main() { return ovalboth::Main(); }
