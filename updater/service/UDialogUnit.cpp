/*
 * Puts message-box questions to the one policy object installed for the process, or to a built-in
 * fallback that answers without showing anything. The dialog object adds a Begin and an End line
 * to the debug log around each question, while callers that go to the policy directly leave no
 * such lines. The box geometry is plain arithmetic on measured sizes and touches no shared state.
 */
#include "updater/service/UDialogUnit.h"

#include "updater/service/UCommonUnit.h"

#include "platform/text/StringList.h"

#include <QtCore/QMutex>

namespace zb::updater {

namespace {

class HeadlessPolicy final : public IDialogPolicy
{
public:
    // Cancel also ends retry loops such as the one in TUDebugLog::Put, which repeats only on
    // IDRETRY.
    int MessageBox(const QString &, const QString &, qint32) override { return IDCANCEL; }
    QString CustomBox(const TCustomBox &) override { return {}; }
};

QMutex g_policyLock;
std::shared_ptr<IDialogPolicy> g_policy;

const QString kDialog = QStringLiteral("UDialog");

} // namespace

IDialogPolicy &dialogPolicy()
{
    static HeadlessPolicy headless;
    // Guards only the pointer: it is released on return, so an open box does not block other
    // threads here.
    QMutexLocker lock(&g_policyLock);
    // The policy object lives until the process ends or it is replaced; a
    // replaced policy is never replaced while a box of it is open (tests).
    return g_policy ? *g_policy : headless;
}

void setDialogPolicy(std::shared_ptr<IDialogPolicy> policy)
{
    QMutexLocker lock(&g_policyLock);
    g_policy = std::move(policy);
}

TCustomBoxLayout LayoutCustomBox(const TCustomBoxMetrics &m, int buttonCount)
{
    TCustomBoxLayout l;
    l.textWidth = m.textHeight > m.lineHeight ? 300 : m.lineWidth;
    l.textHeight = m.textHeight;
    // Buttons are 100 wide with gaps of 7, so two take 207; without buttons the row is 0, not -7.
    const int buttonsRow = buttonCount > 0 ? buttonCount * 107 - 7 : 0;
    const int contentHeight = qMax(m.textHeight, m.iconHeight);
    const int contentWidth = qMax(m.iconWidth + 12 + l.textWidth, buttonsRow);
    l.width = contentWidth + 24;
    l.height = m.captionHeight + contentHeight + 59;
    l.left = m.screenWidth / 2 - l.width / 2;
    l.top = m.screenHeight / 2 - l.height / 2;
    l.textLeft = m.iconWidth + 24;
    l.buttonsLeft = (l.width - buttonsRow) / 2;
    l.buttonsTop = contentHeight + 24;
    return l;
}

int TUDialog::ShowMsgBox(const QString &Text, const QString &Caption, qint32 MsgType)
{
    LoggedCall call(m_debug, kDialog,
                    QStringLiteral("ShowMsgBox Text=%1 Caption=%2 MsgType=%3").arg(Text, Caption).arg(MsgType));
    const int res = dialogPolicy().MessageBox(Text, Caption, MsgType);
    call.end(QStringLiteral("ShowMsgBox Result=%1").arg(res));
    return res;
}

QString TUDialog::ShowCustomMsgBox(const QString &Text, const QString &Caption, qint32 IcoType, const QString &Buttons,
                                   const QString &DefButton)
{
    // All five values go into one arg call, so a "%1" inside the text is not taken for a
    // placeholder.
    LoggedCall call(m_debug, kDialog,
                    QStringLiteral("ShowCustomMsgBox Text=%1 Caption=%2 MsgType=%3 Buttons=%4 DefButton=%5")
                        .arg(Text, Caption, QString::number(IcoType), Buttons, DefButton));
    const QString res = dialogPolicy().CustomBox({Text, Caption, IcoType, zb::platform::fromCommaText(Buttons), DefButton});
    call.end(QStringLiteral("ShowCustomMsgBox Result=") + res);
    return res;
}

} // namespace zb::updater
