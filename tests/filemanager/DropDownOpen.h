#pragma once
// Driving a drop-down edit in tests: its arrow runs a local loop until the
// popup closes, so what a test does with the open popup runs inside it.

#include "filemanager/controls/uSTComboEdits.h"

#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace zb::filemanager::test {

// Clicks Arrow and runs Inside once the popup's loop runs; returns when the
// popup has closed. A popup that Inside leaves open is closed (without
// accepting) after a while and fails the test.
inline void whileOpen(TSTCustomDropDownEdit &Edit, TSTEditButton *Arrow, const std::function<void()> &Inside)
{
    bool ran = false;
    QTimer start, guard;
    start.setSingleShot(true);
    guard.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&] {
        ran = true;
        EXPECT_TRUE(Edit.Popup()->Running());
        Inside();
    });
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the popup stayed open";
        Edit.Popup()->ClosePopup(false);
    });
    start.start(0);
    guard.start(10000);
    Arrow->Button()->click();
    EXPECT_TRUE(ran) << "the popup did not open";
    EXPECT_FALSE(Edit.Popup()->isVisible());
}

} // namespace zb::filemanager::test
