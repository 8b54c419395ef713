/*
 * Declares the abstract interfaces through which the update engine drives the service, together
 * with the GUIDs that name the library, the interfaces, the events interfaces and the classes.
 * Inputs go in by value or const reference, results come back through trailing pointers, and the
 * HRESULT says only whether the call worked. Backup calls hand out a DataID, and the matching
 * restore call takes that DataID back. Interfaces that can undo their work derive from
 * IUCanRollback, so one Rollback(code, DataID) call reaches them whatever they changed. The order
 * of the virtual methods is the binary contract: moving or inserting one breaks clients built
 * separately.
 */
#pragma once
// The update service Kalumet's interfaces, as its clients (the update engine)
// and the module itself see them: twelve dual interfaces in vtable order, each
// implemented by one creatable class, each class with an events interface that
// declares no events. Every operation answers an HRESULT; a failure leaves its
// message as the thread's error info (checkHr raises it as ComError).
//
// Types: BSTR -> QString, GUID -> QUuid, VARIANT_BOOL -> bool, a registry root
// key -> its predefined value (0x80000000 HKEY_CLASSES_ROOT .. 0x80000005).

#include "platform/com/Unknown.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

namespace zb::updater::Kalumet_TLB {



// {A25E72F3-83A7-4492-8081-EAF40B7908AA}, version 1.1, "Zembra Update Service Library".
inline constexpr QUuid LIBID_Kalumet{0xA25E72F3, 0x83A7, 0x4492, 0x80, 0x81, 0xEA, 0xF4, 0x0B, 0x79, 0x08, 0xAA};
// QString is no literal type, so these two cannot be constexpr like the GUID; inline still gives
// one object across all files that include the header.
inline const QString LibraryVersion = QStringLiteral("1.1");
inline const QString LibraryHelpString = QStringLiteral("Zembra Update Service Library");

struct IUDebugLog : IUnknown
{
    // Each interface declares its own IID, which hides the inherited one. A derived interface
    // without this line would still compile and would silently answer with its base's identifier.
    static constexpr QUuid IID{0xE14F62C4, 0xFB33, 0x4AC8, 0xBD, 0x6D, 0x32, 0xB0, 0x10, 0xE9, 0xDF, 0x21};
    virtual HRESULT Put(qint32 id, const QString &Name, const QString &Action, const QString &Text) = 0;
};

struct IUDialog : IUnknown
{
    // The eleven arguments are the GUID's fields in order: this one reads
    // {4F363F7B-51C1-44D5-A5A2-13C784343C62} as text.
    static constexpr QUuid IID{0x4F363F7B, 0x51C1, 0x44D5, 0xA5, 0xA2, 0x13, 0xC7, 0x84, 0x34, 0x3C, 0x62};
    // The user's answer arrives in *Res and is separate from the HRESULT, so check the HRESULT
    // before reading it. This variant deals in numbers, while ShowCustomMsgBox below takes its
    // buttons as text and returns text.
    virtual HRESULT ShowMsgBox(const QString &Text, const QString &Caption, qint32 MsgType, qint32 *Res) = 0;
    virtual HRESULT ShowCustomMsgBox(const QString &Text, const QString &Caption, qint32 IcoType,
                                     const QString &Buttons, const QString &DefButton, QString *Res) = 0;
};

struct IUCanRollback : IUnknown
{
    static constexpr QUuid IID{0x0F26BFC0, 0x906D, 0x46D2, 0x8A, 0x51, 0xDB, 0xFE, 0x6D, 0xBD, 0x8F, 0xC4};
    // Being the base's only method, this takes the first slot after IUnknown's in IUBackup,
    // IUFile, IUCom and IURegistry too. A second method added here would shift every method of
    // those four.
    virtual HRESULT Rollback(qint32 code, const QUuid &DataID) = 0;
};

struct IUBackup : IUCanRollback
{
    static constexpr QUuid IID{0x22B4DCA8, 0x4555, 0x4F1C, 0xBC, 0x02, 0x6B, 0x4B, 0xC7, 0x8A, 0x44, 0x85};
    virtual HRESULT BackupString(const QString &Str, QUuid *DataID) = 0;
    virtual HRESULT RestoreString(const QUuid &DataID, QString *Str) = 0;
    // RootKey is unsigned because the predefined root values have the top bit set: 0x80000002 is
    // 2147483650, more than the 2147483647 a qint32 can hold.
    virtual HRESULT BackupRegKeyValue(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                      QUuid *DataID) = 0;
    // Takes no root, key or value name, so the place to restore to has to be found through DataID
    // alone. The caller must keep that GUID for as long as it may want to restore.
    virtual HRESULT RestoreRegKeyValue(const QUuid &DataID) = 0;
    virtual HRESULT BackupRegKey(quint32 RootKey, const QString &KeyName, bool RecurseSubKey, QUuid *DataID) = 0;
    virtual HRESULT RestoreRegKey(const QUuid &DataID) = 0;
    // Three bools in a row follow the mask, so swapped arguments still compile; check their order
    // at each call.
    virtual HRESULT BackupFiles(const QString &FileNameMask, bool RecurseSubDir, bool DirNames, bool UpperDirName,
                                QUuid *DataID) = 0;
    virtual HRESULT RestoreFiles(const QUuid &DataID) = 0;
    // The Logged variants have exactly the parameters of their plain namesakes and also hand out a
    // DataID. The compiler therefore cannot notice when one is called in place of the other.
    virtual HRESULT BackupRegKeyValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                            QUuid *DataID) = 0;
    virtual HRESULT BackupRegKeyLogged(quint32 RootKey, const QString &KeyName, bool RecurseSubKey,
                                       QUuid *DataID) = 0;
    virtual HRESULT BackupFilesLogged(const QString &FileNameMask, bool RecurseSubDir, bool DirNames,
                                      bool UpperDirName, QUuid *DataID) = 0;
    // The buffer is a bare pointer and carries no length, so DataSize must match what DataBuf
    // points at. As a qint32 it limits one block to 2147483647 bytes.
    virtual HRESULT BackupData(const void *DataBuf, qint32 DataSize, QUuid *DataID) = 0;
    // *DataBuf is allocated with malloc; the caller frees it.
    virtual HRESULT RestoreData(const QUuid &DataID, void **DataBuf, qint32 *DataSize) = 0;
};

struct IUTransactionLog : IUnknown
{
    static constexpr QUuid IID{0xC4CF3556, 0x576C, 0x44A2, 0x91, 0x65, 0x6E, 0x67, 0x80, 0xFD, 0x84, 0x04};
    // The arguments have the types and order of TLogRecord's fields: id, code, DataID. The code
    // and DataID pair is also what IUCanRollback::Rollback takes.
    virtual HRESULT Put(const QUuid &id, qint32 code, const QUuid &DataID) = 0;
    // A check point is named by a GUID of the caller's choice, which lets Rollback below report
    // the one it stopped at.
    virtual HRESULT PutCheckPoint(const QUuid &CheckPointID) = 0;
    // CheckPointID: in the check point that ended the walk; unchanged otherwise.
    virtual HRESULT Rollback(bool OnlyToCheckPoint, QUuid *CheckPointID) = 0;
};

struct IUHistory : IUnknown
{
    static constexpr QUuid IID{0x817D9CDF, 0xFD60, 0x4C31, 0xAF, 0x2D, 0x82, 0x78, 0xDE, 0x0C, 0x23, 0xFA};
    virtual HRESULT Put(const QUuid &GroupID, qint32 code, const QUuid &DataID) = 0;
    // Only the group is named, never a position, so the caller cannot choose which record it gets.
    // Running out of records has its own output, so a loop has to test NoMoreRecords as well as
    // the HRESULT, and ThisIsCheckPoint before it treats the result as an ordinary record.
    virtual HRESULT Get(const QUuid &GroupID, qint32 *code, QUuid *DataID, bool *NoMoreRecords,
                        bool *ThisIsCheckPoint) = 0;
    virtual HRESULT DeleteLastRecord(const QUuid &GroupID) = 0;
    virtual HRESULT PutCheckPoint(const QUuid &GroupID, const QUuid &CheckPointID) = 0;
    virtual HRESULT ClearAll(const QUuid &GroupID) = 0;
};

struct IUFile : IUCanRollback
{
    static constexpr QUuid IID{0xCDFF8B1F, 0x7E11, 0x4903, 0xAD, 0xFC, 0x1F, 0x50, 0x49, 0xCB, 0x15, 0x03};
    // Again three bools in a row: recursion, then empty directories, then the upper directory. A
    // swap compiles and changes what is deleted.
    virtual HRESULT DeleteFiles(const QString &FileNameMask, bool RecurseSubDir, bool DeleteEmptyDir,
                                bool DeleteUpperDir) = 0;
    virtual HRESULT CopyFile(const QString &SourceFileName, const QString &DestFileName, qint32 CopyMode) = 0;
    virtual HRESULT DeleteFilesLogged(const QString &FileNameMask, bool RecurseSubDir, bool DeleteEmptyDir,
                                      bool DeleteUpperDir) = 0;
    virtual HRESULT CopyFileLogged(const QString &SourceFileName, const QString &DestFileName, qint32 CopyMode) = 0;
};

struct IUGarbage : IUnknown
{
    static constexpr QUuid IID{0xB3105D7B, 0x4229, 0x41F3, 0x96, 0xAD, 0x65, 0x36, 0x9F, 0xC0, 0x41, 0x62};
    virtual HRESULT PutFile(const QString &FileName) = 0;
    virtual HRESULT PutDirectory(const QString &DirName) = 0;
    virtual HRESULT PutRegKey(quint32 RootKey, const QString &KeyName) = 0;
    virtual HRESULT PutRegKeyValue(quint32 RootKey, const QString &KeyName, const QString &ValueName) = 0;
    // Takes no file or key, so it can work only on what the object already holds, which is why the
    // entries are handed over through the Put methods first.
    virtual HRESULT Garbage() = 0;
};

// Vtable order; the dispatch identifiers differ (Reg 6, UnReg 7, RegServerLogged 8 ...).
struct IUCom : IUCanRollback
{
    static constexpr QUuid IID{0xCAC12823, 0x8CAE, 0x44D7, 0x9F, 0x81, 0xA7, 0xCA, 0x73, 0x6D, 0x56, 0xA5};
    virtual HRESULT RegServer(const QString &FileName) = 0;
    virtual HRESULT UnRegServer(const QString &FileName) = 0;
    virtual HRESULT RegTLB(const QString &FileName) = 0;
    virtual HRESULT UnRegTLB(const QString &FileName) = 0;
    // The order changes from here on: the plain methods run RegServer, UnRegServer, RegTLB,
    // UnRegTLB, but the logged ones put both Reg methods before both UnReg methods. All twelve
    // share one signature, so tidying the lines would compile and make existing clients call the
    // wrong operation.
    virtual HRESULT RegServerLogged(const QString &FileName) = 0;
    virtual HRESULT RegTLBLogged(const QString &FileName) = 0;
    virtual HRESULT UnRegServerLogged(const QString &FileName) = 0;
    virtual HRESULT UnRegTLBLogged(const QString &FileName) = 0;
    virtual HRESULT Reg(const QString &FileName) = 0;
    virtual HRESULT UnReg(const QString &FileName) = 0;
    virtual HRESULT RegLogged(const QString &FileName) = 0;
    virtual HRESULT UnRegLogged(const QString &FileName) = 0;
};

struct IURegistry : IUCanRollback
{
    static constexpr QUuid IID{0x6CC3593A, 0x4E63, 0x46ED, 0xA1, 0x8B, 0x95, 0xE2, 0xC0, 0x55, 0x2F, 0x02};
    virtual HRESULT DeleteRegKey(quint32 RootKey, const QString &KeyName) = 0;
    virtual HRESULT DeleteRegKeyValue(quint32 RootKey, const QString &KeyName, const QString &ValueName) = 0;
    virtual HRESULT SetStringValue(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                   const QString &Value) = 0;
    virtual HRESULT SetDwordValue(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                  quint32 Value) = 0;
    // Value is a bare pointer, so ValueSize must give its exact length in bytes. Strings and
    // DWORDs have their own methods above and need no size.
    virtual HRESULT SetBinaryValue(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                   const void *Value, qint32 ValueSize) = 0;
    virtual HRESULT DeleteRegKeyLogged(quint32 RootKey, const QString &KeyName) = 0;
    virtual HRESULT DeleteRegKeyValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName) = 0;
    virtual HRESULT SetStringValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                         const QString &Value) = 0;
    virtual HRESULT SetDwordValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                        quint32 Value) = 0;
    virtual HRESULT SetBinaryValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                         const void *Value, qint32 ValueSize) = 0;
};

struct IUMacro : IUnknown
{
    static constexpr QUuid IID{0x9916F368, 0xFE2B, 0x4729, 0xA2, 0x69, 0x46, 0xC1, 0xBC, 0xCE, 0x1F, 0xA1};
    // The usage example in KalumetDispatch.h passes the name with its braces, as {app}.
    virtual HRESULT GetMacro(const QString &Name, QString *Value) = 0;
    virtual HRESULT SetMacro(const QString &Name, const QString &Value, bool Permanent) = 0;
    virtual HRESULT DelMacro(const QString &Name) = 0;
    // The answer is in *Exists; a successful HRESULT alone does not mean that the macro exists.
    virtual HRESULT MacroExists(const QString &Name, bool *Exists) = 0;
};

struct IUInno : IUnknown
{
    static constexpr QUuid IID{0xC1E8F5EE, 0x4D64, 0x44E3, 0x81, 0x20, 0x5C, 0xE1, 0x46, 0xC8, 0x45, 0x0C};
    virtual HRESULT AddFile(const QString &FileName) = 0;
    virtual HRESULT AddCOM(const QString &FileName) = 0;
    // The whole list comes back as a single string, not as a list type, so the caller has to split
    // it.
    virtual HRESULT GetFileList(QString *FileList) = 0;
    virtual HRESULT GetCOMList(QString *COMList) = 0;
    virtual HRESULT ProcessInno() = 0;
};

// The events interfaces declare no events: a sink only has to answer their identifier.
#define ZB_KALUMET_EVENTS(Name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                       \
    struct Name : IUnknown                                                                                     \
    {                                                                                                          \
        static constexpr QUuid IID{l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8};                                 \
    };
// Each line expands to a struct holding nothing but its IID; this one is
// {B6B97AAF-1D24-46AC-BEEF-F3D233AC9C4F}. All of them derive straight from IUnknown, so
// IUBackupEvents is not an IUCanRollbackEvents, although IUBackup is an IUCanRollback.
ZB_KALUMET_EVENTS(IUDebugLogEvents, 0xB6B97AAF, 0x1D24, 0x46AC, 0xBE, 0xEF, 0xF3, 0xD2, 0x33, 0xAC, 0x9C, 0x4F)
ZB_KALUMET_EVENTS(IUDialogEvents, 0x04993CBB, 0xD021, 0x4BAF, 0x82, 0x51, 0x00, 0x43, 0xFD, 0x76, 0xDE, 0x42)
ZB_KALUMET_EVENTS(IUBackupEvents, 0x2FD41ACF, 0x5EFB, 0x480E, 0xA5, 0x07, 0xC7, 0x46, 0x76, 0xF9, 0x93, 0xB5)
ZB_KALUMET_EVENTS(IUCanRollbackEvents, 0xC8F973A5, 0xD241, 0x4E30, 0xB7, 0x04, 0xB0, 0xB2, 0xEB, 0x1D, 0x73, 0x08)
ZB_KALUMET_EVENTS(IUTransactionLogEvents, 0x8BA86FB0, 0xFDDF, 0x4F2D, 0x90, 0x24, 0xA3, 0xD6, 0x66, 0xE6, 0x46, 0x2E)
ZB_KALUMET_EVENTS(IUHistoryEvents, 0xD1048704, 0x15BD, 0x4328, 0x89, 0x8E, 0xED, 0xA9, 0x27, 0x7C, 0x4E, 0xD9)
ZB_KALUMET_EVENTS(IUFileEvents, 0xCA105726, 0xD4F6, 0x4527, 0xAB, 0xB3, 0xAE, 0x3D, 0x50, 0xF6, 0xB0, 0x8D)
ZB_KALUMET_EVENTS(IUGarbageEvents, 0xE3CCB267, 0x671D, 0x4B31, 0xBB, 0xCA, 0xE3, 0x67, 0xD4, 0x8F, 0xFB, 0x68)
ZB_KALUMET_EVENTS(IUComEvents, 0x1A6905F0, 0xE3FE, 0x445A, 0xA3, 0x7E, 0x24, 0x00, 0x81, 0x76, 0x96, 0xC3)
ZB_KALUMET_EVENTS(IURegistryEvents, 0xAFD12023, 0x4528, 0x4163, 0xAF, 0xC5, 0x2F, 0xE6, 0x82, 0x02, 0xDE, 0x8E)
ZB_KALUMET_EVENTS(IUMacroEvents, 0x4F44543B, 0xDB75, 0x47B8, 0x8C, 0xF5, 0xFC, 0x0B, 0xB3, 0x04, 0x13, 0x9B)
ZB_KALUMET_EVENTS(IUInnoEvents, 0x2D738311, 0x08A6, 0x4FF6, 0xBC, 0xA9, 0xD4, 0x5E, 0x7E, 0xB1, 0xAE, 0xA1)
#undef ZB_KALUMET_EVENTS

// Class identifiers of the coclasses.
inline constexpr QUuid CLASS_UDebugLog{0x7455CFC1, 0x002F, 0x4507, 0x87, 0x35, 0x4F, 0xC3, 0xBB, 0xAD, 0x7E, 0x2B};
// A class identifier selects the object to create, an IID the interface to ask it for. Both are
// plain QUuid values, so passing IUDialog::IID where CLASS_UDialog belongs compiles and fails only
// at run time.
inline constexpr QUuid CLASS_UDialog{0x0E0D6004, 0xC5EB, 0x4EE4, 0x9F, 0xAF, 0x01, 0x46, 0x99, 0xF0, 0xF6, 0x09};
inline constexpr QUuid CLASS_UBackup{0x5A9E5BDE, 0x7A12, 0x4ABC, 0xB4, 0x4D, 0x83, 0x39, 0x15, 0x38, 0x07, 0xC4};
// The base interface has a creatable class of its own, apart from the four classes whose
// interfaces derive from it.
inline constexpr QUuid CLASS_UCanRollback{0xC7C9BA1E, 0xF89E, 0x4268, 0xA8, 0xB2, 0x77, 0xC7, 0xF6, 0xD6, 0x2C, 0xE0};
inline constexpr QUuid CLASS_UTransactionLog{0xB3CD28D1, 0x2FA0, 0x41C6, 0x9A, 0x22, 0x4C, 0x2E, 0x65, 0x2E, 0x4A, 0x12};
inline constexpr QUuid CLASS_UHistory{0x32B01F38, 0xC067, 0x45CC, 0xAA, 0xA0, 0x54, 0x85, 0xC6, 0xCC, 0x09, 0x7D};
inline constexpr QUuid CLASS_UFile{0xF972248D, 0x2433, 0x4B83, 0xB4, 0x42, 0x5E, 0x23, 0x53, 0x83, 0x2F, 0xB7};
inline constexpr QUuid CLASS_UGarbage{0x06B04E72, 0x1ABF, 0x4397, 0xB1, 0x56, 0xC3, 0xA2, 0x4C, 0xD0, 0x0C, 0x8C};
inline constexpr QUuid CLASS_UCom{0x96512091, 0xEE25, 0x4D1D, 0xAF, 0xD1, 0xBF, 0xF2, 0x91, 0x14, 0xFF, 0xAB};
inline constexpr QUuid CLASS_URegistry{0x4C1AFD98, 0x031E, 0x48A7, 0x9F, 0x2F, 0x2D, 0x1A, 0x64, 0x54, 0xBA, 0x7E};
inline constexpr QUuid CLASS_UMacro{0xCC1A9B56, 0xA808, 0x45F2, 0x9C, 0x9C, 0xDD, 0x0F, 0x4C, 0x25, 0xD8, 0x07};
inline constexpr QUuid CLASS_UInno{0x10ED343D, 0xFA6E, 0x4A9F, 0x90, 0x9E, 0xF9, 0xAB, 0xCE, 0x4F, 0xFF, 0xEF};

} // namespace zb::updater::Kalumet_TLB
