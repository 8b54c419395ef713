#pragma once
// Orphaned files: files that the orphan search finds on the site's server
// (over FTP or in a local folder) but that no checked URL designates.
// TOrphanFiles is the site's collection of them; the search jobs offer every
// file they meet to CheckFile, which keeps only the orphans. The collection
// is saved and loaded with the session.

#include "tools/audit/engine/SiteTree.h"

#include <cstdint>

class TOrphan final : public TPlacedItem<TURLwrapper>
{
public:
    QString GetUrl() const override { return FURL; }
    void SetUrl(const QString &Url) override;
    // Orphans answer no condition code.
    bool Test(int) override { return false; }
    MyUrlComponents Parts() const override { return FParts; }
    QString Body() const override { return QString(); }
    void SetBody(const QString &) override {}
    // FTP orphans show their path (with ShowDomains off), local ones the
    // file in the searched folder; anything that fails shows the URL.
    QString GetDisplayUrl(bool Full) const override;
    void GetDisplayText(bool Mode, QString &Text) const { Text = GetDisplayUrl(Mode); }

    // Bytes as the search reported them; 0 when that was not a number.
    std::int32_t Size = 0;

private:
    QString FURL;
    MyUrlComponents FParts;
};

class TOrphanFiles final : public TStrangeCollection
{
public:
    // Entities: the site's URL records a file is compared with.
    TOrphanFiles(zb::audit::SiteModelHost *Site, TEntities *Entities);
    ~TOrphanFiles() override;

    TOrphan *GetItem(int Index) const { return static_cast<TOrphan *>(Items(Index)); }
    // False when the file is an orphan (it was added); true when a checked
    // URL designates it or it matches an ExclMissOrphaned mask. Any thread.
    bool CheckFile(const QString &Url, const QString &Size);
    // A session's orphan as stored: member id, scan kind (-1 keeps the one
    // of the options), URL and size. Called while no search runs.
    TOrphan *AddStored(std::int32_t MemberID, int KindOfScan, const QString &Url, std::int32_t Size);

private:
    TOrphan *newOrphan(const QString &Url, std::int32_t Size);
    TEntities *FEntities;
};
