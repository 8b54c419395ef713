// Saves a large sites list again and again until it is killed (at most a
// thousand times): the parent kills it in the middle of a save.
#include "host/datas/uDatas.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

using namespace zb::host;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    THostSettings s = DefaultHostSettings();
    s.CorePath = QString::fromLocal8Bit(argv[1]);
    s.User.UserName = QStringLiteral("web@master.test");
    s.User.CipherKey = QStringLiteral("k3y");
    TDatas d(s);
    d.LoadFoldersAndSites();
    zb::dataset::DataSet &sites = d.SitesCDS();
    TMasterLinkOff off(sites);
    int next = 0;
    auto add = [&] {
        sites.AppendRecord({QStringLiteral("1"), QStringLiteral("s%1").arg(++next), QStringLiteral("http://x.test/"),
                            QStringLiteral("Site number %1 with a longer description").arg(next), false,
                            QString(), 1});
    };
    // Under AddressSanitizer filling is several times slower; a tenth keeps
    // the first save within the parent's wait and still takes a while.
#ifdef __SANITIZE_ADDRESS__
    constexpr int kSites = 20000;
#else
    constexpr int kSites = 200000;
#endif
    for (int i = 0; i < kSites; ++i)
        add();
    for (int round = 0; round < 1000; ++round) {
        std::printf("saving %d\n", round);
        std::fflush(stdout);
        d.SaveSites(false);
        add();
    }
    return 0;
}
