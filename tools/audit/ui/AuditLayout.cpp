/*
 * Drives the status panel's texts and moving gauge, and the text-label mode of the tool bars with
 * its stored form. The gauge panel stays hidden: each change it reports is painted into a pixmap
 * that the status label shows. For tool bars, a button's "Tag" property on a main bar remembers
 * its width with text while only icons are shown, and saving and restoring carry that value along
 * with the current width.
 */
#include "tools/audit/ui/AuditLayout.h"

#include "tools/audit/ui/uGaugePanels.h"

#include "platform/registry/Registry.h"
#include "platform/ui/ToolBarButtons.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace {

// Marks a text as an error. It is part of the stored text but is cut off before display.
const QString kErrorPrefix = QStringLiteral("#ERROR#");

} // namespace

// The full text goes into a property because the label itself loses the prefix: "#ERROR#Timeout"
// shows a bold red "Timeout", yet OwnerDrawnText still returns the whole string.
void SetOwnerDrawnText(QLabel *Panel, const QString &Text)
{
    Panel->setProperty("PanelText", Text);
    if (Text.startsWith(kErrorPrefix)) {
        Panel->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        Panel->setText(Text.mid(kErrorPrefix.size()));
    } else {
        // Clears the red style a previous error may have left.
        Panel->setStyleSheet(QString());
        Panel->setText(Text);
    }
}

QString OwnerDrawnText(const QLabel *Panel)
{
    return Panel->property("PanelText").toString();
}

// ---- TStatusGauge

TStatusGauge::TStatusGauge(QLabel *Panel, QWidget *Parent) : QObject(Parent), m_panel(Panel)
{
    GaugePanel1 = new TGaugePanel(Parent);
    GaugePanel1->setObjectName(QStringLiteral("GaugePanel1"));
    GaugePanel1->hide();
    GaugePanel1->SetSpeedRefresh(50);
    GaugePanel1->GaugeAttrs().SetSpeed(2);
    GaugePanel1->GaugeAttrs().SetStyle(gsIndeterminate2);
    // Each change the gauge panel reports leads to one redraw of the status label through
    // changed().
    GaugePanel1->OnChanged = [this](QObject *) { changed(); };
}

void TStatusGauge::Show()
{
    GaugePanel1->GaugeAttrs().SetVisible(true);
}

void TStatusGauge::Hide()
{
    // Visibility goes off before the label is cleared, so a later change report returns early in
    // changed() and cannot bring the picture back.
    GaugePanel1->GaugeAttrs().SetVisible(false);
    RefreshStatusGauge();
}

void TStatusGauge::RefreshStatusGauge()
{
    // QLabel::clear drops the picture and any text; the "PanelText" property is not touched.
    m_panel->clear();
}

void TStatusGauge::changed()
{
    if (!GaugePanel1->GaugeAttrs().Visible())
        return;
    // The panel's rectangle, one pixel smaller on every side.
    const QSize size(qMax(0, m_panel->width() - 2), qMax(0, m_panel->height() - 2));
    // A label two pixels or less in width or height leaves no room for the gauge inside its
    // border.
    if (size.isEmpty())
        return;
    GaugePanel1->resize(size);
    QPixmap picture(m_panel->size());
    picture.fill(m_panel->palette().color(QPalette::Window));
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // label takes it. A label of 100 by 20 gets a gauge of 98 by 18 at (1, 1), with the window
        // colour around it.
        QPainter p(&picture);
        GaugePanel1->PaintTo(p, QPoint(1, 1));
    }
    m_panel->setPixmap(picture);
    ++m_frames;
}

// ---- TToolbarLabels

TToolbarLabels::TToolbarLabels(QWidget *Parent) : QObject(Parent)
{
    AuditPopupTB = new QMenu(Parent);
    AuditPopupTB->setObjectName(QStringLiteral("AuditPopupTB"));
    QAction *show = AuditPopupTB->addAction(QStringLiteral("Show text labels"));
    show->setObjectName(QStringLiteral("miShowTextLabels"));
    show->setCheckable(true);
    QAction *none = AuditPopupTB->addAction(QStringLiteral("No text labels"));
    none->setObjectName(QStringLiteral("miNoTextLabels"));
    none->setCheckable(true);
    // One menu serves all attached bars, so the check marks are worked out afresh for the bar it
    // was opened on.
    connect(AuditPopupTB, &QMenu::aboutToShow, this, [this, show, none] {
        const bool text = m_bar && ShowsText(m_bar);
        show->setChecked(text);
        none->setChecked(!text);
    });
    connect(show, &QAction::triggered, this, [this] {
        if (m_bar)
            ShowTextLabels(m_bar, true);
    });
    connect(none, &QAction::triggered, this, [this] {
        if (m_bar)
            ShowTextLabels(m_bar, false);
    });
}

void TToolbarLabels::Attach(QToolBar *Bar, bool MainBar)
{
    // Only bars listed here have their buttons' "Tag" read and written as a width by
    // ShowTextLabels.
    if (MainBar)
        m_mainBars << Bar;
    Bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Bar, &QWidget::customContextMenuRequested, this, [this, Bar](const QPoint &At) {
        // Must be set before the popup, since the menu's handlers act on m_bar.
        m_bar = Bar;
        AuditPopupTB->popup(Bar->mapToGlobal(At));
    });
}

bool TToolbarLabels::ShowsText(QToolBar *Bar)
{
    const QList<QToolButton *> buttons = zb::platform::ToolBarButtons(Bar);
    // The first button stands for the whole bar; a bar without buttons counts as showing no text.
    return !buttons.isEmpty() && buttons.first()->toolButtonStyle() != Qt::ToolButtonIconOnly;
}

void TToolbarLabels::ShowTextLabels(QToolBar *Bar, bool Show)
{
    m_bar = Bar;
    const bool main = m_mainBars.contains(Bar);
    // Holds back repainting until all buttons have their new size and style.
    Bar->setUpdatesEnabled(false);
    for (QToolButton *b : zb::platform::ToolBarButtons(Bar)) {
        if (Show) {
            const int tag = b->property("Tag").toInt();
            // A main-bar button that was 95 wide when its text was hidden gets 95 back from its
            // Tag; without a positive Tag, or on another bar, it gets 80.
            b->setFixedWidth(main && tag > 0 ? tag : 80);
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        } else {
            // A button with a drop-down part is wider.
            if (main)
                b->setProperty("Tag", b->width());
            b->setFixedWidth(b->popupMode() == QToolButton::MenuButtonPopup ? 31 : 22);
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
    }
    Bar->setToolButtonStyle(Show ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    Bar->setUpdatesEnabled(true);
}

// ---- stored tool bar values

void SaveToolbarLayout(const zb::platform::RegKey &Key, QToolBar *Bar, bool MainBar)
{
    Key.writeDword(Bar->objectName() + QStringLiteral(".btnDisplayMode"), TToolbarLabels::ShowsText(Bar) ? 1 : 0);
    for (QToolButton *b : zb::platform::ToolBarButtons(Bar)) {
        if (b->objectName().isEmpty())
            continue;
        // Values are stored under the button's object name, so renaming a button loses its saved
        // width. The unsigned cast is undone by the int cast on reading.
        Key.writeDword(b->objectName() + QStringLiteral(".Width"), quint32(b->width()));
        // The filter buttons' Tags are their filter numbers, not widths.
        if (MainBar)
            Key.writeDword(b->objectName() + QStringLiteral(".Tag"), quint32(b->property("Tag").toInt()));
    }
}

void RestoreToolbarLayout(const zb::platform::RegKey &Key, QToolBar *Bar, bool MainBar)
{
    const QString mode = Bar->objectName() + QStringLiteral(".btnDisplayMode");
    // Without a stored display mode nothing is changed, and the bar keeps the layout it was built
    // with.
    if (!Key.isValid() || !Key.valueExists(mode))
        return;
    const bool text = Key.readDword(mode) != 0;
    const Qt::ToolButtonStyle style = text ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly;
    Bar->setToolButtonStyle(style);
    for (QToolButton *b : zb::platform::ToolBarButtons(Bar)) {
        const QString name = b->objectName();
        if (name.isEmpty())
            continue;
        b->setToolButtonStyle(style);
        int width = int(Key.readDword(name + QStringLiteral(".Width")));
        // Widths of 70 stored by an older layout are 80 now.
        if (MainBar) {
            int tag = int(Key.readDword(name + QStringLiteral(".Tag")));
            if (tag == 70)
                tag = 80;
            if (width == 70)
                width = 80;
            // The Tag is restored even in icon mode, so that turning the labels on later finds the
            // text width.
            b->setProperty("Tag", tag);
        }
        // A stored width of 0 is not applied, as it would make the button vanish.
        if (width > 0)
            b->setFixedWidth(width);
    }
}
