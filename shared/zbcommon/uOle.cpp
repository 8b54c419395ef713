/*
 * Shifts error numbers by 512 into an HRESULT's low word and back, so -1 gives 0x800401FF.
 */
#include "shared/zbcommon/uOle.h"

HRESULT ErrorNumberToHResult(std::int32_t Number)
{
    const std::uint32_t low = static_cast<std::uint32_t>(Number + 512) & 0xFFFFu;
    return static_cast<HRESULT>(0x80040000u + low);
}

std::int32_t HResultToErrorNumber(HRESULT Code)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Code) & 0xFFFFu) - 512;
}
