// The dispatch tables of the update service's twelve interfaces: each
// member by its name and its own dispid (IUTransactionLog's Rollback is 5;
// IUCom numbers its members out of their order, Reg 6 after UnRegTLBLogged 11).
#include "updater/service/KalumetDispatch.h"

#include <cstdlib>

namespace zb::updater::Kalumet_TLB {

using zb::com::DispatchArgs;
using zb::com::DispatchTable;

// Each entry holds the member's name, its dispid, the number of its arguments and a lambda that
// reads them by index and calls the object. Put is dispid 1 with 4 arguments, read at 0 to 3, and
// its HRESULT goes straight back. A full specialization is an ordinary function, not an inline
// one, so these bodies belong in a .cpp file: in a header, each source file including it would
// define them again.
template<>
const DispatchTable<IUDebugLog> &dispatchTable<IUDebugLog>()
{
    // Built on the first call and shared by later ones; when threads arrive together, one builds
    // it and the others wait. The lambdas capture nothing: the object comes in as o with each
    // call.
    static const DispatchTable<IUDebugLog> table{
        {"Put", 1, 4, [](IUDebugLog &o, DispatchArgs &a) { return o.Put(a.in<qint32>(0), a.in<QString>(1), a.in<QString>(2), a.in<QString>(3)); }},
    };
    // The caller gets a reference, so the table has to be static: an ordinary local would be
    // destroyed at this return.
    return table;
}

// The argument count leaves out the result. ShowMsgBox takes three arguments and a result pointer,
// yet its entry says 3: the pointer is to a local, whose value leaves through retval.
// ShowCustomMsgBox says 5 for the same reason.
template<>
const DispatchTable<IUDialog> &dispatchTable<IUDialog>()
{
    static const DispatchTable<IUDialog> table{
        {"ShowMsgBox", 1, 3, [](IUDialog &o, DispatchArgs &a) {
             // Starts at 0, so a call that fails without writing it still gives retval a defined
             // value.
             qint32 result{};
             const HRESULT h = o.ShowMsgBox(a.in<QString>(0), a.in<QString>(1), a.in<qint32>(2), &result);
             // Set whatever h says, so the caller has to check the HRESULT before it takes the
             // value as an answer.
             a.retval(result);
             return h;
         }},
        {"ShowCustomMsgBox", 2, 5, [](IUDialog &o, DispatchArgs &a) {
             // The result is text here, where ShowMsgBox gives a number; left unwritten, it is an
             // empty string.
             QString result{};
             const HRESULT h = o.ShowCustomMsgBox(a.in<QString>(0), a.in<QString>(1), a.in<qint32>(2), a.in<QString>(3), a.in<QString>(4), &result);
             a.retval(result);
             return h;
         }},
    };
    return table;
}

// The same entry, dispid 1 with a qint32 and a QUuid, stands in the tables of IUBackup, IUFile,
// IUCom and IURegistry. IUTransactionLog's Rollback is a different call, with another dispid and
// other arguments.
template<>
const DispatchTable<IUCanRollback> &dispatchTable<IUCanRollback>()
{
    static const DispatchTable<IUCanRollback> table{
        {"Rollback", 1, 2, [](IUCanRollback &o, DispatchArgs &a) { return o.Rollback(a.in<qint32>(0), a.in<QUuid>(1)); }},
    };
    return table;
}

// The Backup members answer with a QUuid and the Restore members take one as argument 0, so a
// caller keeps the id between the two calls. The three Logged members read the same arguments as
// their plain counterparts and differ here only in name, dispid and the method called.
template<>
const DispatchTable<IUBackup> &dispatchTable<IUBackup>()
{
    static const DispatchTable<IUBackup> table{
        {"Rollback", 1, 2, [](IUBackup &o, DispatchArgs &a) { return o.Rollback(a.in<qint32>(0), a.in<QUuid>(1)); }},
        {"BackupString", 2, 1, [](IUBackup &o, DispatchArgs &a) {
             QUuid result{};
             const HRESULT h = o.BackupString(a.in<QString>(0), &result);
             a.retval(result);
             return h;
         }},
        {"RestoreString", 3, 1, [](IUBackup &o, DispatchArgs &a) {
             QString result{};
             // RestoreString gives its text as the result and RestoreData fills out arguments; the
             // other three Restore members answer with the HRESULT alone.
             const HRESULT h = o.RestoreString(a.in<QUuid>(0), &result);
             a.retval(result);
             return h;
         }},
        {"BackupRegKeyValue", 4, 3, [](IUBackup &o, DispatchArgs &a) {
             QUuid result{};
             const HRESULT h = o.BackupRegKeyValue(a.in<quint32>(0), a.in<QString>(1), a.in<QString>(2), &result);
             a.retval(result);
             return h;
         }},
        {"RestoreRegKeyValue", 5, 1, [](IUBackup &o, DispatchArgs &a) { return o.RestoreRegKeyValue(a.in<QUuid>(0)); }},
        {"BackupRegKey", 6, 3, [](IUBackup &o, DispatchArgs &a) {
             QUuid result{};
             // Argument 2 is a bool here but a QString in BackupRegKeyValue, though both entries
             // count 3 arguments.
             const HRESULT h = o.BackupRegKey(a.in<quint32>(0), a.in<QString>(1), a.in<bool>(2), &result);
             a.retval(result);
             return h;
         }},
        {"RestoreRegKey", 7, 1, [](IUBackup &o, DispatchArgs &a) { return o.RestoreRegKey(a.in<QUuid>(0)); }},
        {"BackupFiles", 8, 4, [](IUBackup &o, DispatchArgs &a) {
             QUuid result{};
             // The three flags have one type, so the compiler would not notice two swapped
             // indices: they must follow the order of the method's parameters.
             const HRESULT h = o.BackupFiles(a.in<QString>(0), a.in<bool>(1), a.in<bool>(2), a.in<bool>(3), &result);
             a.retval(result);
             return h;
         }},
        {"RestoreFiles", 9, 1, [](IUBackup &o, DispatchArgs &a) { return o.RestoreFiles(a.in<QUuid>(0)); }},
        {"BackupRegKeyValueLogged", 10, 3, [](IUBackup &o, DispatchArgs &a) {
             QUuid result{};
             const HRESULT h = o.BackupRegKeyValueLogged(a.in<quint32>(0), a.in<QString>(1), a.in<QString>(2), &result);
             a.retval(result);
             return h;
         }},
        {"BackupRegKeyLogged", 11, 3, [](IUBackup &o, DispatchArgs &a) {
             QUuid result{};
             const HRESULT h = o.BackupRegKeyLogged(a.in<quint32>(0), a.in<QString>(1), a.in<bool>(2), &result);
             a.retval(result);
             return h;
         }},
        {"BackupFilesLogged", 12, 4, [](IUBackup &o, DispatchArgs &a) {
             QUuid result{};
             const HRESULT h = o.BackupFilesLogged(a.in<QString>(0), a.in<bool>(1), a.in<bool>(2), a.in<bool>(3), &result);
             a.retval(result);
             return h;
         }},
        {"BackupData", 13, 2, [](IUBackup &o, DispatchArgs &a) {
             // The buffer and its size: the size may not pass the buffer.
             const QByteArray data = a.in<QByteArray>(0);
             const qint32 size = a.in<qint32>(1);
             // With a 10-byte buffer, sizes 0 to 10 pass, while -1 and 11 are turned away before
             // the object is called and with no retval set. The lambda states no return type, so
             // both of its returns must have the same type.
             if (size < 0 || size > data.size())
                 return E_INVALIDARG;
             QUuid id;
             // constData points into data, which therefore has to stay a local that outlives the
             // call.
             const HRESULT h = o.BackupData(data.constData(), size, &id);
             a.retval(id);
             return h;
         }},
        {"RestoreData", 14, 3, [](IUBackup &o, DispatchArgs &a) {
             // Both start empty, so a call that fails early leaves nothing to copy, and free
             // ignores a null pointer.
             void *buffer = nullptr;
             qint32 size = 0;
             const HRESULT h = o.RestoreData(a.in<QUuid>(0), &buffer, &size);
             // Out arguments share the numbering of the in arguments: the id is 0, the bytes 1 and
             // the size 2, hence the count of 3. The QByteArray takes its own copy of the bytes,
             // so the buffer is not needed afterwards. On failure the caller gets an empty array
             // and 0.
             a.out(1, SUCCEEDED(h) && buffer ? QByteArray(static_cast<const char *>(buffer), size) : QByteArray());
             a.out(2, SUCCEEDED(h) ? size : 0);
             // The buffer belongs to this handler once RestoreData returns, so RestoreData must
             // allocate it with malloc or its kin, not with new. It is released on failure too,
             // and only after the copy above.
             std::free(buffer);
             return h;
         }},
    };
    return table;
}

// Dispids 3 and 4 have no entry, so Rollback's number cannot be worked out from its place in the
// list.
template<>
const DispatchTable<IUTransactionLog> &dispatchTable<IUTransactionLog>()
{
    static const DispatchTable<IUTransactionLog> table{
        {"Put", 1, 3, [](IUTransactionLog &o, DispatchArgs &a) { return o.Put(a.in<QUuid>(0), a.in<qint32>(1), a.in<QUuid>(2)); }},
        {"PutCheckPoint", 2, 1, [](IUTransactionLog &o, DispatchArgs &a) { return o.PutCheckPoint(a.in<QUuid>(0)); }},
        {"Rollback", 5, 1, [](IUTransactionLog &o, DispatchArgs &a) {
             // Null until Rollback writes it.
             QUuid checkPoint;
             const HRESULT h = o.Rollback(a.in<bool>(0), &checkPoint);
             a.retval(checkPoint);
             return h;
         }},
    };
    return table;
}

// Every member takes a QUuid as argument 0. Put reads the same types as IUTransactionLog's Put,
// but PutCheckPoint takes two ids here and one there.
template<>
const DispatchTable<IUHistory> &dispatchTable<IUHistory>()
{
    static const DispatchTable<IUHistory> table{
        {"Put", 1, 3, [](IUHistory &o, DispatchArgs &a) { return o.Put(a.in<QUuid>(0), a.in<qint32>(1), a.in<QUuid>(2)); }},
        {"Get", 2, 4, [](IUHistory &o, DispatchArgs &a) {
             qint32 code = 0;
             QUuid data;
             // If Get fails without writing, these defaults read like a record with code 0 and a
             // null id, as none stays false; only the HRESULT tells the difference.
             bool none = false, checkPoint = false;
             // Get fills four values: three go out as arguments 1 to 3, and checkPoint is the
             // result, which is not counted. With the id at 0 that makes 4.
             const HRESULT h = o.Get(a.in<QUuid>(0), &code, &data, &none, &checkPoint);
             a.out(1, code);
             a.out(2, data);
             a.out(3, none);
             a.retval(checkPoint);
             return h;
         }},
        {"DeleteLastRecord", 3, 1, [](IUHistory &o, DispatchArgs &a) { return o.DeleteLastRecord(a.in<QUuid>(0)); }},
        {"PutCheckPoint", 4, 2, [](IUHistory &o, DispatchArgs &a) { return o.PutCheckPoint(a.in<QUuid>(0), a.in<QUuid>(1)); }},
        {"ClearAll", 5, 1, [](IUHistory &o, DispatchArgs &a) { return o.ClearAll(a.in<QUuid>(0)); }},
    };
    return table;
}

// The Logged members read the same arguments as their plain counterparts. The last argument of
// CopyFile is a qint32, not a set of bools as in DeleteFiles.
template<>
const DispatchTable<IUFile> &dispatchTable<IUFile>()
{
    static const DispatchTable<IUFile> table{
        {"Rollback", 1, 2, [](IUFile &o, DispatchArgs &a) { return o.Rollback(a.in<qint32>(0), a.in<QUuid>(1)); }},
        {"DeleteFiles", 2, 4, [](IUFile &o, DispatchArgs &a) { return o.DeleteFiles(a.in<QString>(0), a.in<bool>(1), a.in<bool>(2), a.in<bool>(3)); }},
        {"CopyFile", 3, 3, [](IUFile &o, DispatchArgs &a) { return o.CopyFile(a.in<QString>(0), a.in<QString>(1), a.in<qint32>(2)); }},
        {"DeleteFilesLogged", 4, 4, [](IUFile &o, DispatchArgs &a) { return o.DeleteFilesLogged(a.in<QString>(0), a.in<bool>(1), a.in<bool>(2), a.in<bool>(3)); }},
        {"CopyFileLogged", 5, 3, [](IUFile &o, DispatchArgs &a) { return o.CopyFileLogged(a.in<QString>(0), a.in<QString>(1), a.in<qint32>(2)); }},
    };
    return table;
}

// Garbage takes no arguments and ignores a, which stays so that its lambda has the same signature
// as the others.
template<>
const DispatchTable<IUGarbage> &dispatchTable<IUGarbage>()
{
    static const DispatchTable<IUGarbage> table{
        {"PutFile", 1, 1, [](IUGarbage &o, DispatchArgs &a) { return o.PutFile(a.in<QString>(0)); }},
        {"PutDirectory", 2, 1, [](IUGarbage &o, DispatchArgs &a) { return o.PutDirectory(a.in<QString>(0)); }},
        {"PutRegKey", 3, 2, [](IUGarbage &o, DispatchArgs &a) { return o.PutRegKey(a.in<quint32>(0), a.in<QString>(1)); }},
        {"PutRegKeyValue", 4, 3, [](IUGarbage &o, DispatchArgs &a) { return o.PutRegKeyValue(a.in<quint32>(0), a.in<QString>(1), a.in<QString>(2)); }},
        {"Garbage", 5, 0, [](IUGarbage &o, DispatchArgs &a) { return o.Garbage(); }},
    };
    return table;
}

// The dispids 1 to 13 are each used once, but neither place nor name gives them: Reg stands tenth
// and is 6, and from plain to Logged the step is 6 for RegServer (2 to 8), 7 for UnRegServer (3 to
// 10) and 5 for RegTLB (4 to 9). A new member needs a number not yet in the list.
template<>
const DispatchTable<IUCom> &dispatchTable<IUCom>()
{
    static const DispatchTable<IUCom> table{
        {"Rollback", 1, 2, [](IUCom &o, DispatchArgs &a) { return o.Rollback(a.in<qint32>(0), a.in<QUuid>(1)); }},
        {"RegServer", 2, 1, [](IUCom &o, DispatchArgs &a) { return o.RegServer(a.in<QString>(0)); }},
        {"UnRegServer", 3, 1, [](IUCom &o, DispatchArgs &a) { return o.UnRegServer(a.in<QString>(0)); }},
        {"RegTLB", 4, 1, [](IUCom &o, DispatchArgs &a) { return o.RegTLB(a.in<QString>(0)); }},
        {"UnRegTLB", 5, 1, [](IUCom &o, DispatchArgs &a) { return o.UnRegTLB(a.in<QString>(0)); }},
        {"RegServerLogged", 8, 1, [](IUCom &o, DispatchArgs &a) { return o.RegServerLogged(a.in<QString>(0)); }},
        {"RegTLBLogged", 9, 1, [](IUCom &o, DispatchArgs &a) { return o.RegTLBLogged(a.in<QString>(0)); }},
        {"UnRegServerLogged", 10, 1, [](IUCom &o, DispatchArgs &a) { return o.UnRegServerLogged(a.in<QString>(0)); }},
        {"UnRegTLBLogged", 11, 1, [](IUCom &o, DispatchArgs &a) { return o.UnRegTLBLogged(a.in<QString>(0)); }},
        {"Reg", 6, 1, [](IUCom &o, DispatchArgs &a) { return o.Reg(a.in<QString>(0)); }},
        {"UnReg", 7, 1, [](IUCom &o, DispatchArgs &a) { return o.UnReg(a.in<QString>(0)); }},
        {"RegLogged", 12, 1, [](IUCom &o, DispatchArgs &a) { return o.RegLogged(a.in<QString>(0)); }},
        {"UnRegLogged", 13, 1, [](IUCom &o, DispatchArgs &a) { return o.UnRegLogged(a.in<QString>(0)); }},
    };
    return table;
}

// Here the Logged dispid is the plain one plus 5, from DeleteRegKey (2 and 7) to SetBinaryValue (6
// and 11). Apart from Rollback, the members start with a quint32 and a QString.
template<>
const DispatchTable<IURegistry> &dispatchTable<IURegistry>()
{
    static const DispatchTable<IURegistry> table{
        {"Rollback", 1, 2, [](IURegistry &o, DispatchArgs &a) { return o.Rollback(a.in<qint32>(0), a.in<QUuid>(1)); }},
        {"DeleteRegKey", 2, 2, [](IURegistry &o, DispatchArgs &a) { return o.DeleteRegKey(a.in<quint32>(0), a.in<QString>(1)); }},
        {"DeleteRegKeyValue", 3, 3, [](IURegistry &o, DispatchArgs &a) { return o.DeleteRegKeyValue(a.in<quint32>(0), a.in<QString>(1), a.in<QString>(2)); }},
        {"SetStringValue", 4, 4, [](IURegistry &o, DispatchArgs &a) { return o.SetStringValue(a.in<quint32>(0), a.in<QString>(1), a.in<QString>(2), a.in<QString>(3)); }},
        {"SetDwordValue", 5, 4, [](IURegistry &o, DispatchArgs &a) { return o.SetDwordValue(a.in<quint32>(0), a.in<QString>(1), a.in<QString>(2), a.in<quint32>(3)); }},
        {"SetBinaryValue", 6, 5, [](IURegistry &o, DispatchArgs &a) {
             const QByteArray value = a.in<QByteArray>(3);
             const qint32 size = a.in<qint32>(4);
             // The size may be smaller than the value: of 8 bytes, 5 passes, and 9 gives
             // E_INVALIDARG. Without this check the object would be told of bytes past the end of
             // the array.
             if (size < 0 || size > value.size())
                 return E_INVALIDARG;
             return o.SetBinaryValue(a.in<quint32>(0), a.in<QString>(1), a.in<QString>(2), value.constData(), size);
         }},
        {"DeleteRegKeyLogged", 7, 2, [](IURegistry &o, DispatchArgs &a) { return o.DeleteRegKeyLogged(a.in<quint32>(0), a.in<QString>(1)); }},
        {"DeleteRegKeyValueLogged", 8, 3, [](IURegistry &o, DispatchArgs &a) { return o.DeleteRegKeyValueLogged(a.in<quint32>(0), a.in<QString>(1), a.in<QString>(2)); }},
        {"SetStringValueLogged", 9, 4, [](IURegistry &o, DispatchArgs &a) { return o.SetStringValueLogged(a.in<quint32>(0), a.in<QString>(1), a.in<QString>(2), a.in<QString>(3)); }},
        {"SetDwordValueLogged", 10, 4, [](IURegistry &o, DispatchArgs &a) { return o.SetDwordValueLogged(a.in<quint32>(0), a.in<QString>(1), a.in<QString>(2), a.in<quint32>(3)); }},
        {"SetBinaryValueLogged", 11, 5, [](IURegistry &o, DispatchArgs &a) {
             const QByteArray value = a.in<QByteArray>(3);
             const qint32 size = a.in<qint32>(4);
             // The same bound as in SetBinaryValue, written out again because neither handler goes
             // through the other; a change to one belongs in both.
             if (size < 0 || size > value.size())
                 return E_INVALIDARG;
             return o.SetBinaryValueLogged(a.in<quint32>(0), a.in<QString>(1), a.in<QString>(2), value.constData(), size);
         }},
    };
    return table;
}

template<>
const DispatchTable<IUMacro> &dispatchTable<IUMacro>()
{
    static const DispatchTable<IUMacro> table{
        {"GetMacro", 1, 1, [](IUMacro &o, DispatchArgs &a) {
             // An empty result can come from a success or from a failure that wrote nothing; the
             // HRESULT tells which.
             QString result{};
             const HRESULT h = o.GetMacro(a.in<QString>(0), &result);
             a.retval(result);
             return h;
         }},
        {"SetMacro", 2, 3, [](IUMacro &o, DispatchArgs &a) { return o.SetMacro(a.in<QString>(0), a.in<QString>(1), a.in<bool>(2)); }},
        {"DelMacro", 3, 1, [](IUMacro &o, DispatchArgs &a) { return o.DelMacro(a.in<QString>(0)); }},
        {"MacroExists", 4, 1, [](IUMacro &o, DispatchArgs &a) {
             // Stays false when the call fails without writing it, so false means no only together
             // with a success code.
             bool result{};
             const HRESULT h = o.MacroExists(a.in<QString>(0), &result);
             a.retval(result);
             return h;
         }},
    };
    return table;
}

// The two Get members have a count of 0 although their methods take a pointer, because the result
// is not an argument.
template<>
const DispatchTable<IUInno> &dispatchTable<IUInno>()
{
    static const DispatchTable<IUInno> table{
        {"AddFile", 1, 1, [](IUInno &o, DispatchArgs &a) { return o.AddFile(a.in<QString>(0)); }},
        {"AddCOM", 2, 1, [](IUInno &o, DispatchArgs &a) { return o.AddCOM(a.in<QString>(0)); }},
        {"GetFileList", 3, 0, [](IUInno &o, DispatchArgs &a) {
             // The whole list travels as one QString, so taking it apart is left to the caller.
             QString result{};
             const HRESULT h = o.GetFileList(&result);
             a.retval(result);
             return h;
         }},
        {"GetCOMList", 4, 0, [](IUInno &o, DispatchArgs &a) {
             QString result{};
             const HRESULT h = o.GetCOMList(&result);
             a.retval(result);
             return h;
         }},
        {"ProcessInno", 5, 0, [](IUInno &o, DispatchArgs &a) { return o.ProcessInno(); }},
    };
    return table;
}

} // namespace zb::updater::Kalumet_TLB
