#pragma once
// The host's automation objects: Host and Host2 (the IHost and IHost2 of the
// plug-in contract as creatable classes) and Projects, which serves project
// information and the folder and site lists as dataset packets.

#include "shared/zbcommon/PluginLib_TLB.h"

#include <QtCore/QByteArray>

inline constexpr QUuid LIBID_mdiapp = QUuid{0xFA411AD4, 0x87F6, 0x4766, 0xB0, 0x0D, 0x44, 0x19, 0x1B, 0x8A, 0xB9, 0xCA}; // {FA411AD4-87F6-4766-B00D-44191B8AB9CA}
inline constexpr QUuid CLASS_Host = QUuid{0xF7E26745, 0x940B, 0x4675, 0x9A, 0x57, 0xCD, 0xFA, 0xBF, 0x92, 0x7D, 0xBC}; // {F7E26745-940B-4675-9A57-CDFABF927DBC}
inline constexpr QUuid CLASS_Host2 = QUuid{0x78F928BF, 0x40EF, 0x45D1, 0x8F, 0xD1, 0xE9, 0xC7, 0xC8, 0xC0, 0xBC, 0x17}; // {78F928BF-40EF-45D1-8FD1-E9C7C8C0BC17}
inline constexpr QUuid CLASS_Projects = QUuid{0xD96F0C5D, 0x4891, 0x4FC4, 0xAA, 0x27, 0x95, 0x38, 0x71, 0xCD, 0xB9, 0x58}; // {D96F0C5D-4891-4FC4-AA27-953871CDB958}

// Which lists changed; the projects tree library declares the same values.
enum TUpdateFlag : std::int32_t { ufSites = 0, ufFolders = 1, ufSitesAndFolders = 2 };

struct IHostExt : IHost
{
    static constexpr QUuid IID = QUuid{0xCD0A88B5, 0x9B15, 0x4155, 0xBD, 0x12, 0x39, 0x33, 0x74, 0xCB, 0x71, 0xF8}; // {CD0A88B5-9B15-4155-BD12-393374CB71F8}

protected:
    ~IHostExt() = default;
};

struct IHostExt2 : IHost2
{
    static constexpr QUuid IID = QUuid{0x75D0BE93, 0x614A, 0x41E7, 0x8B, 0x81, 0xE9, 0x3B, 0xA1, 0x1F, 0x93, 0xF9}; // {75D0BE93-614A-41E7-8B81-E93BA11F93F9}

protected:
    ~IHostExt2() = default;
};

// Dual. Folders and sites travel as dataset packets (the binary packet form
// of the dataset engine).
struct IProjects : IUnknown
{
    static constexpr QUuid IID = QUuid{0x9F2D6570, 0x5AEB, 0x449C, 0x9A, 0xAD, 0x2F, 0x70, 0xB4, 0x36, 0xBF, 0xF4}; // {9F2D6570-5AEB-449C-9AAD-2F70B436BFF4}

    // dispid 1: the site's Name=Value lines.
    virtual HRESULT GetProjectInfo(const QString &ID, QStringList *Value) = 0;
    // dispid 3: the folders list.
    virtual HRESULT GetFolders(QByteArray *Value) = 0;
    // dispid 4: the sites list.
    virtual HRESULT GetSites(QByteArray *Value) = 0;

protected:
    ~IProjects() = default;
};

// dispid 1 Update.
struct IProjectsEvents : IUnknown
{
    static constexpr QUuid IID = QUuid{0x4A7E969C, 0x7880, 0x4445, 0x87, 0x98, 0x10, 0x06, 0x5C, 0xE2, 0x15, 0xCE}; // {4A7E969C-7880-4445-8798-10065CE215CE}

    virtual HRESULT Update(TUpdateFlag UpdateFlag) = 0;

protected:
    ~IProjectsEvents() = default;
};
