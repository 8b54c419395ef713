#pragma once
// Text, line-range, file and registry helpers of the report tools, with their
// shared texts. Comparisons are with case unless a routine says otherwise.

#include "platform/kernel/Kernel.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// Placeholders of advice texts (SetParValues).
inline const QString PV_MAX = QStringLiteral("%%MAX%%");
inline const QString PV_MIN = QStringLiteral("%%MIN%%");
inline const QString PV_AVER = QStringLiteral("%%AVER%%");
inline const QString PV_REAL = QStringLiteral("%%REAL%%");
// Names of the colour settings of the ranking charts and figures.
inline const QString NORM_LINE_COLOR = QStringLiteral("TIT_NORM_LINE_COLOR");
inline const QString LOWER_LINE_COLOR = QStringLiteral("TIT_LOWER_LINE_COLOR");
inline const QString UPPER_LINE_COLOR = QStringLiteral("TIT_UPPER_LINE_COLOR");
inline const QString FIG_COL_NORMAL = QStringLiteral("TIT_FIG_COL_NORMAL");
inline const QString FIG_COL_LOWER = QStringLiteral("TIT_FIG_COL_LOWER");
inline const QString FIG_COL_UPPER = QStringLiteral("TIT_FIG_COL_UPPER");
// The link expression of GetPagesList: STR_BEGIN_LINK_RE + host + STR_END_LINK_RE
// (case-insensitive). Group 3 is the path of an absolute link to the host,
// group 7 the path of a relative link.
inline const QString STR_BEGIN_LINK_RE = QStringLiteral(R"((?i)(href|src)="(ftp|http)://)");
inline const QString STR_END_LINK_RE =
    QStringLiteral(R"(((/[ _a-z0-9\-\\.]*)*)|((href|src)="?([ _a-z0-9\-\\./]*)))");
inline const QString STR_HTTP = QStringLiteral("http://");
// The entry for all profiles in the tools' archive filters.
inline const QString STR_ALL_PROF = QStringLiteral("<all>");
// Archive list columns.
inline const QString STR_REPTITLE = QStringLiteral("Report Title.");
inline const QString STR_DATEOFCREATE = QStringLiteral("Date of Create.");
inline const QString STR_REPFILENAME = QStringLiteral("Report file name.");
// Stream of the position history.
inline const QString STR_DEFAULT_STORE = QStringLiteral("InfoStorage");
// Suffix of the report documents' lock.
inline const QString STR_DOC_MUTEX_ID = QStringLiteral("MAX_MUTEX_ID_32502809");
// Parts of the profile-change question (SaveProfileQuery).
inline const QString MSG_PROF = QStringLiteral("Profile '");
inline const QString MSG_PROF_CHANGE = QStringLiteral(" was changed. ");
inline const QString MSG_PROF_CHSAVE = QStringLiteral(" Do you want to save changes ?");

using ArrBuf = std::vector<std::int32_t>;

// Every occurrence of Old, left to right and without overlap, replaced by
// New; inserted text is not searched again. An empty Old or Text gives Text.
QString MaxStringReplace(const QString &Text, const QString &Old, const QString &New);
QString SetVar(const QString &Name, const QString &Value, const QString &Text);
// For each Name=Value line in order, its name is replaced in Text by the value
// of the first line of that name (names compared without case). List may be null.
void SetVariables(QString &Text, const QStringList *List);
// Replaces "%%MAX%%", "%%MIN%%", "%%AVER%%" and "%%REAL%%", in this order.
QString SetParValues(const QString &Min, const QString &Max, const QString &Aver,
                     const QString &Real, const QString &Text);
// HTML break hints: "," -> ",<wbr>", then "." -> ".<wbr>".
QString TextFormater(const QString &Text);
// "\" -> "\<wbr>", then "/" -> "/<wbr>", then "." -> ".<wbr>".
QString LongUrlFormater(const QString &Text);
// Drops double quotes, ",," -> ",", drops one trailing comma, trims.
QString PrepareCommaText(const QString &Text);
// URL without its first seven characters when it contains "http://" anywhere.
QString DelHttpInUrl(const QString &URL);
// Spec is a name, a start expression and an end expression joined by the
// three characters "," (quote, comma, quote); answers the name. Text loses
// what stands before the first match of the start expression, then the first
// match of the end expression and all after it. A Spec without the
// separator comes back whole and leaves Text alone; with one separator there
// is no end expression. A bad expression raises zb::platform::ERegExpr.
QString ParsRe(const QString &Spec, QString &Text);
// The paths of the links in Text that point to Host (absolute links, Host
// taken literally) or are relative, as comma text: each once, never empty,
// "." or "../", with the first "../" of a path removed. A relative "path"
// that is the scheme of an absolute link ("http", "https", "mailto", ...) is
// not a path.
QString GetPagesList(const QString &Text, const QString &Host);
// True only when Text reads as the integer 1.
bool BoolRes(const QString &Text);
// The whole file as UTF-8 text; empty for an empty name or a missing file.
QString Load_fileToStr(const QString &FileName);

// Sorts A ascending in place and answers a copy.
ArrBuf IntArSort(ArrBuf &A);
// True when a line strictly between From and To (To limited to the line
// count) is not empty.
bool IsText(const QStringList &List, int From, int To);
// Deletes lines From..To inclusive, To limited to the last line.
void DeleteText(QStringList &List, int From, int To);
// Inserts Source's lines at At, At + 1, ...
void InsertText(QStringList &List, const QStringList &Source, int At);
// False when a list is null or From is not below To; else appends lines
// From..To inclusive of List to Buffer. A To past the end raises
// std::out_of_range.
bool CopyToTextBuf(const QStringList *List, QStringList *Buffer, int From, int To);
// Inserts Buffer's lines at At, At + 1, ...; true when a line was inserted.
bool InsertFromTextBuf(QStringList *List, const QStringList *Buffer, int At);
// Adds the names of the plain directories matching Mask (a path whose last
// element may hold "*" and "?"): not hidden (a leading "."), not symbolic
// links, never "." or "..".
void GetFoldersList(const QString &Mask, QStringList &List);

// The value's data size in bytes (as the registry reports it), -1 when the
// value does not exist; Missing becomes true at -1 and stays true once set.
int DataExists(const zb::platform::RegKey &Registry, const QString &ValueName, bool &Missing);
// Deletes Key under HKEY_CURRENT_USER with every sub-key; false when it does
// not exist or cannot be deleted.
bool DeleteRegKey(const QString &Key);

// Asks (Yes, No) MSG_PROF + Name + MSG_PROF_CHANGE + two line breaks +
// MSG_PROF_CHSAVE; true for Yes. The window handle is not used.
bool SaveProfileQuery(zb::platform::HWND Handle, const QString &Name);
// Stops and restarts the repainting of the window (the application's main
// window for 0). EndScreenUpdate repaints it with its children; Erase also
// invalidates it.
void BeginScreenUpdate(zb::platform::HWND Handle);
void EndScreenUpdate(zb::platform::HWND Handle, bool Erase);

// The text of decimal A followed by decimal B; Event becomes a new
// auto-reset, unsignalled event of that name.
QString BeginJobSignal(std::uint32_t A, std::int32_t B, std::unique_ptr<zb::platform::Event> &Event);
