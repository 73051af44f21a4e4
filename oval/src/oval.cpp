#include "oval/oval.h"
