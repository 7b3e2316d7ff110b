// The "Allowed addresses" field: the list of addresses other computers may connect from.
#pragma once

#include "ui/verdict.h"

#include <windows.h>

#include <string>

// Takes the field's list as typed, white space around it aside, when every entry reads as an
// address or a CIDR range; refused at the field, naming the first entry that does not.
Verdict readAllowedClients(HWND dialog, int id, std::string& list);
