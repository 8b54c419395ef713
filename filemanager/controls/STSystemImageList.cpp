/*
 * Maps file names and special folders to small integer icon indexes and turns those indexes back
 * into pictures. Lookups end in GetFileInfo(), which picks an icon key and has the shared table
 * give it a number. Pixmap() goes the other way, from number to key to icon. The table belongs to
 * the process, so separate TdfsSystemImageList objects share the indexes and differ only in their
 * own settings, such as picture size.
 */
#include "filemanager/controls/STSystemImageList.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMimeDatabase>
#include <QtCore/QMutex>
#include <QtCore/QStandardPaths>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QFileIconProvider>

namespace {

// An icon key: "folder", "folder-open", "file" or a theme icon name of a
// MIME type; the index is the key's position.
struct Table
{
    QMutex mutex;
    QStringList keys{QStringLiteral("folder"), QStringLiteral("folder-open"), QStringLiteral("file")};
    // Must mirror keys: the value stored for a key is its position in that list.
    QHash<QString, int> index{{QStringLiteral("folder"), 0}, {QStringLiteral("folder-open"), 1}, {QStringLiteral("file"), 2}};

    // Keys are appended and never removed or moved, so an index once handed out stays valid. The
    // first new key gets 3. Search and insertion happen under one lock, so two threads cannot add
    // the same key twice.
    int of(const QString &key)
    {
        QMutexLocker lock(&mutex);
        auto it = index.constFind(key);
        if (it != index.constEnd())
            return *it;
        keys << key;
        index.insert(key, int(keys.size()) - 1);
        return int(keys.size()) - 1;
    }
    // An index out of range gives an empty key, which Pixmap() draws as a plain file.
    QString key(int i)
    {
        QMutexLocker lock(&mutex);
        return i >= 0 && i < keys.size() ? keys[i] : QString();
    }
    int count()
    {
        QMutexLocker lock(&mutex);
        return int(keys.size());
    }
};

Table &table()
{
    static Table t;
    return t;
}

const QMimeDatabase &mimes()
{
    static const QMimeDatabase db;
    return db;
}

} // namespace

quint32 SFA2API(TSystemFileAttributes Attrs)
{
    // Entry n is the flag for bit n, so the order must follow TSystemFileAttribute. Hidden and
    // directory are bits 1 and 3: 0xA comes in and 0x2 | 0x10 = 0x12 goes out.
    static const quint32 flags[] = {0x1, 0x2, 0x4, 0x10, 0x20, 0x80, 0x100, 0x800, 0x1000};
    quint32 out = 0;
    for (int i = 0; i < 9; ++i)
        if (Attrs & (1u << i))
            out |= flags[i];
    return out;
}

QString SpecialFolderPath(TSTShellItem Item)
{
    auto loc = [](QStandardPaths::StandardLocation l) { return QStandardPaths::writableLocation(l); };
    const QString data = loc(QStandardPaths::GenericDataLocation);
    switch (Item) {
    case siDesktop: return loc(QStandardPaths::DesktopLocation);
    case siPersonalDocs: return loc(QStandardPaths::DocumentsLocation);
    case siTemplates: return QDir::homePath() + QStringLiteral("/Templates");
    case siRecycleBin: return data + QStringLiteral("/Trash/files");
    // This names a file, not a folder, so when it exists its icon is chosen by its file type.
    case siRecentDocs: return data + QStringLiteral("/recently-used.xbel");
    case siFonts: return loc(QStandardPaths::FontsLocation);
    case siPrograms:
    case siStartMenu: return loc(QStandardPaths::ApplicationsLocation);
    case siStartup: return loc(QStandardPaths::ConfigLocation) + QStringLiteral("/autostart");
    case siInternetCache: return loc(QStandardPaths::GenericCacheLocation);
    case siDrives: return QStringLiteral("/");
    default: return QString();
    }
}

int GetFileInfo(const QString &FileName, bool Selected, bool Open, quint32 Attributes, bool UseAttributes,
                QString &TypeName)
{
    Q_UNUSED(Selected);
    const QFileInfo info(FileName);
    // A link whose target is gone does not count as existing, but it is still an entry: it is
    // shown as a file whatever Attributes say, unless the caller insists on them.
    const bool useAttributes = UseAttributes || (!info.exists() && !info.isSymLink());
    const bool dir = useAttributes ? (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 : info.isDir();
    if (dir) {
        TypeName = QStringLiteral("Folder");
        return table().of(Open ? QStringLiteral("folder-open") : QStringLiteral("folder"));
    }
    // A file's type and icon come from its name, as the desktop's own lists
    // do: reading every file's first bytes made a folder of a few thousand
    // entries take seconds to show.
    const QMimeType type = mimes().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    TypeName = type.comment().left(80);
    // A name with no recognised type shares the plain file index instead of adding a key of its
    // own.
    if (!type.isValid() || type.isDefault())
        return table().of(QStringLiteral("file"));
    return table().of(type.iconName());
}

int GetIconIndex(const QString &FileName, bool Selected, bool Open, quint32 Attributes, bool UseAttributes)
{
    QString ignored;
    return GetFileInfo(FileName, Selected, Open, Attributes, UseAttributes, ignored);
}

// An item without a path gets the folder index and an empty type name. One whose path is missing
// on disk still comes out as a folder, through the directory attribute passed along.
int GetFileInfo(TSTShellItem Item, bool Selected, bool Open, QString &TypeName)
{
    const QString path = SpecialFolderPath(Item);
    if (path.isEmpty()) {
        TypeName.clear();
        return table().of(QStringLiteral("folder"));
    }
    return GetFileInfo(path, Selected, Open, FILE_ATTRIBUTE_DIRECTORY, false, TypeName);
}

int GetIconIndex(TSTShellItem Item, bool Selected, bool Open)
{
    QString ignored;
    return GetFileInfo(Item, Selected, Open, ignored);
}

int TdfsSystemImageList::Count() const { return table().count(); }

QPixmap TdfsSystemImageList::Pixmap(int Index) const
{
    const QString key = table().key(Index);
    QIcon icon;
    QFileIconProvider provider;
    // Open and closed folders have separate indexes but get the same picture here.
    if (key == QLatin1String("folder") || key == QLatin1String("folder-open"))
        icon = provider.icon(QAbstractFileIconProvider::Folder);
    else if (key == QLatin1String("file") || key.isEmpty())
        icon = provider.icon(QAbstractFileIconProvider::File);
    else
        icon = QIcon::fromTheme(key, provider.icon(QAbstractFileIconProvider::File));
    QPixmap pm = icon.pixmap(Width(), Height());
    // An icon that yields no picture is replaced by a transparent one of the list's size.
    if (pm.isNull()) {
        pm = QPixmap(Width(), Height());
        pm.fill(Qt::transparent);
    }
    return pm;
}

int TdfsSystemImageList::GetImageIndex(const QString &FileName, bool Selected, bool Open,
                                       TSystemFileAttributes Attrs) const
{
    // Nonzero Attrs override what is on disk; with zero, an existing entry decides for itself.
    // GetFileInformation() differs: there Attrs count only for an entry that is not found.
    return GetIconIndex(FileName, Selected, Open, SFA2API(Attrs), Attrs != 0);
}

int TdfsSystemImageList::GetImageIndex(TSTShellItem Item, bool Selected, bool Open) const
{
    return GetIconIndex(Item, Selected, Open);
}

int TdfsSystemImageList::GetFileInformation(const QString &FileName, bool Selected, bool Open,
                                            TSystemFileAttributes Attrs, QString &TypeName) const
{
    return GetFileInfo(FileName, Selected, Open, SFA2API(Attrs), false, TypeName);
}

void TdfsSystemImageList::SaveToStream(QIODevice &Stream) const
{
    // The count is read once, so keys added meanwhile by other threads cannot run past the sheet.
    // With 20 large icons there are 16 columns and (20 + 15) / 16 = 2 rows, a 512 x 64 sheet, and
    // index 17 lands at (32, 32).
    const int count = Count();
    if (count == 0)
        return;
    const int columns = std::max(1, std::min(count, 16));
    const int rows = (count + columns - 1) / columns;
    QImage sheet(columns * Width(), rows * Height(), QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    QPainter p(&sheet);
    for (int i = 0; i < count; ++i)
        p.drawPixmap((i % columns) * Width(), (i / columns) * Height(), Pixmap(i));
    // Painting must end before the image is saved.
    p.end();
    sheet.save(&Stream, "BMP");
}
