// Storage for the process-wide values of the program entry.
#include "app/app_state.h"

HINSTANCE appInstance = nullptr;
std::int32_t appRunning = 1;
HICON appIcon = nullptr;
