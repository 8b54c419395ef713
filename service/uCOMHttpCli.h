#pragma once
// TCOMHttpCli: the plain HTTP client of one service command; the timed client
// with the caller's sink and the command's name.

#include "shared/zbcommon/Tormel_TLB.h"
#include "shared/http/uHTTP.h"

namespace tormel {

class TCOMHttpCli : public TTimedHttpCli
{
public:
    ITormelEvents *Sink = nullptr;
    QString Command;
};

} // namespace tormel
