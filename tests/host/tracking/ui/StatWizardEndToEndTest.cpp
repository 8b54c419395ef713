// The tracking set-up wizard opened from the main window against the local
// data centre: activation, the template and shared script fetched and
// checked, the page ids reserved, the tracking block written into a fixture
// site tree and cut out again, the page list and the exclusions sent, the
// unsent-changes question at Close; and a template that fails its checksum,
// which is never written into a page.
#include "host/tracking/ui/uStatWizard.h"
#include "host/tracking/ui/uSelector.h"
#include "host/tracking/ui/uStatWizardLauncher.h"

#include "host/datas/HostServices.h"
#include "host/datas/uAccount.h"
#include "host/datas/uDatas.h"
#include "host/ui/Main.h"
#include "host/ui/controls/TWizardNotebook.h"
#include "host/ui/uProjectsMgr.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/ServerComponents.h"
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/Script.h"
#include "testing/datacentre/Store.h"
#include "testing/datacentre/WireForm.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QProcess>
#include <QtCore/QStringEncoder>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

// The opening of the block's begin marker, cut before whatever follows the braces. Tests search
// pages for it to see whether a block is there and where it starts.
const QByteArray kBegin = "<!--ZEMBRA:BEGIN:{764EEF2E-BC11-45CF-8627-300CE1BA2219}";

// Encodes text as little-endian UTF-16 with a byte order mark. encode() returns a proxy that
// refers to the encoder, so the conversion to QByteArray has to happen here, while enc still
// exists.
QByteArray utf16(const QString &text)
{
    auto enc = QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return enc.encode(text);
}

// The fixture site by file name (relative to the home folder).
const QHash<QString, QByteArray> &sitePages()
{
    // One static object, because SetUp takes begin() and end() from two separate calls and both
    // must belong to the same hash. The entries cover upper-case tags with a blank before the
    // bracket, a tab character in the closing tag, two bodies, bare line feeds, wide characters, a
    // page to be write-protected, a sub-folder and a file that is no page. QHash has no fixed
    // order, so tests look pages up by name.
    static const QHash<QString, QByteArray> p = {
        {"index.html", "<html><body>\r\n<p>home</p>\r\n</body></html>\r\n"},
        {"caps.htm", "<HTML><BODY>text</BODY >\r\n</HTML>"},
        {"tab.html", "<body>x</body\t></html>"},
        {"two.html", "<body>a</body><body>b</body>"},
        {"lf.html", "<body>\n<p>lf</p>\n</body>\n"},
        {"utf16.html", utf16(QStringLiteral("<html><body>wide</body></html>"))},
        {"locked.html", "<body>locked</body>"},
        {"sub/deep.php", "<body>deep</body>"},
        {"sub/notes.txt", "<body>not a page</body>"},
    };
    return p;
}

class StatWizardEndToEnd : public ::testing::Test
{
protected:
    // Registers the two modules once for the whole suite with the built registration tool, before
    // the first fixture is set up. The tool's two output channels are merged so that a failed exit
    // code is reported with everything it printed.
    static void SetUpTestSuite()
    {
        for (const char *module : {"libTavrin.so", "libTormel.so"}) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(zb::testing::builtFile(QStringLiteral("zbregsvr")),
                    {QStringLiteral("-s"), zb::testing::builtFile(QLatin1String(module))});
            ASSERT_TRUE(p.waitForFinished(30000));
            ASSERT_EQ(p.exitCode(), 0) << p.readAll().constData();
        }
    }

    // Builds the world in the order its parts depend on each other: old files and keys removed,
    // the data centre started, its address and the user stored, the page tree written, and only
    // then the data module and main window made and logged in. ReadHostSettings comes after the
    // registry writes for that reason. If an assertion stops it half-way, gtest skips the test
    // body but still calls TearDown.
    void SetUp() override
    {
        // Scripts and data sets from an earlier test would change the outcome: the checksum test
        // demands that embedded.js does not exist, and the round trip reads external.js as freshly
        // fetched.
        const QString core = zb::platform::corePath();
        for (const QString &f : QDir(core).entryList({QStringLiteral("*.cds"), QStringLiteral("*.js")}, QDir::Files))
            QFile::remove(core + QLatin1Char('/') + f);
        // Drops the window settings, the per-site keys and the stored user. The round trip reads
        // UnsavedDatas and the home page from the Projects key, which must come from its own
        // wizard.
        auto hkcu = zb::platform::Registry::currentUser();
        for (const char *key : {"Software\\Zembra\\Core\\UI", "Software\\Zembra\\Projects", "Software\\Zembra\\User"})
            hkcu.deleteKey(QLatin1String(key));
        zb::testing::DataCentreOptions o;
        o.certificates = zb::testing::makeCertificateSet();
        dc = std::make_unique<zb::testing::DataCentre>(o);
        ASSERT_TRUE(dc->start());
        // The projects store works on the store inside dc, so it is made after the data centre and
        // released before it.
        ps = std::make_unique<zb::testing::ProjectsStore>(dc->store());
        ps->ensureTrackingScripts();
        // The certificate authority made for this run goes into the core folder under its hash
        // name, before the main window first connects.
        QFile ca(core + QLatin1Char('/') + o.certificates->caHashName);
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
        ca.write(o.certificates->caPem);
        ca.close();
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"), true)
            .writeString(QStringLiteral("ServiceURL"), dc->url());

        // The cipher key matters later: the round trip decodes the master password sent at
        // activation with the same "k3y".
        zb::testing::Account a;
        a.email = QStringLiteral("web@master.test");
        a.password = QStringLiteral("pw");
        a.cipherKey = QStringLiteral("k3y");
        a.timeZone = QStringLiteral("GMT");
        account = dc->store().addAccount(a);
        folder = ps->addFolder(account, QStringLiteral("Own sites"));
        zb::testing::Site s;
        s.accountId = account;
        s.folderId = folder;
        s.url = QStringLiteral("http://www.site.test/");
        s.description = QStringLiteral("Site");
        site = ps->addSite(s);
        TUserInfo user;
        user.UserName = a.email;
        user.Password = a.password;
        user.AutoLogin = WordBool16True;
        TTavrinProvider().WriteUser(user);

        ASSERT_TRUE(tree.isValid());
        home = tree.path() + QStringLiteral("/site");
        // absolutePath() of "sub/deep.php" is the sub folder, so mkpath creates it along with the
        // home folder. The QFile goes out of scope at the end of each pass, which flushes and
        // closes the page.
        for (auto it = sitePages().begin(); it != sitePages().end(); ++it) {
            const QString path = home + QLatin1Char('/') + it.key();
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
        // Done after the loop has written the page, since it takes away the write permission.
        QFile::setPermissions(home + QStringLiteral("/locked.html"), QFile::ReadOwner | QFile::ReadGroup);

        // The form gets a plain pointer to the data module, so the module must be made first and
        // outlive it.
        datas = std::make_unique<TDatas>(ReadHostSettings());
        form = std::make_unique<THostForm>(QStringList{QStringLiteral("/noplugins")}, datas.get());
        ASSERT_TRUE(form->ProjectsMgr());
        ConnectStatWizard(*form);
        // Connected before the login so that messages logged during it also land in talks.
        connect();
        form->acLoginExecute();
        ASSERT_TRUE(settled());
        selectSite();
    }

    // Takes things down in reverse order. The runner goes first because its lambda refers to
    // locals of runWizard that no longer exist; the form goes before the data module it points to,
    // and the projects store before the data centre. It also runs after a SetUp that stopped
    // early, where resetting an empty pointer does nothing.
    void TearDown() override
    {
        SetStatWizardRunner(nullptr);
        form.reset();
        datas.reset();
        ps.reset();
        dc.reset();
    }

    // Keeps the message text of each logged entry and drops the other six arguments. The form is
    // the context object, so the connection ends with it.
    void connect()
    {
        QObject::connect(form.get(), &THostForm::MessageLogged, form.get(),
                         [this](const QString &, const QString &, const QString &, const QString &,
                                const QString &message, int, double) { talks << message; });
    }

    // Pumps events until the client has caught up: no notices are waiting for the account, the
    // site list is open, and it holds as many rows as the data centre has sites for the account.
    // Returns false after 15 seconds.
    bool settled()
    {
        return zb::testing::processEventsUntil(
            [&] {
                // Without this the record count could cover just the sites of the current folder,
                // and the comparison with the account's full number would not hold. It is made
                // anew at each poll and ends with it.
                TMasterLinkOff off(datas->SitesCDS());
                return ps->notices(account).isEmpty() && datas->SitesCDS().Active()
                    && datas->SitesCDS().RecordCount() == int(dc->store().sites(account).size());
            },
            15000);
    }

    // Picks the fixture's folder by the id in its user data, then the site by the id shown in
    // column 2. The folder comes first because the site view depends on it. If either search finds
    // nothing, the closing assertion reports it.
    void selectSite()
    {
        TfrmProjectsMgr &pm = *form->ProjectsMgr();
        for (int i = 0; i < pm.FoldersView()->topLevelItemCount(); ++i)
            if (pm.FoldersView()->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(folder))
                pm.SelectFolder(i);
        for (int i = 0; i < pm.SitesView()->topLevelItemCount(); ++i)
            if (pm.SitesView()->topLevelItem(i)->text(2) == QString::number(site))
                pm.SelectSite(i);
        ASSERT_EQ(pm.SelectedSiteID(), QString::number(site));
    }

    // Opens the wizard through the main window's action and runs Step in it.
    void runWizard(const std::function<void(TfrmStatWizard &)> &Step)
    {
        // Set by the runner, so a trigger that opens no wizard fails the test instead of skipping
        // Step unnoticed.
        bool ran = false;
        // Replaces the way the wizard is run. trigger() runs the slot before it returns, so the
        // references to ran and Step are still good while the lambda works. The callbacks stand in
        // for the modal windows: errors and questions are recorded, a question gets the fixture's
        // answer (No unless changed), and the selector is prepared and accepted without being
        // shown. A failed ASSERT inside Step leaves Step alone, not the whole test.
        SetStatWizardRunner([&](TfrmStatWizard &w) {
            ran = true;
            w.ShowError = [this](const QString &t) { errors << t; };
            w.Ask = [this](const QString &t, TMsgDlgType, int) {
                asked << t;
                return answer;
            };
            w.RunSelector = [](TfrmSelector &s) {
                s.Prepare();
                return true;
            };
            Step(w);
        });
        // The action's enabled state follows the selected site, so it is brought up to date before
        // it is checked.
        form->UpdateProjectActions();
        QAction *action = form->findChild<QAction *>(QStringLiteral("acStatWizard"));
        ASSERT_TRUE(action && action->isEnabled());
        action->trigger();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(form->StatWizard()); // the host lets go of the window it closed
    }

    // Copies the requests with this command in the order they arrived, counted from the start of
    // the test. Counts are therefore cumulative: a second wizard adds to those of the first.
    QList<zb::testing::RecordedRequest> sent(const char *command)
    {
        QList<zb::testing::RecordedRequest> out;
        for (const auto &r : dc->requests())
            if (r.command == command)
                out << r;
        return out;
    }

    // Reads a page, or a backup beside it, as raw bytes. A file that cannot be opened gives a text
    // no fixture page has, so it cannot pass for an empty one.
    QByteArray page(const QString &name)
    {
        QFile f(home + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Finds a row by file name, which starts with a slash. The result is a copy in one static
    // variable: it is overwritten by the next successful call, so use it at once and do not hold
    // two. It is null for a name not in the list, and callers dereference it directly.
    const TLocalPage *row(TfrmStatWizard &w, const QString &fileName)
    {
        static TLocalPage found;
        for (const TLocalPage &r : w.LocalRows())
            if (r.FileName == fileName)
                return &(found = r);
        return nullptr;
    }

    // Declared so that destruction, which runs backwards, has the same order as TearDown: form,
    // data module, projects store, data centre.
    std::unique_ptr<zb::testing::DataCentre> dc;
    std::unique_ptr<zb::testing::ProjectsStore> ps;
    qint64 account = 0, folder = 0, site = 0;
    QTemporaryDir tree;
    QString home;
    std::unique_ptr<TDatas> datas;
    std::unique_ptr<THostForm> form;
    QStringList errors, asked, talks;
    int answer = mrNo;
};

TEST_F(StatWizardEndToEnd, ActivationTrackingBlockAndPageListRoundTrip)
{
    runWizard([&](TfrmStatWizard &w) {
        EXPECT_FALSE(w.Active());
        // A blank master password: refused on the Passwords page.
        w.Next();
        // Nothing was typed into edMaster, so Next stops at the check, stays on the page and sends
        // no request.
        EXPECT_EQ(errors, QStringList{QStringLiteral("The password field mustn't be blank.")});
        EXPECT_EQ(w.Pages()->PageIndex(), TfrmStatWizard::pgPass);
        EXPECT_TRUE(sent("active_stat").isEmpty());

        // Activation sends the whole settings, and the data centre's site
        // list makes the site active.
        w.findChild<QLineEdit *>(QStringLiteral("edMaster"))->setText(QStringLiteral("m&1"));
        w.Next();
        ASSERT_EQ(sent("active_stat").size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
        // sent() returns a temporary list, so the request is copied out of it and not held by
        // reference.
        const auto activation = sent("active_stat").first();
        EXPECT_EQ(zb::testing::fieldValue(activation.fields, "id_site"), QByteArray::number(site));
        EXPECT_EQ(zb::testing::fieldValue(activation.fields, "locked_stat"), "n"); // shared, as the site was
        // The password is undone in the reverse order of its packing: percent decoding, then
        // UTF-8, then XOR with the account's key. The "&" in it would split the form fields if it
        // travelled unescaped.
        EXPECT_EQ(XorDecode(QString::fromUtf8(zb::testing::percentDecode(zb::testing::fieldValue(activation.fields, "new_master"))),
                            QStringLiteral("k3y")),
                  QStringLiteral("m&1"));
        EXPECT_EQ(ps->site(account, site)->statAction, 1);
        EXPECT_TRUE(w.Active());
        EXPECT_EQ(w.Pages()->PageIndex(), TfrmStatWizard::pgPages);

        // A new home page: the shared script, the selector (the home folder
        // checked), the page list, the template, the analysis and the ids.
        // The template came at opening, with the download codes.
        EXPECT_EQ(sent("get_script").size(), 1);
        EXPECT_EQ(w.findChild<QLineEdit *>(QStringLiteral("edDownload1"))->text(),
                  QStringLiteral("http://stat.zembra.test/dl/%1/").arg(site));
        w.WMRescanPages(home + QStringLiteral("/index.html"));
        // Still one request: the template fetched at opening is used again, and just the shared
        // script is fetched now.
        EXPECT_EQ(sent("get_script").size(), 1);
        EXPECT_EQ(sent("get_script_ext").size(), 1);
        // The shared script is kept in the core folder and copied unchanged into the home folder
        // as zembra.js.
        QFile external(zb::platform::corePath() + QStringLiteral("/external.js"));
        ASSERT_TRUE(external.open(QIODevice::ReadOnly));
        EXPECT_EQ(page(QStringLiteral("zembra.js")), external.readAll());
        QStringList names;
        for (const TLocalPage &r : w.LocalRows())
            names << r.FileName + QLatin1Char('=') + QString::number(r.Script);
        // Eight of the nine fixture files are listed, sorted by path; notes.txt is left out. The
        // two rows with 5 are the page with a tab character in its closing tag and the UTF-16
        // page.
        EXPECT_EQ(names, QStringList({"/caps.htm=2", "/index.html=2", "/lf.html=2", "/locked.html=2", "/sub/deep.php=2",
                                      "/tab.html=5", "/two.html=2", "/utf16.html=5"}));
        ASSERT_EQ(sent("pre_pages").size(), 1);
        // Ids are reserved for the rows with 2: eight rows less the two with 5 makes six.
        EXPECT_EQ(zb::testing::fieldValue(sent("pre_pages").first().fields, "count"), "6");
        EXPECT_EQ(w.PageIds().ReservedCount(), 6);

        // Enabling every page: the rows say enabled and a read-only page is
        // reported at once, but nothing is written before Apply.
        QHash<QString, QByteArray> before;
        // Taken after the rescan and before enabling. These bytes are the reference for each later
        // comparison, up to the close without applying.
        for (const QString &name : sitePages().keys())
            before[name] = page(name);
        w.acSelectAllExecute();
        w.acEnableExecute();
        EXPECT_EQ(row(w, QStringLiteral("/index.html"))->Script, int(psEnabled));
        EXPECT_TRUE(row(w, QStringLiteral("/locked.html"))->Status.contains(QStringLiteral("read-only")));
        for (const QString &name : sitePages().keys())
            EXPECT_EQ(page(name), before[name]) << name.toStdString();
        // Six pages took ids; the read-only one keeps its id for the next try.
        EXPECT_EQ(w.PageIds().ReservedCount(), 0);
        // Six ids were taken but five pages were enabled; the sixth id stays with the locked row.
        EXPECT_FALSE(row(w, QStringLiteral("/locked.html"))->PageID.isEmpty());

        // The enabled pages can be named before anything is applied.
        w.Pages()->setPageIndex(TfrmStatWizard::pgNames);
        // Six pages with ids less the read-only one leaves five to name, and the grid shows the
        // same number.
        EXPECT_EQ(w.NameRows().size(), 5);
        EXPECT_EQ(w.NamesGrid()->rowCount(), 5);
        w.Pages()->setPageIndex(TfrmStatWizard::pgPages);

        // Apply: the block goes in front of each page's first closing body
        // tag, with a backup of every page it changes; then the page list
        // with the five pages and their names.
        w.Apply();
        // Apply passes over the read-only page and the two rows with 5, byte for byte.
        EXPECT_EQ(page(QStringLiteral("locked.html")), before[QStringLiteral("locked.html")]);
        EXPECT_EQ(page(QStringLiteral("tab.html")), before[QStringLiteral("tab.html")]);
        EXPECT_EQ(page(QStringLiteral("utf16.html")), before[QStringLiteral("utf16.html")]);
        const QByteArray two = page(QStringLiteral("two.html"));
        // The page has no line break of its own, so the block brings its own: one before the begin
        // marker and one after the end marker. The second body stays as it was, which shows that
        // the first closing tag was taken.
        EXPECT_TRUE(two.startsWith(QByteArray(QByteArray("<body>a\r\n") + kBegin))) << two.constData();
        EXPECT_TRUE(two.endsWith("-->\r\n</body><body>b</body>")) << two.constData();
        const QByteArray caps = page(QStringLiteral("caps.htm"));
        // The closing tag is found in upper case and with a blank before the bracket.
        EXPECT_LT(caps.indexOf(kBegin), caps.indexOf("</BODY >"));
        // The call's first argument is the site id in quotes: for site 5 the page would contain
        // zbTrack("5"," followed by the next argument.
        EXPECT_TRUE(caps.contains(QByteArray(QByteArray("zbTrack(\"") + QByteArray::number(site) + "\",\"")));
        // No temporary file may stay behind in the site folder, from where it could be uploaded
        // with the pages.
        EXPECT_FALSE(QFile::exists(home + QStringLiteral("/index.$$$")));
        // The backup's name is the full file name with .bak added, in the page's own folder, as in
        // sub/deep.php.bak. It holds the bytes from before the block.
        for (const char *changed : {"index.html", "caps.htm", "two.html", "lf.html", "sub/deep.php"})
            EXPECT_EQ(page(QLatin1String(changed) + QStringLiteral(".bak")), before[QLatin1String(changed)]) << changed;
        for (const char *unchanged : {"locked.html", "tab.html", "utf16.html"})
            EXPECT_FALSE(QFile::exists(home + u'/' + QLatin1String(unchanged) + QStringLiteral(".bak"))) << unchanged;
        ASSERT_EQ(sent("save_pages").size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(zb::testing::fieldValue(sent("save_pages").first().fields, "RECC"), "5");
        EXPECT_EQ(ps->pages(site).size(), 5);
        EXPECT_TRUE(w.FinishText().contains(QStringLiteral("upload it from ") + home + QStringLiteral("/zembra.js to http://www.site.test/zembra.js")))
            << w.FinishText().toStdString();

        // A name and an exclusion: sent with the next Apply.
        w.Pages()->setPageIndex(TfrmStatWizard::pgNames);
        // Rows are looked up by file name because SetPageName takes an index and the order of the
        // rows is not relied on here.
        ASSERT_EQ(w.NameRows().size(), 5);
        for (int i = 0; i < w.NameRows().size(); ++i)
            if (w.NameRows()[i].FileName == QLatin1String("/index.html"))
                w.SetPageName(i, QStringLiteral("Home, sweet"));
        w.Singles << QStringLiteral("10.0.0.255");
        w.Apply();
        const auto settings = sent("active_stat").last();
        // The excluded address is sent as one number with the first part in the highest byte: 10 ×
        // 16777216 + 0 + 0 + 255 = 167772415.
        EXPECT_EQ(zb::testing::fieldValue(settings.fields, "ip_filter"), "167772415");
        // The home page's name also travels in the settings. Its comma and blank come back intact
        // after percent decoding.
        EXPECT_EQ(zb::testing::percentDecode(zb::testing::fieldValue(settings.fields, "main_page")), "Home, sweet");
        EXPECT_EQ(sent("save_pages").size(), 2);

        // Disabling every page and applying gives each one its bytes back.
        w.Pages()->setPageIndex(TfrmStatWizard::pgPages);
        w.acSelectAllExecute();
        w.acDisableExecute();
        // Disabling, like enabling, only marks the rows; the block is still in the file until
        // Apply.
        EXPECT_TRUE(page(QStringLiteral("index.html")).contains(kBegin));
        w.Apply();
        // The line breaks that came with the block must go too, or pages such as two.html would
        // not match their old bytes.
        for (const QString &name : sitePages().keys())
            EXPECT_EQ(page(name), before[name]) << name.toStdString();
        EXPECT_EQ(row(w, QStringLiteral("/index.html"))->Script, int(psNoBlock));

        // Enabled again and closed without applying: Close asks, and "No"
        // leaves every page byte for byte as it is and the site marked
        // unsaved.
        w.findChild<QCheckBox *>(QStringLiteral("chBackup"))->setChecked(true);
        w.acSelectAllExecute();
        w.acEnableExecute();
        EXPECT_EQ(row(w, QStringLiteral("/index.html"))->Script, int(psEnabled));
        // Close returns true although the answer is No: the window may close, and the pending
        // changes are dropped, not applied.
        EXPECT_TRUE(w.acCloseExecute());
        // The list is not cleared during the test, so a size of one also proves that neither Apply
        // nor the steps before asked anything.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked.first().startsWith(QStringLiteral("You have made changes to Vistrel settings.")));
        EXPECT_TRUE(asked.first().contains(QStringLiteral("written only when you apply"))) << asked.first().toStdString();
        for (const QString &name : sitePages().keys())
            EXPECT_EQ(page(name), before[name]) << name.toStdString();
        // The row falls back from enabled to what the file on disk really holds, a page without a
        // block.
        EXPECT_EQ(row(w, QStringLiteral("/index.html"))->Script, int(psNoBlock));
    });
    const auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                              QStringLiteral("Software\\Zembra\\Projects\\%1\\Core").arg(site));
    // Read after the wizard has gone. The mark is per site and records that changes were left
    // unsent.
    EXPECT_EQ(key.readString(QStringLiteral("UnsavedDatas")), QStringLiteral("yes"));
    // The selection and the home page are kept for the next wizard.
    const auto ui = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                             QStringLiteral("Software\\Zembra\\Projects\\%1\\Core\\UI").arg(site));
    EXPECT_EQ(ui.readString(QStringLiteral("edHomePage.FileName")), home + QStringLiteral("/index.html"));

    // The next wizard: the site is active and its stored master password is
    // checked; the home page, the page rows and the backup choice are kept.
    runWizard([&](TfrmStatWizard &w) {
        // Next is not called in this wizard, so the active state and the password come from what
        // was stored.
        EXPECT_TRUE(w.Active());
        EXPECT_EQ(w.findChild<QLineEdit *>(QStringLiteral("edMaster"))->text(), QStringLiteral("m&1"));
        EXPECT_EQ(w.HomePage(), home + QStringLiteral("/index.html"));
        // No rescan is made here either; the eight rows come from the kept page list.
        EXPECT_EQ(w.LocalRows().size(), 8);
        EXPECT_TRUE(w.findChild<QCheckBox *>(QStringLiteral("chBackup"))->isChecked());
        EXPECT_TRUE(w.findChild<QToolButton *>(QStringLiteral("tab3"))->isEnabled());
    });
    // The count covers both wizards, so the first one, which started on an inactive site, sent no
    // check and the second sent one.
    EXPECT_EQ(sent("check_master").size(), 1);
}

// The data centre's answer to the activation stored the master password:
// Apply right after it has nothing left to send and says the changes were
// applied, not that nothing was changed.
TEST_F(StatWizardEndToEnd, ApplyAfterActivationSaysTheChangesWereApplied)
{
    runWizard([&](TfrmStatWizard &w) {
        w.findChild<QLineEdit *>(QStringLiteral("edMaster"))->setText(QStringLiteral("m1"));
        w.Next();
        ASSERT_TRUE(w.Active());
        w.Apply();
        // The single request is the activation itself. Apply adds no second one, and the password
        // is already in the data centre's store.
        EXPECT_EQ(sent("active_stat").size(), 1);
        EXPECT_EQ(ps->site(account, site)->masterPassword, QStringLiteral("m1"));
        EXPECT_TRUE(w.FinishText().contains(QStringLiteral("Your changes have been applied."))) << w.FinishText().toStdString();
    });
}

TEST_F(StatWizardEndToEnd, ATemplateThatFailsItsChecksumIsNeverInserted)
{
    using zb::testing::ScriptedAnswer;
    // Spoils the checksum of the template's answers. Four requests are expected up to the rescan,
    // so six prepared answers leave two to spare and no good template slips in.
    for (int i = 0; i < 6; ++i)
        dc->script().add(ScriptedAnswer::override(QStringLiteral("get_script"), 0)
                             .with(QStringLiteral("Data_Crc"), QStringLiteral("00000000")));
    runWizard([&](TfrmStatWizard &w) {
        w.findChild<QLineEdit *>(QStringLiteral("edMaster"))->setText(QStringLiteral("m1"));
        w.Next();
        ASSERT_TRUE(w.Active());
        EXPECT_EQ(sent("get_script").size(), 2); // at opening: two attempts, both refused
        w.WMRescanPages(home + QStringLiteral("/index.html"));
        // With no accepted template to use again, the rescan makes two more attempts: 2 + 2 = 4.
        // In the round trip the count stayed at one.
        EXPECT_EQ(sent("get_script").size(), 4);
        // A refused template is not kept on disk, so a later wizard cannot pick it up from there.
        EXPECT_FALSE(QFile::exists(zb::platform::corePath() + QStringLiteral("/embedded.js")));
        // Without a template the pages are listed but not analysed.
        for (const TLocalPage &r : w.LocalRows())
            EXPECT_EQ(r.Script, int(psNotAnalysed)) << r.FileName.toStdString();
        w.acSelectAllExecute();
        w.acEnableExecute();
        EXPECT_EQ(page(QStringLiteral("index.html")), sitePages().value(QStringLiteral("index.html")));
    });
    // The message reaches the main window's log through the event loop, possibly after the wizard
    // has closed, so events are pumped before talks is read.
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return !talks.isEmpty(); }));
    EXPECT_TRUE(talks.contains(QStringLiteral("Zembra cannot get your Vistrel tracking code from our Data Center. "
                                              "Please contact our Support")))
        << talks.join(QLatin1Char('\n')).toStdString();
}

} // namespace
