#pragma once
// The audit window's status bar panels, the text labels of its tool bars
// and the values of its stored layouts that are not a single widget's
// geometry: the scan gauge copied into status panel 6, the "#ERROR#" texts
// of the owner-drawn panels, the "Show text labels"/"No text labels" menu,
// the tool buttons' widths and the per-site filter check marks.

#include <QtCore/QObject>
#include <QtCore/QString>

class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class TGaugePanel;

namespace zb::platform {
class RegKey;
}

// Owner-drawn status panels: a text that begins with "#ERROR#" is shown
// without that prefix in red bold; any other text as it is.
void SetOwnerDrawnText(QLabel *Panel, const QString &Text);
// The text last given to an owner-drawn panel, prefix included.
QString OwnerDrawnText(const QLabel *Panel);

// The scan gauge: a hidden gauge panel (sliding gradient, speed 2) whose
// picture is copied into the status panel at every tick while its
// attributes are visible.
class TStatusGauge : public QObject
{
    Q_OBJECT
public:
    TStatusGauge(QLabel *Panel, QWidget *Parent);
    TGaugePanel *GaugePanel1 = nullptr;
    // The control job shows the gauge when a scan starts; the scan's end hides it.
    void Show();
    void Hide();
    // Switches the panel to plain text and back, which wipes the picture.
    void RefreshStatusGauge();
    // Pictures copied so far (tests).
    int Frames() const { return m_frames; }

private:
    void changed();
    QLabel *m_panel;
    int m_frames = 0;
};

// "Show text labels"/"No text labels" of a tool bar (AuditPopupTB). On the
// main tool bar the buttons keep their widths in their Tag while the labels
// are off.
class TToolbarLabels : public QObject
{
    Q_OBJECT
public:
    explicit TToolbarLabels(QWidget *Parent);
    QMenu *AuditPopupTB = nullptr;
    // The bar the menu works on: MainBar keeps widths in the Tags.
    void Attach(QToolBar *Bar, bool MainBar);
    void ShowTextLabels(QToolBar *Bar, bool Show);
    // Whether the bar's first tool button shows text and glyph.
    static bool ShowsText(QToolBar *Bar);

private:
    QToolBar *m_bar = nullptr;
    QList<QToolBar *> m_mainBars;
};

// The tool buttons' widths and tags of the global layout. A stored 70 comes
// back as 80 for the three main buttons.
void SaveToolbarLayout(const zb::platform::RegKey &Key, QToolBar *Bar, bool MainBar);
void RestoreToolbarLayout(const zb::platform::RegKey &Key, QToolBar *Bar, bool MainBar);
