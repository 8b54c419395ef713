// The host mirrors an account of 2,000 folders, 20,000 sites and 100,000
// pages from the local data centre (in this process, over loopback, TLS for
// the log-on), then follows a change of one site. Prints "name: value unit".
#include "host/datas/uAccount.h"
#include "host/datas/uDatas.h"

#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace zb::host;

namespace {

// The account's size. main overwrites all three from the command line before anything reads them,
// and settle compares the host's record counts with the same values that populateAccount was
// given.
int kFolders = 2000, kSites = 20000, kPages = 100000;

// The main window without windows: every dialog is answered at once.
class BenchHost : public QObject, public zb::platform::MessageTarget, public IAccountHost
{
public:
    // Set by main once the account exists, since the account's constructor needs this host first.
    // Until then handleMessage answers false.
    THostAccount *account = nullptr;
    // Raised by Talk and AppException; any count above 0 makes the run end with exit code 1.
    // MessageDlg prints its text but leaves this alone.
    int errors = 0;

    bool handleMessage(zb::platform::UINT m, zb::platform::WPARAM w, zb::platform::LPARAM l,
                       zb::platform::LRESULT &r) override
    {
        // The result is 1 whatever the account answers, because its handler is not handed r.
        r = 1;
        return account && account->handleMessage(m, w, l);
    }
    zb::platform::HWND MainHandle() const override { return zb::platform::handleOf(const_cast<BenchHost *>(this)); }
    void SetBusy(bool, bool) override {}
    void OpenWaitSplash(const QString &) override {}
    void CloseWaitSplash() override {}
    bool WaitSplashShown() const override { return false; }
    int MessageDlg(const QString &msg, TMsgDlgType, int, int, const QString &) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(msg));
        return mrNo;
    }
    bool Talk(const QString &, const QString &, const QString &msg, int, double) override
    {
        ++errors;
        std::fprintf(stderr, "talk: %s\n", qPrintable(msg));
        return true;
    }
    void AppException(std::exception_ptr e) override
    {
        // Counted before the type is known, so an exception that does not derive from
        // std::exception still fails the run, though nothing is printed for it.
        ++errors;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &x) {
            std::fprintf(stderr, "exception: %s\n", x.what());
        } catch (...) {
        }
    }
    void DebugTrace(const QString &) override {}
    void ShowConnectionState(bool) override {}
    void ShowNewsCount(int) override {}
    void NewsReminder(const QString &) override {}
    void ShowUpdateBar(bool) override {}
    QList<QUuid> GarbageCollectors() const override { return {}; }
    QStringList HostArguments() const override { return {}; }
    QString SupportAddress() const override { return {}; }
    // No dialog supplies a user, so the credentials have to be stored beforehand; main does that
    // with WriteUser.
    bool LoginDialog(TUserInfo &) override { return false; }
    bool ChangePasswordDialog(QString &) override { return false; }
    bool ForgotPasswordDialog(QString &) override { return false; }
    bool MasterPasswordDialog(const QString &, QString &, bool &) override { return false; }
};

// Runs the registration program once per module, one after the other, and stops at the first that
// fails to start, takes over 30 seconds or exits with a code other than 0. The child inherits the
// environment, so ZEMBRA_HOME has to be set before this is called.
bool registerModules()
{
    for (const char *module : {"libTavrin.so", "libTormel.so"}) {
        QProcess p;
        p.start(QStringLiteral(ZB_BIN_DIR "/zbregsvr"), {QStringLiteral("-s"), QStringLiteral(ZB_BIN_DIR "/") + QLatin1String(module)});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return false;
    }
    return true;
}

// The guard lives until the count has been read and ends on return, so it does not stay in force
// between the polls of settle.
int siteCount(TDatas &d)
{
    TMasterLinkOff off(d.SitesCDS());
    return d.SitesCDS().RecordCount();
}

// Runs the event loop until the data centre has nothing left to announce
// and the lists hold what it holds (at most two minutes).
bool settle(zb::testing::ProjectsStore &ps, qint64 account, TDatas &d, int pages)
{
    QElapsedTimer t;
    t.start();
    // The limit depends on the account: 20,000 sites get 120,000 ms, 5,000 or fewer get 10,000 ms.
    // It is tested between passes only, so a long pass can overrun it.
    while (t.elapsed() < (kSites > 5000 ? 120000 : 10000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // All three must hold in the same pass. Record counts alone would not do after an edit,
        // which leaves them as they were; there the empty notice list is what ends the wait.
        if (!ps.notices(account).isEmpty() || siteCount(d) != kSites || d.FoldersCDS().RecordCount() != kFolders)
            continue;
        // A negative count skips the pages, as main does for the single change. Otherwise they are
        // loaded only once folders and sites are complete, and that load falls within the time
        // main measures.
        if (pages >= 0) {
            if (!d.PagesCDS().Active())
                d.LoadPages();
            TMasterLinkOff off(d.PagesCDS());
            if (d.PagesCDS().RecordCount() != pages)
                continue;
        }
        return true;
    }
    // Shows which condition held the wait up; -1 pages means the page list was never opened.
    std::fprintf(stderr, "not settled: %lld notices, %d folders, %d sites, %d pages\n",
                 static_cast<long long>(ps.notices(account).size()), d.FoldersCDS().RecordCount(), siteCount(d),
                 d.PagesCDS().Active() ? d.PagesCDS().RecordCount() : -1);
    for (const auto &n : ps.notices(account).mid(0, 5))
        std::fprintf(stderr, "  %s=%s %d\n", qPrintable(n.kind), qPrintable(n.entry), n.state);
    return false;
}

} // namespace

// The order of the set-up matters: the core folder comes first, then the modules, the data centre
// with its certificate and address, the stored user, and only then the host's own objects.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Smaller accounts for a quick look: bench_sync FOLDERS SITES PAGES
    if (argc == 4) {
        kFolders = std::atoi(argv[1]);
        kSites = std::atoi(argv[2]);
        kPages = std::atoi(argv[3]);
    }
    // Declared ahead of the data centre and the host's objects, so it is destroyed after them and
    // the folder outlives everything that may use it.
    QTemporaryDir core(QDir::tempPath() + QStringLiteral("/zbbench-XXXXXX"));
    if (!core.isValid())
        return 1;
    // The variable reaches the registration processes started below, the call sets the path within
    // this process.
    qputenv("ZEMBRA_HOME", core.path().toLocal8Bit());
    zb::platform::setCorePath(core.path());
    if (!registerModules()) {
        std::fprintf(stderr, "bench_sync: cannot register the modules\n");
        return 1;
    }

    zb::testing::DataCentreOptions o;
    o.certificates = zb::testing::makeCertificateSet();
    zb::testing::DataCentre dc(o);
    QString error;
    if (!dc.start(&error)) {
        std::fprintf(stderr, "bench_sync: %s\n", qPrintable(error));
        return 1;
    }
    // The host gets the authority's certificate from the same set the data centre was started
    // with. Closing the file writes out what is still buffered before the log-on.
    QFile ca(core.path() + QLatin1Char('/') + o.certificates->caHashName);
    if (!ca.open(QIODevice::WriteOnly))
        return 1;
    ca.write(o.certificates->caPem);
    ca.close();
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"), true)
        .writeString(QStringLiteral("ServiceURL"), dc.url());

    zb::testing::ProjectsStore ps(dc.store());
    QElapsedTimer t;
    t.start();
    const qint64 account =
        ps.populateAccount(QStringLiteral("bench@zembra.test"), QStringLiteral("bench"), QStringLiteral("k3y"),
                           kFolders, kSites, kPages);
    std::printf("populate_account: %lld ms\n", static_cast<long long>(t.elapsed()));
    {
        // Name and password must equal those given to populateAccount above, or the log-on would
        // be for another account.
        TUserInfo u;
        u.UserName = QStringLiteral("bench@zembra.test");
        u.Password = QStringLiteral("bench");
        u.AutoLogin = WordBool16True;
        TTavrinProvider().WriteUser(u);
    }

    // Host and data are declared before the account that is built on them, so they are destroyed
    // after it.
    BenchHost host;
    TDatas datas(ReadHostSettings());
    datas.MainWindow = host.MainHandle();
    THostAccount account_(host, datas);
    host.account = &account_;
    datas.LoadFoldersAndSites();

    // Restarted here so that populating and the first local load stay out of the figure; log-on
    // and settling are both in it.
    t.restart();
    const bool logged = account_.LogOnToDataCenter();
    if (qEnvironmentVariableIsSet("ZB_BENCH_DETAIL"))
        std::fprintf(stderr, "log-on returned after %lld ms\n", static_cast<long long>(t.elapsed()));
    if (!logged || !settle(ps, account, datas, kPages)) {
        std::fprintf(stderr, "bench_sync: the first mirror did not complete\n");
        return 1;
    }
    std::printf("first_full_mirror: %lld ms\n", static_cast<long long>(t.elapsed()));
    std::printf("first_full_mirror_sites: %d sites\n", siteCount(datas));

    // One site changes on the data centre; the next answer brings the notice.
    const auto sites = dc.store().sites(account);
    // A copy of the middle entry, index 10,000 of 20,000; the store changes only through editSite.
    zb::testing::Site s = sites[kSites / 2];
    s.description = QStringLiteral("Changed site");
    ps.editSite(s);
    // Restarted after the edit, so the time covers the request, the wait and the lookup below.
    t.restart();
    account_.Communicate(QStringLiteral("unsupp"), QStringLiteral("&data="));
    if (!settle(ps, account, datas, -1)) {
        std::fprintf(stderr, "bench_sync: the change did not arrive\n");
        return 1;
    }
    TMasterLinkOff off(datas.SitesCDS());
    // settle proves only that no notice is left and the counts fit. Reading the description back
    // shows that the new text itself reached the host.
    const bool arrived = datas.SitesCDS().Lookup(QStringLiteral("SiteID"), QString::number(s.id),
                                                 QStringLiteral("SiteDesc")).toString() == s.description;
    std::printf("one_site_change_sync: %lld ms\n", static_cast<long long>(t.elapsed()));
    // A change that did not arrive counts as one more error: 0 from the host then prints 1.
    std::printf("errors: %d count\n", host.errors + (arrived ? 0 : 1));
    return arrived && host.errors == 0 ? 0 : 1;
}
