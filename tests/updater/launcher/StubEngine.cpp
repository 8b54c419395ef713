// A stand-in of both engines: each call appends "<entry>\t<current
// folder>\t<command line, arguments separated by \x1f>" to engine-calls.txt
// beside the library and answers the first line of "<entry>.codes" there,
// which it consumes (0 when none is left). With "<entry>.leftover" there,
// the call leaves an object of its own class with the application, as an
// engine whose browser profile outlives its call does: the object is
// destroyed, with a call into this library's code, when the application is.
#include "updater/common/CommandLine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <dlfcn.h>

namespace {

QString ownFolder()
{
    Dl_info info{};
    ::dladdr(reinterpret_cast<void *>(&ownFolder), &info);
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

class TLeftOver final : public QObject
{
public:
    using QObject::QObject;
    ~TLeftOver() override { setObjectName(QString()); }
};

qint32 record(const char *entry)
{
    const QString dir = ownFolder();
    if (QFile::exists(dir + QLatin1Char('/') + QLatin1String(entry) + QStringLiteral(".leftover"))
        && QCoreApplication::instance())
        new TLeftOver(QCoreApplication::instance());
    QFile calls(dir + QStringLiteral("/engine-calls.txt"));
    if (calls.open(QIODevice::Append))
        calls.write(QByteArray(entry) + '\t' + QDir::currentPath().toUtf8() + '\t'
                    + zb::updater::ProcessCommandLine().join(QChar(0x1f)).toUtf8() + '\n');
    QFile codes(dir + QLatin1Char('/') + QLatin1String(entry) + QStringLiteral(".codes"));
    if (!codes.open(QIODevice::ReadWrite))
        return 0;
    QList<QByteArray> lines = codes.readAll().split('\n');
    const qint32 code = lines.isEmpty() ? 0 : lines.takeFirst().trimmed().toInt();
    codes.resize(0);
    codes.seek(0);
    codes.write(lines.join('\n'));
    return code;
}

} // namespace

extern "C" __attribute__((visibility("default"))) qint32 InitUpdateNet()
{
    return record("InitUpdateNet");
}

extern "C" __attribute__((visibility("default"))) qint32 InitUpdateEngine()
{
    return record("InitUpdateEngine");
}
