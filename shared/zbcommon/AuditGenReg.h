#pragma once
// TAuditGenReg: the general audit options of one profile of the audit
// configurator (module Pelagor), as the site audit receives them. QtCore
// only, so that the audit's engine (which links no widgets) includes it.
//
// Flags are 16-bit booleans (0 false, any other value true; writers store
// -1). SlowPageTime is a date-time in days (6 seconds = 6 / 86400). The three
// list fields hold comma text (zb::platform::commaText): an entry holding a
// blank, a control character, a double quote or a comma is quoted with inner
// quotes doubled; entries whose trimmed text is empty never appear.

#include "shared/zbcommon/tavrin_TLB.h" // WordBool16

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>

// The record's identifier in the configurator's type library.
inline constexpr QUuid RECORD_TAuditGenReg = QUuid{0x7AD86521, 0x3EEB, 0x11D5, 0xAF, 0x0A, 0x00, 0x00, 0x21, 0x28, 0x4A, 0xFD}; // {7AD86521-3EEB-11D5-AF0A-000021284AFD}

struct TAuditGenReg
{
    std::int8_t DeepPage = 0;        // links from the initial page beyond which a page is deep
    std::int8_t SmallPage = 0;       // KB below which a page is small
    std::int8_t NewPage = 0;         // weeks within which a page is new
    std::int8_t OldPage = 0;         // months beyond which a page is old
    std::int32_t SlowPageSize = 0;   // KB above which a page is slow
    std::int8_t SlowPageSpeed = 0;   // index of the connection speed (0 "19.2K" .. 12 "52M (VDSL)")
    double SlowPageTime = 0;         // download time of SlowPageSize at that speed, days
    WordBool16 ScanCheckExt = 0;     // check external links
    WordBool16 ScanAnch = 0;         // check anchors
    std::int8_t RBScan = 0;          // 0 entire site, 1 not deeper than ScanDeep, 2 not more than ScanLinks
    std::int32_t ScanDeep = 0;
    std::int32_t ScanLinks = 0;
    WordBool16 ScanObeyCase = 0;     // URLs are case-sensitive
    std::int32_t MaxLenTitle = 0;
    std::int32_t MaxLenDesc = 0;
    std::int32_t MaxLenKW = 0;
    WordBool16 LenTitleInChar = 0;   // MaxLenTitle counts characters (else words)
    WordBool16 LenDescInChar = 0;
    WordBool16 LenKWInChar = 0;
    QString Profile_Name;            // set when the record is read
    QString Profile_Description;     // set when the record is read
    WordBool16 StopNeed = 0;         // stop loading a non-HTML file beyond StopSize
    std::int32_t StopSize = 0;       // KB
    WordBool16 frmPrompt = 0;        // the form flags: ticked and enabled
    WordBool16 frmSave = 0;
    WordBool16 frmClear = 0;
    WordBool16 frmUseExist = 0;
    WordBool16 ch_frmPrompt = 0;     // the bare ticks of the same boxes
    WordBool16 ch_frmSave = 0;
    WordBool16 ch_frmClear = 0;
    WordBool16 ch_frmUseExist = 0;
    WordBool16 repShowAfterScan = 0; // ticked and enabled
    WordBool16 repIncludeHelp = 0;
    WordBool16 repBuildAfterScan = 0;
    WordBool16 ch_repShowAfterScan = 0;
    WordBool16 ScriptAdvanced = 0;   // regular expressions instead of simple masks
    QString ScriptSearchSimple;      // comma text
    QString ScriptSearchAdv;         // comma text
    WordBool16 ShowDomains = 0;
    WordBool16 frmRealInput = 0;     // only FORM tags with input fields are forms
    QString WebPagesExt;             // comma text
    WordBool16 ScanCheckAlt = 0;
    WordBool16 ScanCheckSizes = 0;
    WordBool16 ScanCheckKW = 0;

    friend bool operator==(const TAuditGenReg &, const TAuditGenReg &) = default;
};

inline const QString AuditDefaultScriptSearchSimple =
    QStringLiteral(".htm,.html,.css,.gif,.jpeg,.jpg,.asp,.jsp,.php,.swf,.cgi,.dll?,.exe?");
inline const QString AuditDefaultScriptSearchAdv = QStringLiteral(
    "(?g)[^'\"]*(\\.html?|\\.css|\\.gif|\\.jpe?g|\\.asp|\\.jsp|\\.php|\\.swf|\\.cgi|\\.dll\\?|\\.exe\\?)[^'\"]*");
inline const QString AuditDefaultWebPagesExt =
    QStringLiteral(".html,.htm,.shtml,.shtm,.phtml,.phtm,.asp,.jsp,.php,.cfm,.swf");

// What a profile that was never written reads as (Profile_Name and
// Profile_Description stay empty).
inline TAuditGenReg AuditGenRegDefaults()
{
    TAuditGenReg r;
    r.DeepPage = 4;
    r.SmallPage = 3;
    r.NewPage = 2;
    r.OldPage = 12;
    r.SlowPageSize = 50;
    r.SlowPageSpeed = 3;
    r.SlowPageTime = 6.0 / 86400.0;
    r.ScanCheckExt = WordBool16True;
    r.ScanAnch = WordBool16True;
    r.RBScan = 0;
    r.ScanDeep = 10;
    r.ScanLinks = 100;
    r.ScanObeyCase = WordBool16True;
    r.MaxLenTitle = 11;
    r.MaxLenDesc = 20;
    r.MaxLenKW = 50;
    r.StopNeed = WordBool16True;
    r.StopSize = 1;
    r.frmSave = WordBool16True;
    r.frmUseExist = WordBool16True;
    r.ch_frmSave = WordBool16True;
    r.ch_frmUseExist = WordBool16True;
    r.repIncludeHelp = WordBool16True;
    r.repBuildAfterScan = WordBool16True;
    r.ScriptSearchSimple = AuditDefaultScriptSearchSimple;
    r.ScriptSearchAdv = AuditDefaultScriptSearchAdv;
    r.WebPagesExt = AuditDefaultWebPagesExt;
    r.ScanCheckSizes = WordBool16True;
    r.ScanCheckKW = WordBool16True;
    return r;
}
