#pragma once
// The suite's own numbered conditions (for example the online service's
// statuses) carried as COM results in the FACILITY_ITF range, and back.

#include "platform/com/Unknown.h"

#include <cstdint>

// 0x80040000 + ((Number + 512) and 0xFFFF): 5 becomes 0x80040205.
HRESULT ErrorNumberToHResult(std::int32_t Number);
// (Code and 0xFFFF) - 512; the inverse for numbers from -512 to 65023.
std::int32_t HResultToErrorNumber(HRESULT Code);
