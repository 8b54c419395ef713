// Saves one report archive again and again, for the test of two processes
// saving the same document: wendrix_doc_writer <folder/> <file> <id> <count>.
// Starts after a line on standard input, so that the writers begin together.
#include "shared/Wendrix/MaxSUtils.h"

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 64;
    std::string go;
    std::getline(std::cin, go);
    const int count = args[4].toInt();
    try {
        for (int round = 0; round < count; ++round) {
            TRepArcMenager archive;
            archive.SetRoot(args[1]);
            archive.SetRepStream(QStringLiteral("Shared"));
            archive.SetRepFileMask(args[3]);
            for (int i = 0; i < 40; ++i) {
                TReportItem *item = archive.ReportItems()->Add();
                item->ReportTitle = QStringLiteral("%1 round %2").arg(args[3]).arg(round);
                item->ReportFileName = QStringLiteral("%1-%2.htm").arg(args[3]).arg(i);
            }
            archive.SaveToDocFile(args[2]);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
