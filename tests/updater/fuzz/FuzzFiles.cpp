/*
 * Keeps one temporary folder per process and turns names into paths there; a folder or input file
 * that cannot be made aborts the run.
 */
#include "tests/updater/fuzz/FuzzFiles.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdlib>

namespace zb::testing {

namespace {

const QString &folder()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    static const QString path = dir.path();
    return path;
}

} // namespace

QString FuzzScratchPath(const char *name)
{
    return folder() + QLatin1Char('/') + QLatin1String(name);
}

QString FuzzInputFile(const char *name, const std::uint8_t *data, std::size_t size)
{
    const QString path = FuzzScratchPath(name);
    QFile f(path);
    // Truncating keeps a shorter input from ending in the bytes of the one before.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    return path;
}

} // namespace zb::testing
