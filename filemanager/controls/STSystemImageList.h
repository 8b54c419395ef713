#pragma once
// The system image list: one process-wide table of icons for folders, files
// by type and special folders, each with a stable index, that the shell and
// network nodes store as their image indexes. Icons come from the desktop's
// icon theme through the MIME type of a name (QMimeDatabase) and
// QFileIconProvider; indexes are handed out on first request (thread-safe),
// pictures are drawn on the interface thread when a view asks for them.

#include <QtCore/QIODevice>
#include <QtCore/QString>
#include <QtGui/QPixmap>

enum TImageSize { isLarge, isSmall };

enum TSTShellItem {
    siDesktop, siInternet, siPrograms, siControlPanel, siPrinters, siPersonalDocs, siFavorites, siStartup,
    siRecentDocs, siSendTo, siRecycleBin, siStartMenu, siDrives, siNetworkNeighborhood, siFonts, siTemplates,
    siInternetCache, siCookies, siHistory
};

enum TSystemFileAttribute {
    sfaReadOnly, sfaHidden, sfaSystem, sfaDirectory, sfaArchive, sfaNormal, sfaTemporary, sfaCompressed, sfaOffline
};
using TSystemFileAttributes = quint32;  // bit n = TSystemFileAttribute n
inline constexpr TSystemFileAttributes sfa(TSystemFileAttribute a) { return 1u << a; }

// File attribute flags, the plain combination of the members' flags.
quint32 SFA2API(TSystemFileAttributes Attrs);
inline constexpr quint32 FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr quint32 FILE_ATTRIBUTE_NORMAL = 0x80;

// The folder a special folder stands for on this desktop (XDG user folders,
// the freedesktop trash); empty when it has none.
QString SpecialFolderPath(TSTShellItem Item);

// The icon index of a name: the entry itself when it exists (unless
// UseAttributes), else what Attributes say (a folder with
// FILE_ATTRIBUTE_DIRECTORY, else a file of the name's type).
int GetIconIndex(const QString &FileName, bool Selected, bool Open, quint32 Attributes, bool UseAttributes);
int GetIconIndex(TSTShellItem Item, bool Selected, bool Open);
// The same with the type name (at most 80 characters).
int GetFileInfo(const QString &FileName, bool Selected, bool Open, quint32 Attributes, bool UseAttributes,
                QString &TypeName);
int GetFileInfo(TSTShellItem Item, bool Selected, bool Open, QString &TypeName);

class TdfsSystemImageList
{
public:
    TdfsSystemImageList() = default;

    QString Version() const { return QStringLiteral("TdfsSystemImageList v1.16"); }
    void SetVersion(const QString &) {}
    TImageSize ImageSize() const { return m_size; }
    void SetImageSize(TImageSize v) { m_size = v; }
    bool ShareImages() const { return m_share; }
    void SetShareImages(bool v) { m_share = v; }
    int Width() const { return m_size == isLarge ? 32 : 16; }
    int Height() const { return Width(); }
    int Count() const;
    // The picture of an index (interface thread).
    QPixmap Pixmap(int Index) const;

    int GetImageIndex(const QString &FileName, bool Selected, bool Open, TSystemFileAttributes Attrs) const;
    int GetImageIndex(TSTShellItem Item, bool Selected, bool Open) const;
    int GetFileInformation(const QString &FileName, bool Selected, bool Open, TSystemFileAttributes Attrs,
                           QString &TypeName) const;
    // All images as one bitmap file, in rows as wide as the list allows.
    void SaveToStream(QIODevice &Stream) const;

private:
    TImageSize m_size = isLarge;
    bool m_share = true;
};
