// The editor window on a page of more than 10 MB: it opens, takes a grid
// edit and saves with every byte outside the edit kept.
#include "tools/metaeditor/engine/PageDocument.h"
#include "tools/metaeditor/ui/VisualEditor.h"
#include "tools/metaeditor/ui/frmDoriel.h"

#include "platform/ui/Dialogs.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

using namespace zb::metaeditor;
using zb::testing::processEventsUntil;

namespace {

// Builds a page of about 11 MB on disk, opens it in the real editor window, changes the title
// through the grid, saves and compares the file with the expected bytes. This constant is
// initialised before the tests run, so the browser engine is prepared before a window is created.
const bool kEngineSetUp = zb::testing::prepareBrowserEngine();

QByteArray bytesOf(const QString &Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(LargePage, ATitleEditInAPageOfMoreThan10MBSaves)
{
    QTemporaryDir dir;
    QByteArray page("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Big</title></head>\n<body>\n");
    const QByteArray para("<p>Grüße aus einem großen Dokument, Absatz mit <a href=\"x.htm\">Verweis</a> und &copy;.</p>\n");
    // The size is tested before each paragraph is added, so the page ends slightly above 11534336
    // bytes.
    while (page.size() < 11 * 1024 * 1024)
        page += para;
    page += "</body></html>\n";
    const QString path = dir.filePath(QStringLiteral("big.htm"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(page);
    }
    QStringList boxes;
    // Every message box is answered with OK and recorded, so an unexpected question fails the
    // check below instead of blocking the run.
    zb::platform::SetDialogHook([&](const QString &Msg, zb::platform::TMsgDlgType, int) {
        boxes << Msg;
        return zb::platform::mrOk;
    });
    auto *form = new TDorielForm;
    form->ChooseSaveFile = [&](const QString &) { return path; };
    form->show();
    ASSERT_TRUE(processEventsUntil([&] { return form->Ready() && form->Editor()->BridgeReady(); }, 120000));
    ASSERT_TRUE(form->LoadFromFile(path));
    ASSERT_TRUE(processEventsUntil([&] { return form->Ready(); }, 400000));
    form->Grid(TGridKind::Meta)->item(0, 1)->setText(QStringLiteral("Groß"));
    ASSERT_TRUE(form->SaveToFile(path)) << form->LastPatchFailure().toStdString();
    // The title must have been patched into the text as read, not written by saving the whole page
    // anew.
    EXPECT_FALSE(form->LastSaveWhole());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    // The sharp s becomes the two UTF-8 bytes C3 9F.
    EXPECT_EQ(bytesOf(path), QByteArray(page).replace("<title>Big</title>", "<title>Gro\xC3\x9F</title>"));
    form->OnCloseQuery = nullptr;
    delete form;
    zb::platform::SetDialogHook(nullptr);
}

} // namespace
