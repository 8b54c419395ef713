#pragma once
// Help contexts of the frames' controls: the "HelpContext" property of a
// widget (the host's help router reads it up the parent chain).

class QWidget;

namespace zb::searchui {

// Adds Offset to the help context of every widget placed directly on
// Parent that has one; controls deeper down are left alone.
void AddHelpContext(QWidget *Parent, int Offset);

} // namespace zb::searchui
