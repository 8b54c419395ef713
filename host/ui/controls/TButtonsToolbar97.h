#pragma once
// The suite's button tool bar: a tool bar whose buttons (TToolbarButton97)
// take over ten shared properties. Setting a property applies it to every
// button at once (inside one update of the bar) unless the bar is being
// loaded; a button inserted into the bar gets all ten properties at once.

#include "host/ui/controls/TImageList.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace zb::host {

enum TButtonDisplayMode { dmBoth, dmGlyphOnly, dmTextOnly };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

// Where a button draws its glyph and its text inside its client rectangle.
// Layout puts the glyph left of, right of, above or below the text. Margin
// is the distance from the glyph's edge of the client to the glyph, -1
// centres glyph and text together; Spacing is the gap between glyph and text,
// -1 spreads the free room evenly (with Margin -1: margin and spacing share it
// in thirds). Alignment moves the text left or right within the room the
// glyph leaves; centred it stays where the layout put it.
struct TButtonContentRects
{
    QRect Glyph;
    QRect Text;
};
TButtonContentRects CalcButtonLayout(const QRect &Client, QSize Glyph, QSize Text, TButtonLayout Layout, int Margin,
                                     int Spacing, Qt::Alignment Alignment);

class TToolbarButton97 : public QToolButton
{
    Q_OBJECT
public:
    explicit TToolbarButton97(QWidget *parent = nullptr);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment a)
    {
        m_alignment = a;
        update();
    }
    TButtonDisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(TButtonDisplayMode mode);
    bool flat() const { return autoRaise(); }
    void setFlat(bool flat) { setAutoRaise(flat); }
    TImageList *images() const { return m_images; }
    void setImages(TImageList *images);
    int imageIndex() const { return m_imageIndex; }
    void setImageIndex(int index);
    TButtonLayout layout() const { return m_layout; }
    void setLayout(TButtonLayout layout);
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool on)
    {
        m_wordWrap = on;
        update();
    }
    int margin() const { return m_margin; }
    void setMargin(int m)
    {
        m_margin = m;
        update();
    }
    int spacing() const { return m_spacing; }
    void setSpacing(int s)
    {
        m_spacing = s;
        update();
    }
    // The caption as the button draws it at its present size: a caption
    // wider than the button (no word wrap) ends in "...".
    Q_INVOKABLE QString ShownText() const;

    // The button's own picture; shown in preference to the image list's.
    QImage glyph() const { return m_glyph; }
    void setGlyph(const QImage &glyph);
    // A button with a drop-down part beside it.
    bool dropdownCombo() const { return m_dropdownCombo; }
    void setDropdownCombo(bool on);
    static int dropdownArrowWidth() { return 9; }

    // Width and height as one bound change (the bar lays it out).
    void setButtonSize(int width, int height);

    // Free for the owner (the task bar keeps the window handle here, the
    // Features bar the plug-in number).
    qintptr Tag = 0;
    // A button of a group of which at most one is down (0: no group).
    int GroupIndex = 0;

Q_SIGNALS:
    void OnMouseEnter(zb::host::TToolbarButton97 *button);

protected:
    void enterEvent(QEnterEvent *event) override;
    // The frame as the style draws it; glyph and text by CalcButtonLayout
    // with the button's layout, margin, spacing, alignment and word wrap.
    void paintEvent(QPaintEvent *event) override;

private:
    QString elided(const QString &Text, const QRect &Client, const QSize &GlyphSize) const;
    void refreshLook();

    Qt::Alignment m_alignment = Qt::AlignCenter;
    TButtonDisplayMode m_displayMode = dmBoth;
    QPointer<TImageList> m_images;
    int m_imageIndex = -1;
    TButtonLayout m_layout = blGlyphLeft;
    bool m_wordWrap = false;
    int m_margin = -1;
    int m_spacing = 4;
    QImage m_glyph;
    bool m_dropdownCombo = false;
};

class TButtonsToolbar97 : public QToolBar
{
    Q_OBJECT
public:
    explicit TButtonsToolbar97(const QString &title = {}, QWidget *parent = nullptr);
    ~TButtonsToolbar97() override;

    Qt::Alignment btnAlignment() const { return m_alignment; }
    void setBtnAlignment(Qt::Alignment v);
    TButtonDisplayMode btnDisplayMode() const { return m_displayMode; }
    void setBtnDisplayMode(TButtonDisplayMode v);
    bool btnFlat() const { return m_flat; }
    void setBtnFlat(bool v);
    TImageList *btnImages() const { return m_images; }
    void setBtnImages(TImageList *v);
    TButtonLayout btnLayout() const { return m_layout; }
    void setBtnLayout(TButtonLayout v);
    bool btnWordWrap() const { return m_wordWrap; }
    void setBtnWordWrap(bool v);
    int btnMargin() const { return m_margin; }
    void setBtnMargin(int v);
    int btnSpacing() const { return m_spacing; }
    void setBtnSpacing(int v);
    int btnWidth() const { return m_width; }
    void setBtnWidth(int v);
    int btnHeight() const { return m_height; }
    void setBtnHeight(int v);

    // While loading (a window being built from its description) property
    // changes are only stored; each button then gets them when inserted.
    void beginLoading() { m_loading = true; }
    void endLoading() { m_loading = false; }
    bool isLoading() const { return m_loading; }

    // Inserts a button (also reachable through QToolBar::addWidget).
    QAction *addButton(TToolbarButton97 *button);
    QList<TToolbarButton97 *> buttons() const;
    // Number of times a button had all properties applied (diagnostics).
    int fullApplyCount() const { return m_fullApplies; }

    // The bar's tag (1 the Wizards bar, 2 the Features bar).
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

protected:
    void actionEvent(QActionEvent *event) override;

private:
    template<typename Fn>
    void applyToButtons(Fn fn);
    void applyAll(TToolbarButton97 *button);
    void imagesChanged();

    Qt::Alignment m_alignment = Qt::AlignCenter;
    TButtonDisplayMode m_displayMode = dmBoth;
    bool m_flat = true;
    QPointer<TImageList> m_images;
    QMetaObject::Connection m_changeLink;
    QMetaObject::Connection m_freeLink;
    TButtonLayout m_layout = blGlyphLeft;
    bool m_wordWrap = false;
    int m_margin = -1;
    int m_spacing = 4;
    int m_width = 22;
    int m_height = 22;
    bool m_loading = false;
    int m_fullApplies = 0;
    int m_tag = 0;
};

} // namespace zb::host
