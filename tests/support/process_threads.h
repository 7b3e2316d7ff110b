// How many threads this test program has, the engine's among them.
#pragma once

// -1 when the system could not tell.
int threadCount();
