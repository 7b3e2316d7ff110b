// Waiting for a condition with a generous bound, never for a fixed time.
#pragma once

#include <functional>

// Polls until the condition holds or limitMs have passed; gives whether it held.
bool waitUntil(const std::function<bool()>& condition, unsigned limitMs = 20000);
