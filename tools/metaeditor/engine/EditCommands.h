#pragma once
// The editing commands of the editor window by their numbers, as the
// visual view's bridge runs them (the browser's execCommand names), and the
// rules that turn the document's command state into tool-bar state.
//
//   if (auto name = DocCommandName(kGroupHtml, 2184))  // "insertOrderedList"
//       bridge.exec(*name, value);
//
// Pure functions, any thread.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <QtCore/QVariant>

#include <optional>

namespace zb::metaeditor {

// The two command groups of the document's command target.
inline constexpr QUuid kGroupHtml{0xDE4BA900, 0x59CA, 0x11CF, 0x95, 0x92, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
inline constexpr QUuid kGroupEditView{0x2582F1C0, 0x084E, 0x11D1, 0x9A, 0x0E, 0x00, 0x60, 0x97, 0xC9, 0xB3, 0x44};

// Document command numbers of the HTML group.
enum TDocCommand : int {
    cmdRedo = 29,
    cmdUndo = 43,
    cmdFind = 67,
    cmdHyperlink = 2124,
    cmdHorizontalLine = 2150,
    cmdImage = 2168,
    cmdOrderedList = 2184,
    cmdUnorderedList = 2185,
    cmdIndent = 2186,
    cmdOutdent = 2187,
    cmdGetBlockFormats = 2233,
    cmdBlockFormat = 2234,
};
// Edit-view group: the view options.
enum TViewCommand : int { cmdShowBorders = 55, cmdShowDetails = 56 };
// The editing control's own commands.
enum TControlCommand : int { ctlCopy = 5002, ctlCut = 5003, ctlPaste = 5032, ctlUndo = 5049 };

// The browser command a number stands for; nothing for a number the editor
// does not know (or one that has no browser command: find, the format list,
// the view options).
std::optional<QString> DocCommandName(const QUuid &Group, int Number);
std::optional<QString> ControlCommandName(int Number);

// Command flags as QueryDocCommand answers them.
enum TCommandFlag : int { cfSupported = 1, cfEnabled = 2, cfLatched = 4 };
// A list button is down when its command is both enabled and latched.
bool ListButtonDown(int Flags);

// The paragraph formats offered (the "Font Style" box) and their tags.
QStringList BlockFormatNames();
// "Heading 1" -> "h1"; empty for an unknown name.
QString BlockFormatTag(const QString &Name);
// The browser's current block ("h1", "p", "") -> its format name.
QString BlockFormatName(const QString &Tag);

enum class TAlignment { Left, Center, Right };
// Right wins over centre, centre over left.
TAlignment AlignmentOf(bool Right, bool Center);

// True when a command value read from the document means true.
bool CommandValueTrue(const QVariant &Value);
// SetCommandValue sends a command only when the new value differs from the
// current one; values compare as the browser reports them (text, without
// regard to case or surrounding quotes).
bool CommandValueDiffers(const QVariant &Current, const QVariant &Value);
// The font size as "Font Size" lists it: a whole number above 0, else 0.
int FontSizeOf(const QVariant &Value);

// The block of 0xRRGGBB from the colour dialog as the command takes it.
QString ColorValue(unsigned Rgb);

} // namespace zb::metaeditor
