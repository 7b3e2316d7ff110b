// The engine that a test program's mappings run on: one for the whole program, as the program
// itself has one, made at its first use and ended as the test program ends.
#pragma once

#include "engine/engine.h"

Engine& testEngine();
