// The engine that a test program's mappings run on.
#include "tests/support/test_engine.h"

Engine& testEngine()
{
    static Engine engine;
    return engine;
}
