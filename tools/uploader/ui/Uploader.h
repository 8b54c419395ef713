#pragma once
// Uploader: the plug-in object through which the host runs the uploader (the
// suite's plug-in object template with the uploader's description, help
// range, glyph and window TTUploader), and the module export GetConfig, the
// standalone settings dialog of a site's uploader profile:
//
//   extern "C" int32_t GetConfig(int32_t Reserved, TUploaderSiteRec *Site,
//                                const char16_t *SiteID, const char16_t *Second,
//                                const char16_t *SiteAddress, bool ShowAlways);
//
// Texts are zero-terminated UTF-16 (null reads as empty); Site is the
// caller's record (same Qt as the module). The result is 1 after "&Save", 2
// after "&Cancel", 0 when the dialog was not shown (Site then holds the saved
// profile), -1 when the profile could not be read (the reason was shown in a
// message box; Site's texts are empty). Main thread of a QApplication.

#include <QtCore/QUuid>

#include <cstdint>

struct TUploaderSiteRec;

inline constexpr QUuid CLASS_TUploaderPlugin{0xF70B4A1E, 0x8518, 0x4D8D, 0xB8, 0x7B, 0x7A, 0x75, 0xA5, 0x96, 0xBA, 0xB7};

using TGetConfig = std::int32_t (*)(std::int32_t Reserved, TUploaderSiteRec *Site, const char16_t *SiteID,
                                    const char16_t *Second, const char16_t *SiteAddress, bool ShowAlways);
