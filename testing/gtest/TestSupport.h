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

// Where a window shows a text cut short, as the user sees it: every shown
// label, button, check box, radio button, line edit (its text, else its
// placeholder), drop-down, group box title, tab, horizontal header section
// and list, table or tree cell (of the shown levels) under Root whose text
// needs more room than it has. The room is what the widget gives the text
// less what hides part of the widget: its parents, the edge of its window,
// the edge of the visible part of the host's client area (whose scroll bars
// do not count: a tool window must show its own parts), and the edge of a
// list that cannot scroll there; a scroll area that can scroll brings its
// contents in. A wrapped label or cell needs the lines its text runs onto;
// a button that shortens its caption itself ("Submit maxim...") shows a
// part only; a cell whose hint shows the whole text is read there.
// Described as "<kind> <class> <object name> "<text>": needs N px, has M"
// (or what else cuts it). Wholly out of sight is controlsOutOfReach's.
// Empty when every text shows whole.
QStringList textsCutShort(const QWidget *Root);

// Every shown control and text under Root that the user cannot reach: wholly
// outside the visible area (of its window, or of the host's client area,
// whose scroll bars do not count) with no scroll bar of its own window to
// bring it in, given no room at all, or a list, edit or slider with more
// than a few pixels of it out of sight; described as "control <class>
// <object name> ["<text>"]: out of reach, ...". Empty when everything is in
// reach.
QStringList controlsOutOfReach(const QWidget *Root);

// The cells of a list, table or tree view: every cell of a shown row (an
// expanded tree's children too) whose text is wider than the room its column
// gives it (less its indentation, check box and glyph), so that the view
// would draw it cut short ("Failed. Click t..."), described as
// "cell <class> <object name> "<text>": needs N px, has M".
QStringList cellsCutShort(const QAbstractItemView *View);

// Drags Bar (a splitter's bar) by D pixels across as a hand does, through
// the window system: pressed at its middle, moved 8 pixels at a time with
// the window laid out between the moves, released. The window hands each
// move to the widget the mouse was pressed on while that stays shown, else
// to the one under the mouse, whatever the bar does under it.
void dragAsAHand(QWidget *Bar, int D);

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
