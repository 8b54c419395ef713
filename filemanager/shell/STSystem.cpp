/*
 * Cuts the root off a path and zeroes raw memory.
 */
#include "filemanager/shell/STSystem.h"

#include <cstring>

QString GetRootPath(const QString &Path)
{
    // The colon wins over a slash: "C:/a" gives "C:/", and a bare "C:" comes back whole.
    const int colon = Path.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        return Path.left(colon + 2);
    if (Path.contains(QLatin1Char('/')))
        return QStringLiteral("/");
    return QString();
}

void ZeroMem(void *Buffer, qint64 Size)
{
    if (Buffer && Size > 0)
        std::memset(Buffer, 0, size_t(Size));
}
