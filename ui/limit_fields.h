// The fields of "Connection settings" that set a mapping's limits: minutes idle and clients at
// once, each empty for no limit.
#pragma once

#include "ui/verdict.h"

#include <windows.h>

#include <cstdint>

// Shows the limit, or nothing for none.
void showLimit(HWND dialog, int id, std::uint16_t limit);
// Empty is no limit (0); otherwise digits alone, a number the field's rule takes (mapping_rules.h),
// or refused at the field with the text of `words`.
Verdict readLimit(HWND dialog, int id, bool (*rule)(std::uint64_t), UINT words, std::uint16_t& limit);
