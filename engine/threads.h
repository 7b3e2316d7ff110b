// Stack reservation for the engine's accept and connection threads.
#pragma once

// A 32-bit process has room for only a few hundred threads with the default 1 MiB stacks. A
// connection's thread holds its set-up's and its relay's chunks on its stack, some 16 KiB in all,
// so it needs little. Passed to _beginthreadex with STACK_SIZE_PARAM_IS_A_RESERVATION.
constexpr unsigned workerStackReservation = 256 * 1024;
