#include "triangle.h"
