#pragma once
// The statistics jobs' sessions on the online service object (module Tormel):
// each job's session is a TTormelMain component of its own, made on the job's
// worker and connected to the process's service object (the running one, or
// a new one), so that its command's answer reaches the client's handlers with
// that session as sender. The service's failures (OLE errors) become
// TStatServiceError with the service's error number, message and source.
//
//   TTormelTransport transport;
//   TStatClient client(window, transport, caller, settings);

#include "tools/statistics/engine/StatProtocol.h"

namespace zb::stat {

class TTormelTransport : public TStatTransport
{
public:
    std::unique_ptr<TStatSession> NewSession(TStatSessionEvents &Events) override;
    // Through the process's service object; nothing when none runs.
    void Abort(std::uintptr_t Handle) override;
};

} // namespace zb::stat
