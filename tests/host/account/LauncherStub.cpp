// Stand-in for the launcher in the updater tests. It writes its working
// folder and its arguments, one a line, to "launcher.out" in its working
// folder (through a temporary file, so the test never reads half of it),
// then stays until "launcher.release" appears there (at most ten seconds)
// and leaves "launcher.done" behind.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QSaveFile out(QStringLiteral("launcher.out"));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    QStringList lines{QDir::currentPath()};
    lines += app.arguments();
    out.write(lines.join(QLatin1Char('\n')).toUtf8());
    if (!out.commit())
        return 1;
    for (int i = 0; i < 1000 && !QFile::exists(QStringLiteral("launcher.release")); ++i)
        QThread::msleep(10);
    QFile done(QStringLiteral("launcher.done"));
    return done.open(QIODevice::WriteOnly) ? 0 : 1;
}
