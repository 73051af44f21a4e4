#include "ovalone/ovalone.h"

int main() { return ovalone::Main(); }
