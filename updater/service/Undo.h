#pragma once
// TUninstallLog: an uninstall log in the installer's format, read and written
// by our own code. Our installer step writes the installation's own log
// "<core>/Uninstall/unins000.dat"; the update service writes the files and
// modules that updates add into "zb_unins000.dat" beside it.
//
// File: a 448-byte header (identification "Inno Setup Uninstall Log (b)" in
// 64 bytes, application id and name in 128 bytes each, needed version,
// record count, end offset, flags, 108 reserved bytes, CRC-32 of bytes 0-443
// or 0x11111111 for "not tested"), then the records as one byte stream cut
// into blocks of at most 4096 bytes, each behind {size, ~size, CRC-32}.
// A record is {type u16, extra data u32, size u32} and its data; the records
// written here hold strings, each behind a length prefix (one byte up to 252;
// 253 + u16; 254 + u32), ended by the byte 255. Little-endian; texts UTF-8.
//
// Reading checks every length, size and CRC against what the file holds and
// raises EUpdateError for a corrupt file; a version above 4 is refused.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::updater {

class TUninstallLog
{
public:
    struct Record
    {
        quint16 type = 0;
        quint32 extra = 0;
        QByteArray data;
    };

    static constexpr quint16 utDeleteFile = 130;
    static constexpr quint32 ExtraFile = 0, ExtraComServer = 16, ExtraTypeLib = 64;
    static constexpr int HeaderSize = 448;
    static constexpr int MaxBlock = 4096;

    QString AppId;
    QString AppName;
    quint8 Flags = 0;
    qint32 NeedsVersion = 0;
    QList<Record> Records;

    // Raises EUpdateError for a missing, corrupt or too new file.
    void Read(const QString &fileName);
    // New: the file is written from scratch. Append: the records go after the
    // existing file's records and its header is kept (its id and name too,
    // unless replaceNames).
    void Write(const QString &fileName, bool append = false, bool replaceNames = false) const;

    void Add(quint16 type, const QStringList &strings, quint32 extra);
    // The record's strings (at most 11); raises for data that does not hold them.
    static QStringList Strings(const Record &record);
    static QByteArray EncodeStrings(const QStringList &strings);
};

} // namespace zb::updater
