// Stack reservation for the engine's accept and connection threads.
#pragma once

// A 32-bit process has room for only a few hundred threads with the default 1 MiB stacks; the
// relay's buffers live in its heap object, so its threads need little stack. Passed to
// _beginthreadex with STACK_SIZE_PARAM_IS_A_RESERVATION.
constexpr unsigned workerStackReservation = 256 * 1024;
