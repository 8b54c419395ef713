// The window's site, its tool profile "default" and its placement.
#include "tools/analysis/ui/AnalisePlugFrm.h"

#include "tools/analysis/engine/AnalysisRun.h"
#include "tools/searchengine/ui/ArchiveBox.h"
#include "tools/searchengine/ui/SeListBox.h"
#include "tools/searchengine/ui/WebBox.h"

#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/text/StringList.h"
#include "shared/zbcommon/ServerComponents.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

using zb::platform::commaText;
using zb::platform::fromCommaText;

namespace {

// Used when a project comes without an address.
const QString kMakerSite = QStringLiteral("www.zembra.com");
const QString kExampleCompetitor = QStringLiteral("http://www.competitor.com/");

QStringList comboItems(const QComboBox *Box)
{
    QStringList items;
    for (int i = 0; i < Box->count(); ++i)
        items << Box->itemText(i);
    return items;
}

} // namespace

// Moves the window to another project: the title, report folder and registry root are derived from
// its ID and address, then the profile "default" is read from that root. An empty address falls
// back to kMakerSite and an empty ID to "Zembra", so the folder and the key built from the ID
// always have a name.
void TTfmAnalisePlug::MyrtaneXChangeProject(const QString &ID, const QString &Description, const QString &Address)
{
    FLoading = false;
    SiteAddress = Address.isEmpty() ? kMakerSite : Address;
    SiteDescription = Description;
    setWindowTitle(QStringLiteral("Optimization :: %1 :: %2").arg(SiteDescription, SiteAddress));
    SiteID = ID.isEmpty() ? QStringLiteral("Zembra") : ID;
    ReportFolder = ToolFolder + SiteID + QLatin1Char('/');
    FArchive->SetRoot(ReportFolder);
    FArchive->Fwb->SetSendMail(false);
    try {
        // With the ID "Shop1" the root ends in "\Shop1\Analyzer" and the report folder in
        // "Shop1/". The provider call can throw, so it sits inside the try with the reading that
        // depends on it.
        RegistryRoot = TavrinProvider->Get_RegProjects() + QLatin1Char('\\') + SiteID + QStringLiteral("\\Analyzer");
        FProfiler->SetRoot(RegistryRoot);
        ProfilerXChangeProfile(QStringLiteral("default"));
    } catch (const std::exception &) {
        // The window keeps its controls; the archive is the new site's.
        RefreshArchive();
    }
    FLoading = false;
    FBusy = false;
    FCloseAfterTask = false;
    // Runs after the profile is applied, because that puts the stored page into cbPage; the site's
    // address replaces it only if the page text does not contain this site.
    SetSiteAddress(SiteAddress);
    UpdateStartButton();
    if (chbCompare->isChecked())
        cycleCompareModes();
}

void TTfmAnalisePlug::SetSiteAddress(const QString &Address)
{
    SiteAddress = Address.toLower().startsWith(QLatin1String("http://")) ? Address : QStringLiteral("http://") + Address;
    const QString bare = SiteAddress.mid(7).toLower();
    if (!cbPage->currentText().toLower().contains(bare)) {
        // The earlier value is put back rather than false, so that a call made during a load does
        // not end the load.
        const bool loading = FLoading;
        FLoading = true;
        cbPage->setEditText(SiteAddress);
        FLoading = loading;
    }
}

// Reads the archive of ReportFolder anew with no report active, then selects the last one; a
// caller that wants another report must set it afterwards, as ProfilerXChangeProfile does.
void TTfmAnalisePlug::RefreshArchive()
{
    FArchive->SetRoot(ReportFolder);
    FArchive->SetActiveReport(QString());
    FArchive->SetProfile(QStringLiteral("<default>"));
    if (FArchive->LoadArchive())
        FArchive->RebuildTree();
    const bool reports = FArchive->GetIsReportsExist();
    // The view leaves the reports page before its button is disabled, or the user would stay on a
    // page with no reports.
    if (!reports && tbbReports->isChecked())
        tbbLiders->click();
    tbbReports->setEnabled(reports);
    FArchive->SelectLastReport();
}

void TTfmAnalisePlug::readGeneralSettings()
{
    try {
        TavrinProvider->ReadVistrelProfile(GeneralProfile, GeneralSettings);
    } catch (const std::exception &) {
        // The settings read before stay.
    }
}

// Loads the named profile under FLoading, which keeps SaveIfModified from writing half-loaded
// options while the controls change. Both flags are cleared on success and on failure; a failure
// is then passed on, and MyrtaneXChangeProject catches it.
void TTfmAnalisePlug::ProfilerXChangeProfile(const QString &Name)
{
    if (IsModified())
        SaveIfModified();
    FLoading = true;
    ProfileName = Name;
    QString last;
    try {
        FProfiler->ReadProfile(RegistryRoot, GeneralProfile, last, ProfileName, PluginProfile);
        TavrinProvider->Set_LastProfile(GeneralProfile);
        readGeneralSettings();
        // The controls are filled from SiteOptions, so the options are loaded first.
        LoadSiteOptions();
        ApplyProfile();
    } catch (const std::exception &) {
        FLoading = false;
        FModified = false;
        RefreshArchive();
        throw;
    }
    // The record names the report shown last; the archive shows the newest
    // unless that one is still there.
    const QString active = SiteOptions.ActiveReport;
    RefreshArchive();
    if (!active.isEmpty() && QFileInfo::exists(ReportFolder + active))
        FArchive->SetActiveReport(active);
    FLoading = false;
    FModified = false;
}

// Counts as changed by the flag, by a grouping other than the recorded one, or by another active
// report. Having no active report is not in itself a change, so an empty archive does not cause a
// write.
bool TTfmAnalisePlug::IsModified() const
{
    return FModified || int(FArchive->GroopTipe()) != SiteOptions.GroupType
        || (!FArchive->ActiveReport().isEmpty() && FArchive->ActiveReport() != SiteOptions.ActiveReport);
}

bool TTfmAnalisePlug::SaveIfModified()
{
    if (!FLoading && IsModified())
        SaveSiteOptions();
    return true;
}

void TTfmAnalisePlug::SaveSiteOptions()
{
    // The record must take the controls' state before it is copied to FProfiler->Options, the copy
    // that WriteOptions works from.
    ControlsToRecord();
    FProfiler->WriteProfile(RegistryRoot, GeneralProfile, ProfileName, PluginProfile);
    FProfiler->Options = SiteOptions;
    FProfiler->WriteOptions(ProfileName);
    FModified = false;
}

bool TTfmAnalisePlug::SaveOnLeave()
{
    try {
        SaveIfModified();
        // Written here as well, because SaveIfModified writes nothing when the options are
        // unchanged.
        FProfiler->WriteProfile(RegistryRoot, GeneralProfile, ProfileName, PluginProfile);
    } catch (const std::exception &) {
        // Leaving never fails for want of the registry.
    }
    return true;
}

void TTfmAnalisePlug::LoadSiteOptions()
{
    FProfiler->ReadOptions(ProfileName);
    SiteOptions = FProfiler->Options;
}

void TTfmAnalisePlug::ApplyProfile()
{
    RecordToControls();
    UpdateStartButton();
}

void TTfmAnalisePlug::ControlsToRecord()
{
    TAnalizerSiteGenReg &r = SiteOptions;
    r.LokP = chbLokalPage->isChecked();
    r.Kwords = commaText(mKeyWord->toPlainText().split(QLatin1Char('\n')));
    r.Pages = commaText(comboItems(cbPage));
    r.Page = cbPage->currentText();
    r.Lok = feLokalPage->text();
    r.CompPlaces = commaText(FPlacesHistory);
    r.CompPlace = FPlaces;
    r.CompURL_s = commaText(FCompetitorHistory);
    r.CompURL = FCompetitor;
    r.ShowMetaTitle = chbMetaTitle->isChecked();
    r.ShowMetaKw = chbMetaKeywords->isChecked();
    r.ShowMetaDescr = chbMetaDescription->isChecked();
    r.ShowHaderText = chbHaderText->isChecked();
    r.ShowRep = chbShowReport->isChecked();
    r.ActiveReport = FArchive->ActiveReport();
    const int grouping = int(FArchive->GroopTipe());
    // Only 0 to 3 are stored: a grouping of 5 would be stored as 0. RecordToControls repeats the
    // check on reading.
    r.GroupType = grouping >= 0 && grouping <= 3 ? grouping : 0;
    FModified = false;
}

// Fills the controls from the record with FLoading raised and clears FModified at the end, since
// setting controls can raise the same signals as a user's edit.
void TTfmAnalisePlug::RecordToControls()
{
    const TAnalizerSiteGenReg &r = SiteOptions;
    const bool loading = FLoading;
    FLoading = true;
    chbLokalPage->setChecked(r.LokP);
    showLocalMode(r.LokP);
    FModified = false;
    const QStringList words = fromCommaText(r.Kwords);
    QLineEdit *edits[] = {Edit1, Edit2, Edit3};
    // The first three keywords go to the three edits. With only "a" and "b" stored, Edit3 is
    // emptied, so no keyword of the previous profile stays behind.
    for (int i = 0; i < 3; ++i)
        edits[i]->setText(i < words.size() ? words[i] : QString());
    // Shown, not taken: a run never analyses the hint as a keyword.
    Edit1->setPlaceholderText(QStringLiteral("Your keyword here"));
    cbPage->clear();
    cbPage->addItems(fromCommaText(r.Pages));
    cbPage->setEditText(r.Page);
    feLokalPage->setText(r.Lok);
    FPlaces = r.CompPlace.isEmpty() ? QStringLiteral("1,2,3") : r.CompPlace;
    FPlacesHistory = fromCommaText(r.CompPlaces);
    FCompetitor = r.CompURL.isEmpty() ? kExampleCompetitor : r.CompURL;
    FCompetitorHistory = fromCommaText(r.CompURL_s);
    rgCompareClick();
    WebAdressEdit->setText(FCompetitor);
    RankingsEdit->setText(FPlaces);
    chbMetaTitle->setChecked(r.ShowMetaTitle);
    chbMetaDescription->setChecked(r.ShowMetaDescr);
    chbMetaKeywords->setChecked(r.ShowMetaKw);
    chbHaderText->setChecked(r.ShowHaderText);
    chbShowReport->setChecked(r.ShowRep);
    FArchive->SetGroopTipe(TGroopTipe(r.GroupType >= 0 && r.GroupType <= 3 ? r.GroupType : 0));
    FArchive->SetActiveReport(r.ActiveReport);
    FLoading = loading;
    FModified = false;
}

// ---- placement ------------------------------------------------------------------

QString TTfmAnalisePlug::placementKey() const
{
    // An empty key says that the provider failed; both callers then leave the registry alone.
    try {
        return TavrinProvider->Get_RegVistrelRoot() + QStringLiteral("\\Analyzer\\UI\\");
    } catch (const std::exception &) {
        return QString();
    }
}

void TTfmAnalisePlug::restorePlacement()
{
    const QString key = placementKey();
    // This is both the list used when the registry cannot be read and readString's default, so
    // SetCheckedList gets a value either way.
    QString engines = QStringLiteral("-1");
    if (!key.isEmpty()) {
        try {
            const auto stored = zb::platform::Registry::currentUser().openKey(key, false);
            if (stored.isValid()) {
                engines = stored.readString(QStringLiteral("SelectedSearchEngine"), engines);
                if (stored.valueExists(QStringLiteral("DocMItem2.Checked")) && stored.readBool(QStringLiteral("DocMItem2.Checked")))
                    DocMItemClick(false);
            }
        } catch (const std::exception &) {
        }
    }
    FSeList->SetCheckedList(engines);
    FSeList->SelectEngine(-1);
    FSeListSelectSe();
}

// Registry errors are swallowed because closeQuery calls this before it sets CanClose to true; an
// exception here would skip that step.
void TTfmAnalisePlug::savePlacement()
{
    const QString key = placementKey();
    if (key.isEmpty())
        return;
    try {
        const auto stored = zb::platform::Registry::currentUser().openKey(key, true);
        if (!stored.isValid())
            return;
        stored.writeString(QStringLiteral("SelectedSearchEngine"), FSeList->GetCheckedList());
        stored.writeString(QStringLiteral("WindowStatFlag"), QStringLiteral("1"));
        stored.writeBool(QStringLiteral("DocMItem1.Checked"), DocMItem1->isChecked());
        stored.writeBool(QStringLiteral("DocMItem2.Checked"), DocMItem2->isChecked());
    } catch (const std::exception &) {
    }
}
