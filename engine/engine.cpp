// What the parts of the engine share while the program runs.
#include "engine/engine.h"

Engine::Engine() : shutdownEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

void Engine::signalShutdown()
{
    if (shutdownEvent.valid())
        SetEvent(shutdownEvent.get());
}
