// Process-wide start of Windows Sockets.
#pragma once

// False when Windows Sockets did not start: no mapping can listen then, and each shows that it
// failed.
bool networkStartup();
