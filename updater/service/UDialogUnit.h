#pragma once
// TUDialog: the update's message boxes. ShowMsgBox is a standard box (style
// and answer codes are the system's: 21 Retry/Cancel with the error icon ->
// 4 or 2); ShowCustomMsgBox shows one button per caption of a comma text
// (zb::platform::fromCommaText) and answers the pressed caption ("" when the box was closed otherwise). Each call
// writes a "Begin" and an "End" line to the debug log.
//
// What actually shows a box is the process's dialog policy: the service module
// installs one with widgets when the process has a QApplication; without one
// (a headless run) the default answers Cancel (2) and "" at once, so no
// question waits for nobody. Tests install a policy that answers as they say.

#include "updater/service/DebugLine.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace zb::updater {

// Message-box style bits and answers used by the service.
inline constexpr qint32 MB_RETRYCANCEL_ERROR = 21; // Retry and Cancel, error icon
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// System icon identifiers of ShowCustomMsgBox.
inline constexpr qint32 IDI_APPLICATION = 32512, IDI_ERROR = 32513, IDI_QUESTION = 32514, IDI_WARNING = 32515,
                        IDI_INFORMATION = 32516;

struct TCustomBox
{
    QString Text;
    QString Caption;
    qint32 IcoType = 0;
    QStringList Buttons;
    QString DefButton; // the caption that gets the focus and the default style; exact match
};

class IDialogPolicy
{
public:
    virtual ~IDialogPolicy() = default;
    // Style: the system's message-box style bits. Answers the button code; 0
    // when no box could be shown.
    virtual int MessageBox(const QString &Text, const QString &Caption, qint32 Style) = 0;
    // The pressed caption, or "".
    virtual QString CustomBox(const TCustomBox &box) = 0;
};

// The process's policy (never null); setDialogPolicy(nullptr) restores the headless default.
IDialogPolicy &dialogPolicy();
void setDialogPolicy(std::shared_ptr<IDialogPolicy> policy);

// Geometry of a custom box, in pixels.
struct TCustomBoxMetrics
{
    int textHeight = 0;   // the text wrapped into 300 pixels
    int lineWidth = 0;    // the text on one line
    int lineHeight = 0;
    int iconWidth = 32, iconHeight = 32, captionHeight = 20;
    int screenWidth = 1024, screenHeight = 768;
};
struct TCustomBoxLayout
{
    int textWidth = 0, textHeight = 0;
    int width = 0, height = 0, left = 0, top = 0;
    int buttonsLeft = 0, buttonsTop = 0; // first button; the next are 107 to the right
    int textLeft = 0, textTop = 12;
};
TCustomBoxLayout LayoutCustomBox(const TCustomBoxMetrics &m, int buttonCount);

class TUDialog
{
public:
    void setDebugLog(IDebugLineSink *log) { m_debug = log; }
    int ShowMsgBox(const QString &Text, const QString &Caption, qint32 MsgType);
    QString ShowCustomMsgBox(const QString &Text, const QString &Caption, qint32 IcoType, const QString &Buttons,
                             const QString &DefButton);

private:
    IDebugLineSink *m_debug = nullptr;
};

} // namespace zb::updater
