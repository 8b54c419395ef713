#pragma once
// The orphaned-file search in a local folder that mirrors the site (see
// uOrhpaned.h for both searches). The folder is TConfig::locStartDir and
// maps to TConfig::UrlFolder.
//
// Every folder is a folder, whatever else it is (hidden, read-only): a
// dot-folder is walked, not taken for a file. A link to a folder is entered
// once, by its real path; a link to a file is that file; a link that leads
// nowhere is no file.

#include "tools/audit/engine/uOrhpaned.h"

class TOrphanedLocalFilesJob : public TOrphanSearchJob<TOrphanedLocalFilesJob>
{
public:
    TOrphanedLocalFilesJob();
    ~TOrphanedLocalFilesJob();

    static QString ProgressText() { return QStringLiteral("Поиск потерянных файлов..."); }
    void Search(TSite &Site);
    void Finish() {}

private:
    // Dir: the folder as reached from the start folder, ending in "/";
    // Relative: the same below the start folder ("" or ending in "/").
    void ListLocalFolder(const QString &Dir, const QString &Relative, int Depth);

    QString FUrlFolder;
    // Real paths of the folders entered.
    QSet<QString> FVisited;
};
