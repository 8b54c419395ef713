#pragma once
// register.ini, the submitter's rules: a profile file with the reading rules
// of the Windows profile functions (platform/text/ProfileFile.h).

#include "platform/text/ProfileFile.h"

using TRegisterIni = zb::platform::ProfileFile;
