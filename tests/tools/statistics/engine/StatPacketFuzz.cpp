/*
 * Feeds one byte string to the markup parser, the XML packet loader and the table file loader in
 * turn and returns the first broken rule as text, or an empty string. Each stage starts from fresh
 * objects, so nothing carries over between them. The fuzz entry runs the same checks and turns a
 * finding into an abort, which libFuzzer reports as a crash.
 */
#include "StatPacketFuzz.h"

#include "tools/statistics/engine/StatTables.h"
#include "tools/statistics/engine/XmlParser.h"

#include "platform/dataset/DataSetTypes.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zb::stat;

namespace {

// Uses an explicit work list instead of recursion, so deep nesting in the input costs heap and not
// call stack.
QString checkTree(const THierarchyNode *Root)
{
    std::vector<const THierarchyNode *> todo{Root};
    while (!todo.empty()) {
        const THierarchyNode *n = todo.back();
        todo.pop_back();
        for (int i = 0; i < n->GetCount(); ++i) {
            if (n->GetItem(i)->GetParent() != n)
                return QStringLiteral("a child does not name its parent");
            todo.push_back(n->GetItem(i));
        }
    }
    return {};
}

} // namespace

QString checkStatReaders(const QByteArray &Data)
{
    TXMLParser parser;
    int warnings = 0;
    parser.OnSyntaxWarning = [&](TCustomMLParser *, const QString &) { ++warnings; };
    parser.Parse(Data);
    if (QString e = checkTree(parser.Root()); !e.isEmpty())
        return e;

    DataSet packet;
    try {
        // A refused packet is an accepted outcome; only a load that reports success must leave a
        // column behind.
        if (LoadXmlPacket(packet, Data) && packet.FieldCount() == 0)
            return QStringLiteral("an open packet table without columns");
    } catch (const zb::dataset::EDatabaseError &) {
        // a column type or count the table cannot take: the documented failure
    }

    DataSet table;
    if (LoadTableBytes(table, Data) && table.Active()) {
        // Saved bytes go into a fresh table. Only row and column counts are compared, not cell
        // values.
        const QByteArray again = TableFileBytes(table);
        DataSet back;
        if (!LoadTableBytes(back, again))
            return QStringLiteral("a loaded table file does not load again after saving");
        if (back.RecordCount() != table.RecordCount() || back.FieldCount() != table.FieldCount())
            return QStringLiteral("a table file changed its shape on the way back");
    }
    return {};
}

int fuzzStatReaders(const std::uint8_t *data, std::size_t size)
{
    const QString finding =
        checkStatReaders(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (!finding.isEmpty()) {
        std::fprintf(stderr, "%s\n", finding.toUtf8().constData());
        std::abort();
    }
    return 0;
}
