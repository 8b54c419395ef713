#pragma once
// The bounds that every scan keeps whatever a site or its server sends, so
// that no page, link or listing can make a scan run for ever or take the
// machine's memory. Each is a site option (a registry value of the site's
// options profile, read with the others; there is no dialog field) and is
// used as read; a value of 0 or less falls back to the default.
//
//   MaxPageSize      KB of a page that are read and parsed; a longer page is
//                    read that far (its size shows "+").
//   MaxUrlLength     characters of an address; a link to a longer one is
//                    recorded nowhere, and the message log says so once.
//   MaxUrls          addresses in one scan, and orphaned files in one
//                    search; beyond it a page's further links are not taken,
//                    as with the "not more than" scan option.
//   MaxOrphanFolders folders the orphaned-file search enters.
//   MaxListingSize   KB of one FTP folder listing; the rest is not read
//                    (the suite's one bound, zb::ftp::kDefaultMaxListingKb).
//   FailedLookupSeconds  seconds a host name whose lookup failed is answered
//                    as failed again without a new lookup, so that the links
//                    to a host that does not resolve cost one lookup; 0 (the
//                    default): for the rest of the scan (a new scan or rescan
//                    looks such names up again).

#include "filemanager/ftp/FtpListingLimit.h"

#include <QtCore/QtGlobal>

namespace zb::audit {

struct ScanLimits
{
    qint32 MaxPageSize = 8192;
    qint32 MaxUrlLength = 2048;
    qint32 MaxUrls = 100000;
    qint32 MaxOrphanFolders = 10000;
    qint32 MaxListingSize = zb::ftp::kDefaultMaxListingKb;
    qint32 FailedLookupSeconds = 0;

    qint64 pageBytes() const { return qint64(MaxPageSize) * 1024; }
    qint64 listingBytes() const { return qint64(MaxListingSize) * 1024; }
};

} // namespace zb::audit
