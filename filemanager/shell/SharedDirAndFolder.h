#pragma once
// Item ID lists, folder path helpers and the shell enumerations the nodes
// and the uploader share.
//
// An item ID list is a run of items, each starting with its 16-bit byte
// count (the count included), ended by a 16-bit zero; lists made here come
// from CreatePIDL (zero-filled malloc) and go with DisposePIDL. A count below
// 2 ends a list as the zero does, so that a damaged list is never walked past
// its end.
//
// Paths are the local file system's: "/" separates, "//server/share" names
// a network place.
//
// No counterpart here (the shell namespace is replaced by path-based nodes,
// see the local file nodes): DesktopShellFolder, GetPidlFromRootFolder,
// GetPidlFromPath, GetPathFromPidl, StrRetToString, GetDisplayName,
// GetShellItemName, GetSHSpecialFolderInfo, GetHasSubItems, GetHasSubFolders,
// GetIsFolder, GetProperties, GetCaps, GetChildItem and MakeAbsoluteIDL
// (the shell's allocator and folder objects). The enumerations are kept for
// the code that names them.

#include <QtCore/QString>

#include <vector>

using PItemIDList = unsigned char *;

enum TShellFolderCapability { fcCanCopy, fcCanDelete, fcCanLink, fcCanMove, fcCanRename, fcDropTarget, fcHasPropSheet };
enum TShellFolderProperty { fpCut, fpIsLink, fpReadOnly, fpShared, fpFileSystem, fpFileSystemAncestor, fpRemovable, fpValidate };
enum TShellObjectType { otFolders, otNonFolders, otHidden };
using TShellObjectTypes = unsigned;  // bits 1 << TShellObjectType

enum TRootFolder {
    rfDesktop, rfInternet, frPrograms, rfControls, rfPrinters, rfPersonal, rfFavorites, rfStartup, rfRecent,
    rfSendTo, rfBitBucket, rfStartMenu, rfDesktopDir, rfDrives, rfNetwork, rfNethood, rfFonts, rfTemplates,
    rfCommonStartMenu, rfCommonPrograms, rfCommonStartup, rfCommonDesktopDir, rfAppData, rfPrinthood,
    rfAllStartup, rfCommonAllStartup, rfCommonFavorites, rfInternetCache, rfCookies, rfHistory, rfAdminTools,
    rfCommonAdminTools, rfCommonAppData, rfCommonDocuments, rfCommonTemplates, rfLocalAppData, rfMyPictures,
    rfProfile, rfProgramFiles, rfCommonProgramFiles, rfSystem, rfWindows
};

// The enumeration flags of a set: folders 0x20, non-folders 0x40, hidden 0x80.
unsigned ObjectFlags(TShellObjectTypes Types);

// ---- item ID lists ---------------------------------------------------------
// Size zero bytes; nil for a negative size or when no memory is had.
PItemIDList CreatePIDL(int Size);
// The item after the first one.
PItemIDList NextPIDL(PItemIDList List);
// Cuts the last item off in place; nil is ignored.
void StripLastID(PItemIDList List);
int GetItemCount(PItemIDList List);
// Bytes including the 2-byte terminator; 0 for nil.
int GetPIDLSize(PItemIDList List);
PItemIDList CopyPIDL(PItemIDList List);
// L1 (may be nil) without its terminator, then L2.
PItemIDList ConcatPIDLs(PItemIDList L1, PItemIDList L2);
// Frees List and clears it in every case.
void DisposePIDL(PItemIDList &List);
// A one-item list: a copy of List's last item.
PItemIDList RelativeFromAbsolute(PItemIDList List);
// New copies of every proper prefix of List, shortest (the empty list) first.
std::vector<PItemIDList> CreatePIDLList(PItemIDList List);
void DestroyPIDLList(std::vector<PItemIDList> &ListObject);

// ---- folder paths ----------------------------------------------------------
// "//server/share/dir" gives "//server/"; "C:..." gives "C:"; else "".
QString ExtractRootFromDir(const QString &Dir);
// Dir without a trailing "/" (a lone "/" stays).
QString RemoveEndSlashFromDir(const QString &Dir);
// Dir with a trailing "/" (an empty or one-character Dir stays).
QString AddEndSlashToDir(const QString &Dir);
