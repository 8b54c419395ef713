// Replays the committed inputs of every fuzz target through its entry, one
// case per target (FuzzCorpus.<name>): no fuzzing, seconds in all. An entry
// reports a fault by crashing or aborting, which fails the case's run.

#include "testing/fuzz/FuzzEntries.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

class CorpusReplay : public ::testing::Test
{
public:
    explicit CorpusReplay(const zb::testing::FuzzEntry &entry) : m_entry(entry) {}

    void TestBody() override
    {
        const QDir dir(QString::fromUtf8(m_entry.corpus));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        ASSERT_FALSE(files.isEmpty()) << "no inputs in " << m_entry.corpus;
        for (const QString &name : files) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
            const QByteArray bytes = f.readAll();
            SCOPED_TRACE(qPrintable(name));
            EXPECT_EQ(m_entry.run(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())), 0);
        }
        // The empty input too.
        EXPECT_EQ(m_entry.run(reinterpret_cast<const std::uint8_t *>(""), 0), 0);
    }

private:
    const zb::testing::FuzzEntry &m_entry;
};

const bool registered = [] {
    for (const zb::testing::FuzzEntry *e = zb::testing::kFuzzEntries; e->name; ++e)
        ::testing::RegisterTest("FuzzCorpus", e->name, nullptr, nullptr, __FILE__, __LINE__,
                                [e]() -> ::testing::Test * { return new CorpusReplay(*e); });
    return true;
}();

} // namespace
