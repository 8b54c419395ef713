#pragma once
// The comparison task's report filer on the report package's archive
// (TRepArcMenager): a new archive gets the file mask stream + "Rep-", report
// files are numbered on from the highest report number. Any thread; one
// archive file is written by one task at a time (the reports mutex).

#include "tools/analysis/engine/CompareJobs.h"

class TArchiveFiler : public TReportFiler
{
public:
    QString NextReportFile(const QString &Folder, const QString &Stream, const QString &Archive) override;
    bool AddReport(const QString &Folder, const QString &Stream, const QString &Archive,
                   const TReportEntry &Entry) override;
};
