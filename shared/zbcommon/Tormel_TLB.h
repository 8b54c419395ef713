#pragma once
// The online service object (module Tormel, class TormelMain): one log-on to
// the data centre per process, shared through the running object table; it
// carries every module's commands and reports answers and session changes to
// event sinks.

#include "platform/com/Unknown.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <QtCore/QVariant>

#include <cstdint>

inline constexpr QUuid LIBID_Tormel = QUuid{0xF3FA8B66, 0xC271, 0x4923, 0x87, 0xE1, 0xBA, 0x9B, 0x88, 0xB5, 0xF3, 0x34}; // {F3FA8B66-C271-4923-87E1-BA9B88B5F334}
inline constexpr QUuid CLASS_TormelMain = QUuid{0x5F2E0965, 0x0C50, 0x44D1, 0xA2, 0x43, 0x88, 0xCF, 0x0D, 0x13, 0x9E, 0x7E}; // {5F2E0965-0C50-44D1-A243-88CF0D139E7E}

struct ITormelEvents;

// Dual. Sink is the caller's event sink: the answer of a command reaches it
// as CommandComplete or CommandAborted before the call returns.
struct ITormel : IUnknown
{
    static constexpr QUuid IID = QUuid{0x1E4291BD, 0x82B7, 0x44E0, 0x95, 0xF3, 0x30, 0x07, 0x2C, 0x4C, 0x33, 0xE8}; // {1E4291BD-82B7-44E0-95F3-30072C4C33E8}

    virtual HRESULT OpenSession(const QString &User, const QString &Password, ITormelEvents *Sink) = 0; // dispid 1
    virtual HRESULT CloseSession(ITormelEvents *Sink) = 0;                                           // 2
    virtual HRESULT Communicate(const QString &Command, const QString &Option, ITormelEvents *Sink,
                                bool IsSecure) = 0;                                                   // 4
    virtual HRESULT Get_DataEventsEnabled(bool *Value) = 0;                                          // 3
    virtual HRESULT Set_DataEventsEnabled(bool Value) = 0;
    // ASink: the identity of the caller's sink object (its ITormelEvents
    // pointer as a number); aborts that sink's request in flight.
    virtual HRESULT Abort(std::uintptr_t ASink) = 0;                                                 // 5
    virtual HRESULT Get_Logged(bool *Value) = 0;                                                     // 6, read-only

protected:
    ~ITormel() = default;
};

// One method per dispid. Command is the command's name (in and out); Answer
// holds the answer's Name=Value lines.
struct ITormelEvents : IUnknown
{
    static constexpr QUuid IID = QUuid{0xBCFCE224, 0x8B77, 0x4006, 0xA3, 0x87, 0x2D, 0x99, 0xCB, 0x6C, 0xDF, 0x88}; // {BCFCE224-8B77-4006-A387-2D99CB6CDF88}

    virtual HRESULT SessionClosed(QString &Command) = 0;                        // 1
    virtual HRESULT CommandAborted(QString &Command, QStringList &Answer) = 0;  // 2
    virtual HRESULT ReceiveData(QString &Command, const QVariant &Buff, std::uint32_t Len,
                                std::uint32_t ContentLength, bool *CanAbort) = 0; // 3
    virtual HRESULT WrongLogin() = 0;                                           // 4
    virtual HRESULT DataChanged(QString &Command) = 0;                          // 5
    virtual HRESULT CommandComplete(QString &Command, QStringList &Answer) = 0; // 6
    virtual HRESULT SendData(QString &Command, const QVariant &Buff, std::uint32_t Len,
                             std::uint32_t ContentLength, bool *CanAbort) = 0;  // 7
    virtual HRESULT Login() = 0;                                                // 8
    virtual HRESULT Logoff() = 0;                                               // 9
    virtual HRESULT WrongUser() = 0;                                            // 10

protected:
    ~ITormelEvents() = default;
};
