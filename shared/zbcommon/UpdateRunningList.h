#pragma once
// The host's UpdateRunningList class: a tool's projects tree tells the host
// through it that the tool switched to another site, so that the running
// item and its task button follow. Created by class identifier in the host's
// process ({20787701-854D-44AB-AA1D-7E3A8B55EF5A}).

#include "platform/com/Unknown.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

inline constexpr QUuid CLASS_UpdateRunningList = QUuid{0x20787701, 0x854D, 0x44AB, 0xAA, 0x1D, 0x7E, 0x3A, 0x8B, 0x55, 0xEF, 0x5A}; // {20787701-854D-44AB-AA1D-7E3A8B55EF5A}

struct IUpdateRunningList : IUnknown
{
    static constexpr QUuid IID = QUuid{0x2E779408, 0xF6AA, 0x421C, 0x8E, 0x32, 0x07, 0x7A, 0x9A, 0x48, 0xA2, 0x27}; // {2E779408-F6AA-421C-8E32-077A9A48A227}

    // Moves the running instance of ClassID on OldSiteID to the new site and
    // renames its task button. Nothing happens when no such instance runs.
    // A failing GetDescription of the plug-in answers its failure.
    virtual HRESULT UpdateRunningPlugin(const QUuid &ClassID, const QString &OldSiteID, const QString &NewSiteID,
                                        const QString &NewSiteURL, const QString &NewSiteDesc) = 0;

protected:
    ~IUpdateRunningList() = default;
};
