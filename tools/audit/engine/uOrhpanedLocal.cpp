#include "tools/audit/engine/uOrhpanedLocal.h"

#include "tools/audit/engine/Site.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>

TOrphanedLocalFilesJob::TOrphanedLocalFilesJob() = default;
TOrphanedLocalFilesJob::~TOrphanedLocalFilesJob() = default;

void TOrphanedLocalFilesJob::Search(TSite &Site)
{
    TConfig *config = Site.Config();
    if (!config || config->locStartDir.trimmed().isEmpty())
        return;
    QString root = QDir::fromNativeSeparators(config->locStartDir);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    FUrlFolder = config->UrlFolder;
    if (!FUrlFolder.endsWith(QLatin1Char('/')))
        FUrlFolder += QLatin1Char('/');
    // A missing start folder has no real path: nothing to walk.
    const QString real = QFileInfo(root).canonicalFilePath();
    if (real.isEmpty())
        return;
    FVisited.insert(real);
    ListLocalFolder(root, QString(), 0);
}

void TOrphanedLocalFilesJob::ListLocalFolder(const QString &Dir, const QString &Relative, int Depth)
{
    if (FState.stopped())
        return;
    // Hidden and system entries too; broken links come with System.
    QFileInfoList entries = QDir(Dir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Links last: a folder reached both by its own name and through a link
    // is walked under its own name.
    std::stable_partition(entries.begin(), entries.end(), [](const QFileInfo &e) { return !e.isSymLink(); });
    for (const QFileInfo &entry : entries) {
        if (FState.stopped())
            return;
        const QString name = entry.fileName();
        // The entry's own kind for a plain entry, its target's for a link;
        // a link that leads nowhere has no real path.
        const QString real = entry.canonicalFilePath();
        if (real.isEmpty())
            continue;
        const QFileInfo target(real);
        if (target.isDir()) {
            if (Depth >= kMaxOrphanDepth || FVisited.contains(real) || !FState.roomForFolder(FVisited.size()))
                continue;
            FVisited.insert(real);
            ListLocalFolder(Dir + name + QLatin1Char('/'), Relative + name + QLatin1Char('/'), Depth + 1);
            continue;
        }
        // Pipes, sockets and devices are not files a web server sends.
        if (!target.isFile())
            continue;
        FState.offer(FUrlFolder + Relative + name, QString::number(target.size()));
    }
}
