/*
 * Names and records report files in an archive for the comparison task. Both calls set up their
 * own TRepArcMenager from folder, stream and archive name, so no state is kept in the filer
 * between them.
 */
#include "tools/analysis/ui/ArchiveFiler.h"

#include "shared/Wendrix/MaxSUtils.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

QString TArchiveFiler::NextReportFile(const QString &Folder, const QString &Stream, const QString &Archive)
{
    // An empty name tells the caller that the folder could not be made.
    if (!QDir().mkpath(Folder))
        return {};
    TRepArcMenager archive;
    SetArcMProp(&archive, Stream, Folder, Archive);
    return archive.GetNextRepFileName();
}

bool TArchiveFiler::AddReport(const QString &Folder, const QString &Stream, const QString &Archive,
                              const TReportEntry &Entry)
{
    TRepArcMenager archive;
    SetArcMProp(&archive, Stream, Folder, Archive);
    TReportItem *item = archive.ReportItems()->Add();
    item->ReportDate = Entry.Date;
    item->ReportFileName = Entry.FileName;
    item->ReportTitle = Entry.Title;
    item->ProfileName = Entry.ProfileName;
    item->ProfileDescription = Entry.ProfileDescription;
    item->PageUrl = Entry.PageUrl;
    item->KeyWords = Entry.KeyWords;
    archive.SaveToDocFile(Archive);
    // Saved when the archive read back holds the report.
    TRepArcMenager saved;
    // Reading through a second object checks the file itself, not the entry still held in memory.
    saved.SetRepStream(Stream);
    saved.SetRoot(archive.Root());
    return saved.LoadFromDocFile(Archive) && saved.ReportItems()->FindReport(Entry.FileName);
}
