#pragma once
// Helpers shared by the tests.

#include <QtCore/QRect>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <functional>

class QAbstractItemView;
class QWidget;

namespace zb::testing {

// Folder of the built programs and modules.
QString binDir();
// Path of a built program or module ("zbregsvr", "libTestObject.so").
QString builtFile(const QString &name);
// Runs the Qt event loop until pred() is true or timeoutMs passes; answers pred().
bool processEventsUntil(const std::function<bool()> &pred, int timeoutMs = 5000);
// For tests with a browser engine, before the test main makes its
// application (from a static initialiser): the engine runs without its
// sandbox (tests may run as root) and without a GPU. Answers true.
bool prepareBrowserEngine();
// Loads a built module ("libTavrin.so") into this process and runs its
// DllRegisterServer, so its classes are in this process's registry. The
// module stays loaded; its handle goes to Module when one is asked for.
::testing::AssertionResult registerInProcess(const QString &name, void **Module = nullptr);

// Where a window would show Text as markup: every label, tool tip (of a
// widget, an action or a list's item) and list cell under Root that holds
// Text and that Qt would read as rich text, named "<kind> <object name>".
// Empty when each shows Text as the text it is.
QStringList markupShownAsMarkup(const QWidget *Root, const QString &Text);

// Where a window shows a text cut short: every shown label, button, check
// box, radio button, drop-down, group box title, tab and horizontal header
// section under Root whose text is wider than the room it is given (or that
// its parents clip, up to Root or a scroll area's viewport), described as
// "<kind> <class> <object name> "<text>": needs N px, has M". A text a
// window shortens itself ("...") fits by then and is not listed. Empty when
// every text shows whole.
QStringList textsCutShort(const QWidget *Root);

// The same for the cells of a list, table or tree view: every cell of a
// shown row (an expanded tree's children too) whose text is wider than the
// room its column gives it (less its indentation, check box and glyph), so
// that the view would draw it cut short ("Failed. Click t..."), described as
// "cell <class> <object name> "<text>": needs N px, has M".
QStringList cellsCutShort(const QAbstractItemView *View);

// Whether the style animates W (a busy progress bar's sliding): W is
// repainted first, which starts an animation the style wants.
bool styleAnimationRuns(QWidget *W);

// Every control that a shown tool bar under Root (or Root itself) puts
// behind its extension button ("»") for want of room, described as
// "control <class> <object name> "<text>": behind the extension button of
// <bar>". Empty when every tool bar shows all its controls.
QStringList controlsBehindExtension(const QWidget *Root);

// Whether Area of W, as W draws it, shows a text: at least 8 of its pixels
// stand apart in lightness (by more than 0.4) from its most common colour,
// the ground. A row whose text is painted in its ground's colour (a
// style-sheet rule on the items that leaves out the selected colours) has
// none.
bool drawnLegibly(QWidget *W, const QRect &Area);

// With ZB_SCREENSHOTS naming a folder: the widget as drawn, saved there as
// "<Name>.png" (to look at a window a test has built); else nothing.
void saveScreenshot(QWidget *Widget, const QString &Name);

} // namespace zb::testing
