// Renders a report template whose cycle block has 100,000 rows and prints
// the time and the output rate. Goal: at least 50 MB/s of output.
#include "shared/Wendrix/TemplParser.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int rows = 100000;
    const QString templ = dir.filePath(QStringLiteral("templ.htm"));
    {
        // The inner block closes the file, so the whole template is on hand before the parser
        // opens it by name.
        QFile f(templ);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("<html><head><title>%TITLE%</title></head><body>\n<table>\n"
                "<HLT_ROW><tr><td>%No%</td><td><a href=\"%URL%\">%URL%</a></td><td>%KEYWORD%</td>"
                "<td>%POS%</td><td>%ENGINE%</td></tr>\n</HLT_ROW></table>\n%FOOTER%</body></html>\n");
    }

    TTemplateParser parser;
    // This prefix and the block's name ROW together give the tag HLT_ROW used in the template.
    parser.SetBlocDic(QStringLiteral("HLT_"));
    parser.GetVariableList() = {QStringLiteral("%TITLE%=Positions of example.com"),
                                QStringLiteral("%FOOTER%=Made with Zembra"),
                                QStringLiteral("%ENGINE%=Google")};
    TBloc *row = parser.GetBlocsList()->Add();
    row->SetName(QStringLiteral("ROW"));
    row->SetBlocType(btCycle);
    // The loop below must append its values in this order, four to a row. %ENGINE% is not among
    // them and comes from the parser's general list.
    row->SetLocalVariables({QStringLiteral("%No%"), QStringLiteral("%URL%"), QStringLiteral("%KEYWORD%"),
                            QStringLiteral("%POS%")});
    QStringList &values = row->GetCycleVarValues();
    values.reserve(rows * 4);
    for (int i = 0; i < rows; ++i) {
        // For i = 100 the four values are 101, page-100, keyword number 3 (100 % 97) and position
        // 1 (100 % 50 + 1).
        values.append(QString::number(i + 1));
        values.append(QStringLiteral("http://www.example.com/catalogue/page-%1.html").arg(i));
        values.append(QStringLiteral("search engine optimisation %1").arg(i % 97));
        values.append(QString::number(i % 50 + 1));
    }
    parser.SetTemplFileName(templ);
    parser.SetOutFileName(dir.filePath(QStringLiteral("report.htm")));

    QElapsedTimer timer;
    // Started after the 400,000 values are built, so only the rendering is timed.
    timer.start();
    parser.ParsTemplate();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double bytes = double(QFileInfo(parser.OutFileName()).size());

    std::printf("template_rows: %d rows\n", rows);
    std::printf("template_output: %.0f bytes\n", bytes);
    std::printf("template_render_time: %.1f ms\n", seconds * 1000.0);
    // A megabyte is 10^6 bytes here: 20,000,000 bytes in 0.25 s print as 80.0. A report that was
    // not written has size 0 and gives a rate of 0.
    std::printf("template_output_rate: %.1f MB/s\n", bytes / 1e6 / seconds);
    return 0;
}
