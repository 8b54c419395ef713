#pragma once
// The page analysis tool's values in a named profile of a site (registry
// values of the same names under <root>\Profiles\<profile>): the window's
// inputs, comparison texts and histories, report options and the report
// shown last. Booleans are stored as 0 or 1, integers as 32-bit values.
//
//   TAnalyzerProfiler profiler(&provider);
//   profiler.SetRoot(projectsRoot + "\\" + site + "\\Analyzer");
//   profiler.ReadProfile(profiler.Root(), general, key, "default", plugin);
//   profiler.ReadOptions("default");            // Options: stored or default values
//   profiler.Options.Page = "..."; profiler.WriteOptions("default");
//
// Main thread. Reading raises "Configuration read error !!!", writing
// "Configuration read error !" (handed to ShowError when one is set).

#include "tools/searchengine/Profiler.h"

#include <QtCore/QString>

#include <functional>

struct TAnalizerSiteGenReg
{
    bool ShowMetaTitle = false;
    bool ShowMetaKw = false;
    bool ShowMetaDescr = false;
    bool ShowHaderText = false;
    int ClearRepArcDays = -1;  // kept as read
    bool ShowRep = true;
    QString Kwords;      // comma text
    QString Pages;       // comma text
    QString Page;
    QString CompURL;
    QString CompURL_s;   // comma text
    bool LokP = false;
    QString Lok;
    QString ActiveReport;
    int GroupType = 0;   // 0 date and time, 1 date and type, 2 type, 3 web site pages
    QString CompPlace;
    QString CompPlaces;  // comma text
    QString ReportsFolder;  // kept as read
};

class TAnalyzerProfiler : public TProfiler
{
public:
    using TProfiler::TProfiler;

    void ReadOptions(const QString &ProfileKey) override;
    void WriteOptions(const QString &ProfileKey) override;
    // A missing value takes its default; a key that cannot be opened leaves
    // the record cleared (false, 0, empty).
    void ReadSiteOptions(const QString &ProfileKey, TAnalizerSiteGenReg &Record);
    void WriteSiteOptions(const QString &ProfileKey, const TAnalizerSiteGenReg &Record);

    TAnalizerSiteGenReg Options;
    std::function<void(const QString &Message)> ShowError;
};
