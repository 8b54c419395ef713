// The update builder (zbmkupdate's library): what it refuses, what it leaves
// out and says so, and the signature that makes an update the maker's.

#include "testing/gtest/TestSupport.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updates/UpdateFixture.h"
#include "updater/common/UpdateSignature.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::testing;
using namespace zb::updater;

namespace {

// A missing file reads like an empty one, so only a check for content that must be there shows
// that the file was written.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(UpdateBuilder, NamesTheListCannotHoldAreRefused)
{
    // The list is made of lines, sections and quoted arguments, which these characters would
    // break. The third name would even open a section of its own and set the revision to 9.
    const char *const names[] = {"line\nbreak.txt", "carriage\rreturn.txt", "[revision.cfg]\nrevision=9",
                                 "quote\".txt", "tab\there.txt"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        // A fresh folder for each name: a list left by one round cannot be taken for the output of
        // the next.
        QTemporaryDir dir;
        WriteFile(dir.path() + "/new/" + QString::fromUtf8(name), "x");
        UpdateSpec spec;
        spec.newDir = dir.path() + "/new";
        spec.outDir = dir.path() + "/out";
        spec.revision = 2;
        EXPECT_THROW(MakeUpdate(spec), std::runtime_error);
        EXPECT_FALSE(QFile::exists(spec.outDir + "/update.lst"));
    }
}

TEST(UpdateBuilder, SymbolicLinksAreLeftOutAndNamed)
{
    QTemporaryDir dir;
    WriteFile(dir.path() + "/outside/secret.txt", "not part of the tree");
    WriteFile(dir.path() + "/new/a.txt", "a");
    // One link leads to a folder outside the tree, the other to a file inside it. Following the
    // first would publish outside/secret.txt; following the second would pack a.txt twice.
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", dir.path() + "/new/linked"));
    ASSERT_TRUE(QFile::link(dir.path() + "/new/a.txt", dir.path() + "/new/b.txt"));
    UpdateSpec spec;
    spec.newDir = dir.path() + "/new";
    spec.outDir = dir.path() + "/out";
    spec.revision = 2;
    const UpdateSummary s = MakeUpdate(spec);
    // Only a.txt counts: with no old folder given it is an added file, and the links are in
    // skipped instead. That list is compared as a whole, so its order (b.txt before linked)
    // matters too.
    EXPECT_EQ(s.added, 1);
    EXPECT_EQ(s.skipped, (QStringList{"b.txt (a symbolic link)", "linked (a symbolic link)"}));
    const QByteArray list = readBytes(spec.outDir + "/update.lst");
    EXPECT_FALSE(list.contains("secret")) << list.constData();
    EXPECT_FALSE(list.contains("b.txt")) << list.constData();
}

// zbmkupdate itself: relative folders, what it skipped, and the signature.
TEST(UpdateBuilder, TheProgramWorksWithRelativeFoldersAndSigns)
{
    QTemporaryDir dir;
    WriteFile(dir.path() + "/old/a.txt", "old a");
    WriteFile(dir.path() + "/new/a.txt", "new a");
    ASSERT_TRUE(QFile::link(dir.path() + "/new/a.txt", dir.path() + "/new/l.txt"));
    WriteFile(dir.path() + "/key.pem", TestUpdateKey(), 0, 0600);
    QProcess p;
    // The folders and the key are passed as bare names, so they resolve only if the program takes
    // them from its working directory.
    p.setWorkingDirectory(dir.path());
    // With both channels merged, the messages are found whether the program prints them as output
    // or as errors.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(builtFile("zbmkupdate"),
            {"--old", "old", "--new", "new", "--out", "out", "--revision", "3", "--key", "key.pem"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray output = p.readAll();
    ASSERT_EQ(p.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("skipped: l.txt (a symbolic link)\n")) << output.constData();
    EXPECT_TRUE(output.contains("replaced: 1\n")) << output.constData();
    const QByteArray list = readBytes(dir.path() + "/out/update.lst");
    const QByteArray package = readBytes(dir.path() + "/out/f00001.zpk");
    // The hash in the list is that of the package as it lies in the output folder, not of the
    // unpacked a.txt, and the list's lines end in CR LF.
    EXPECT_TRUE(list.contains(QByteArray("SHA256=" + Sha256Hex(package) + "\r\n"))) << list.constData();
    const QByteArray signature = readBytes(dir.path() + "/out/update.sig").trimmed();
    // The signature covers the list's signed form, not its raw bytes, so both sides must pass the
    // list through SignedListForm first.
    EXPECT_TRUE(VerifyEd25519(TestUpdatePublicKey(), SignedListForm(list), signature));
    // Another server's addresses for the packages keep the signature; any
    // other change breaks it.
    QByteArray moved = list;
    moved.replace("URL=f00001.zpk", "URL=https://mirror.example.test/f00001.zpk");
    EXPECT_TRUE(VerifyEd25519(TestUpdatePublicKey(), SignedListForm(moved), signature));
    QByteArray changed = list;
    changed.replace("revision=3", "revision=4");
    EXPECT_FALSE(VerifyEd25519(TestUpdatePublicKey(), SignedListForm(changed), signature));

    // Without the key's file: a message, nothing signed.
    p.start(builtFile("zbmkupdate"),
            {"--old", "old", "--new", "new", "--out", "out2", "--revision", "3", "--key", "missing.pem"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAll().contains("cannot read the key")) ;
}

TEST(UpdateSignature, ChecksRefuseWhatIsNotTheMakers)
{
    const QByteArray message = "[revision.cfg]\nrevision=5\n";
    const QByteArray good = SignEd25519(TestUpdateKey(), message);
    ASSERT_FALSE(good.isEmpty());
    QByteArray flipped = good;
    // The new character differs from the old one whatever that was. The fourth character is far
    // from the padding at the end, so the decoded bytes change as well.
    flipped[3] = flipped.at(3) == 'A' ? 'B' : 'A';
    // The key is read into the return value before the temporary folder is removed at the end of
    // the lambda.
    const QByteArray otherKey = [] {
        QTemporaryDir dir;
        QProcess::execute("openssl", {"genpkey", "-algorithm", "ed25519", "-out", dir.path() + "/k.pem"});
        return readBytes(dir.path() + "/k.pem");
    }();
    // Each refused case differs from the first, valid one in a single input, so a wrong result
    // points at the check that let it through.
    const struct
    {
        const char *name;
        QByteArray publicKey, message, signature;
        bool valid;
    } cases[] = {
        {"the maker's", TestUpdatePublicKey(), message, good, true},
        {"signature with blanks around", TestUpdatePublicKey(), message, " " + good + "\r\n", true},
        {"one byte of the message changed", TestUpdatePublicKey(), "[revision.cfg]\nrevision=6\n", good, false},
        {"one character of the signature changed", TestUpdatePublicKey(), message, flipped, false},
        {"not signed", TestUpdatePublicKey(), message, "", false},
        {"not base64", TestUpdatePublicKey(), message, "!!!!", false},
        {"a short signature", TestUpdatePublicKey(), message, good.left(40), false},
        {"another key's signature", TestUpdatePublicKey(), message, SignEd25519(otherKey, message), false},
        {"no key installed", QByteArray(), message, good, false},
        {"a private key in place of the public one", TestUpdateKey(), message, good, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VerifyEd25519(c.publicKey, c.message, c.signature), c.valid) << c.name;
    // The signed form: line breaks and blank lines do not count, URL values do not.
    EXPECT_EQ(SignedListForm("[a]\r\nURL=http://x/1\r\n\r\n Url = y\r\nCRC=1\r\n"), "[a]\nURL=\nURL=\nCRC=1\n");
    // The two key constants must be a pair, or the valid cases above would fail for a reason that
    // has nothing to do with the checks.
    EXPECT_EQ(PublicKeyOf(TestUpdateKey()), TestUpdatePublicKey());
}
