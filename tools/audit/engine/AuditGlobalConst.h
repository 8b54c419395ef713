#pragma once
// What the audit's units share: the exception classes by which the scan,
// the session files and the reports report failures, and the labels of the
// connection speeds offered for download-time estimates.

#include "shared/http/InetWrapper.h" // EUrlHandle, raised by the address helpers

#include <QtCore/QString>

#include <stdexcept>

// Each carries its message only.
#define ZB_AUDIT_EXCEPTION(Name)                                                                    \
    class Name : public std::runtime_error                                                          \
    {                                                                                               \
    public:                                                                                         \
        explicit Name(const QString &Msg) : std::runtime_error(Msg.toStdString()), m_message(Msg) {} \
        QString Message() const { return m_message; }                                               \
                                                                                                    \
    private:                                                                                        \
        QString m_message;                                                                          \
    };

ZB_AUDIT_EXCEPTION(EBaseUrl)              // a page's base address cannot be resolved
ZB_AUDIT_EXCEPTION(EMakeAbs)              // a link cannot be made absolute against its base
ZB_AUDIT_EXCEPTION(EGetTimeOut)           // a fetch timed out ("Time-out")
ZB_AUDIT_EXCEPTION(EGetStop)              // a fetch was cancelled because its job stopped ("Task Stopped")
ZB_AUDIT_EXCEPTION(ESaveAuditInStorage)   // the session files cannot be written
ZB_AUDIT_EXCEPTION(EReadAuditFromStorage) // a session file is missing, foreign or damaged
ZB_AUDIT_EXCEPTION(ERegAccess)            // the session's registry keys cannot be opened
ZB_AUDIT_EXCEPTION(EReportError)          // a report cannot be built

#undef ZB_AUDIT_EXCEPTION

// Connection speeds (index 0 to 12).
inline constexpr int ConnectionSpeedCount = 13;
// The label of a speed index; empty outside 0..12.
QString ConnectionSpeedLabel(int Index);
