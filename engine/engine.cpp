// What the parts of the engine share while the program runs.
#include "engine/engine.h"

Engine::Engine() : shutdownEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

WindowsProxy& Engine::windowsProxy()
{
    std::lock_guard<std::mutex> guard(windowsProxyLock);
    if (windowsProxyReader == nullptr)
        windowsProxyReader = std::make_unique<WindowsProxy>([this] { recordWindowsProxyDirect(eventLog); });
    return *windowsProxyReader;
}

void Engine::windowsProxyNetworkChanged()
{
    std::lock_guard<std::mutex> guard(windowsProxyLock);
    if (windowsProxyReader != nullptr)
        windowsProxyReader->networkChanged();
}

void Engine::signalShutdown()
{
    if (shutdownEvent.valid())
        SetEvent(shutdownEvent.get());
}
