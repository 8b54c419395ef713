/*
 * Draws tool-bar buttons whose glyph and text are placed by margin, spacing and alignment, and
 * keeps the buttons of one bar looking alike. The bar stores the shared properties and its setters
 * push a new value to the buttons it holds; a button added later gets the whole set through
 * actionEvent. In the button, changes of picture, layout or display mode go through refreshLook,
 * which updates the icon and style QToolButton works with. paintEvent then lets the style draw an
 * empty frame and asks CalcButtonLayout where glyph and text go.
 */
#include "host/ui/controls/TButtonsToolbar97.h"

#include <QtGui/QActionEvent>
#include <QtGui/QPixmap>
#include <QtWidgets/QStyleOptionToolButton>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QWidgetAction>

namespace zb::host {

TButtonContentRects CalcButtonLayout(const QRect &Client, QSize Glyph, QSize Text, TButtonLayout Layout, int Margin,
                                     int Spacing, Qt::Alignment Alignment)
{
    const bool across = Layout == blGlyphLeft || Layout == blGlyphRight;
    const int cw = Client.width(), ch = Client.height();
    if (Glyph.width() <= 0 || Glyph.height() <= 0)
        Glyph = QSize(0, 0);
    if (Text.width() <= 0 || Text.height() <= 0)
        Text = QSize(0, 0);
    QPoint g, t;
    // Across the layout's direction both are centred.
    if (across) {
        // The + 1 rounds an odd remainder up: a text 13 high in a client 22 high starts at (22 -
        // 13 + 1) / 2 = 5, which leaves 4 below it.
        g.setY((ch - Glyph.height() + 1) / 2);
        t.setY((ch - Text.height() + 1) / 2);
    } else {
        g.setX((cw - Glyph.width() + 1) / 2);
        t.setX((cw - Text.width() + 1) / 2);
    }
    // This also replaces a Spacing of -1, so with Margin -1 a lone text or glyph is centred below
    // instead of being placed at a third of the room.
    if (Glyph.isEmpty() || Text.isEmpty())
        Spacing = 0; // nothing to keep apart
    const int room = across ? cw : ch;
    const int glyphLength = across ? Glyph.width() : Glyph.height();
    const int textLength = across ? Text.width() : Text.height();
    if (Margin == -1) {
        if (Spacing == -1) {
            // A glyph 16 wide and a text 40 wide in a room of 100 leave 44, and 44 / 3 = 14: the
            // glyph starts at 14 and the text at 14 + 16 + 14 = 44.
            Margin = (room - glyphLength - textLength) / 3;
            Spacing = Margin;
        } else {
            // The same sizes with Spacing 4 give (100 - 16 - 4 - 40 + 1) / 2 = 20: the glyph
            // starts at 20 and the text at 40.
            Margin = (room - glyphLength - Spacing - textLength + 1) / 2;
        }
    } else if (Spacing == -1) {
        // The margin is given, so what is left is halved: with Margin 4, (100 - 4 - 16 - 40) / 2 =
        // 20 before the text and 20 after it.
        Spacing = (room - Margin - glyphLength - textLength) / 2;
    }
    switch (Layout) {
    case blGlyphLeft:
        g.setX(Margin);
        t.setX(g.x() + Glyph.width() + Spacing);
        break;
    case blGlyphRight:
        g.setX(cw - Margin - Glyph.width());
        t.setX(g.x() - Spacing - Text.width());
        break;
    case blGlyphTop:
        g.setY(Margin);
        t.setY(g.y() + Glyph.height() + Spacing);
        break;
    case blGlyphBottom:
        g.setY(ch - Margin - Glyph.height());
        t.setY(g.y() - Spacing - Text.height());
        break;
    }
    TButtonContentRects r{QRect(Client.topLeft() + g, Glyph), QRect(Client.topLeft() + t, Text)};
    // The room the glyph leaves to the text, for a text aligned left or right.
    int from = Client.left(), to = Client.right();
    if (!Glyph.isEmpty() && Layout == blGlyphLeft)
        from = r.Glyph.right() + 1 + Spacing;
    else if (!Glyph.isEmpty() && Layout == blGlyphRight)
        to = r.Glyph.left() - 1 - Spacing;
    // When the glyph leaves no room, from lies beyond to and the text stays where the layout put
    // it.
    if ((Alignment & Qt::AlignLeft) && from <= to)
        r.Text.moveLeft(from);
    else if ((Alignment & Qt::AlignRight) && from <= to)
        r.Text.moveRight(to);
    return r;
}

// ---- TToolbarButton97 -------------------------------------------------------

TToolbarButton97::TToolbarButton97(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    refreshLook();
}

void TToolbarButton97::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    Q_EMIT OnMouseEnter(this);
}

QString TToolbarButton97::elided(const QString &Text, const QRect &Client, const QSize &GlyphSize) const
{
    // A caption wider than the button (a task button of a long site name)
    // ends in "..." instead of being cut off.
    const bool across = m_layout == blGlyphLeft || m_layout == blGlyphRight;
    // A spacing of -1 counts as no gap here, and a glyph above or below the text takes none of its
    // width.
    const int room = Client.width() - (across && GlyphSize.isValid() ? GlyphSize.width() + qMax(m_spacing, 0) : 0);
    const QFontMetrics fm = fontMetrics();
    if (fm.size(Qt::TextShowMnemonic, Text).width() <= room)
        return Text;
    return fm.elidedText(Text, Qt::ElideRight, qMax(room, 0), Qt::TextShowMnemonic);
}

// Works out the client and glyph size as paintEvent does and calls the same elided, so a change to
// one must be made in the other too, or the answer differs from what is drawn.
QString TToolbarButton97::ShownText() const
{
    if (m_displayMode == dmGlyphOnly)
        return QString();
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    const QString caption = opt.text;
    opt.icon = QIcon();
    opt.text.clear();
    const QRect client =
        style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, this).adjusted(2, 2, -2, -2);
    QSize glyphSize;
    if (m_displayMode != dmTextOnly && !icon().isNull())
        glyphSize = icon().pixmap(iconSize()).deviceIndependentSize().toSize();
    return m_wordWrap ? caption : elided(caption, client, glyphSize);
}

void TToolbarButton97::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    const QIcon glyphIcon = opt.icon;
    const QString caption = opt.text;
    // With icon and text taken out, the style draws no content of its own; both were saved above
    // and are drawn below at the calculated places.
    opt.icon = QIcon();
    opt.text.clear();
    p.drawComplexControl(QStyle::CC_ToolButton, opt);

    QRect client = style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, this).adjusted(2, 2, -2, -2);
    // A pressed or checked button moves its content by one pixel to look pushed in. The client
    // keeps its size, so the text is shortened the same way in both states.
    if (opt.state & (QStyle::State_Sunken | QStyle::State_On))
        client.translate(1, 1);
    QPixmap glyph;
    if (m_displayMode != dmTextOnly && !glyphIcon.isNull())
        glyph = glyphIcon.pixmap(iconSize(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    const QSize glyphSize = glyph.isNull() ? QSize() : glyph.deviceIndependentSize().toSize();
    QString text = m_displayMode == dmGlyphOnly ? QString() : caption;
    QSize textSize;
    int flags = Qt::TextShowMnemonic;
    if (!text.isEmpty()) {
        const QFontMetrics fm = fontMetrics();
        const bool across = m_layout == blGlyphLeft || m_layout == blGlyphRight;
        if (!m_wordWrap)
            text = elided(text, client, glyphSize);
        if (m_wordWrap) {
            const int width = across ? client.width() - glyphSize.width() - qMax(m_spacing, 0) : client.width();
            flags |= Qt::TextWordWrap;
            // The height of 65536 leaves the wrapped lines practically unlimited, and qMax keeps
            // the width at 1 when the glyph takes all the room.
            textSize = fm.boundingRect(QRect(0, 0, qMax(width, 1), 1 << 16), flags | Qt::AlignLeft, text).size();
        } else {
            textSize = fm.size(flags, text);
        }
    }
    const TButtonContentRects r =
        CalcButtonLayout(client, glyphSize, textSize, m_layout, m_margin, m_spacing, m_alignment);
    if (!glyph.isNull())
        p.drawPixmap(r.Glyph.topLeft(), glyph);
    if (!text.isEmpty()) {
        const Qt::Alignment h = m_alignment & Qt::AlignHorizontal_Mask;
        p.drawItemText(r.Text, int(h ? h : Qt::AlignHCenter) | Qt::AlignVCenter | flags, opt.palette, isEnabled(),
                       text, QPalette::ButtonText);
    }
}

void TToolbarButton97::setDisplayMode(TButtonDisplayMode mode)
{
    m_displayMode = mode;
    refreshLook();
}

void TToolbarButton97::setImages(TImageList *images)
{
    m_images = images;
    refreshLook();
}

void TToolbarButton97::setImageIndex(int index)
{
    m_imageIndex = index;
    refreshLook();
}

void TToolbarButton97::setLayout(TButtonLayout layout)
{
    m_layout = layout;
    refreshLook();
}

void TToolbarButton97::setGlyph(const QImage &glyph)
{
    m_glyph = glyph;
    if (!glyph.isNull() && !glyph.hasAlphaChannel()) {
        // as tool-bar glyphs are drawn: the colour of the bottom-left pixel is transparent
        m_glyph = glyph.convertToFormat(QImage::Format_ARGB32);
        // The mask drops the alpha byte, so only red, green and blue are compared; a matching
        // pixel becomes 0, which is fully transparent.
        const QRgb key = m_glyph.pixel(0, m_glyph.height() - 1) & 0xFFFFFF;
        for (int y = 0; y < m_glyph.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(m_glyph.scanLine(y));
            for (int x = 0; x < m_glyph.width(); ++x)
                if ((line[x] & 0xFFFFFF) == key)
                    line[x] = 0;
        }
    }
    refreshLook();
}

void TToolbarButton97::setDropdownCombo(bool on)
{
    m_dropdownCombo = on;
    setPopupMode(on ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
}

void TToolbarButton97::setButtonSize(int width, int height)
{
    setFixedSize(width, height);
}

// Brings the icon, icon size and style of QToolButton in line with the stored properties. The
// button's own glyph wins over the list; a negative index, or one the list does not have, gives no
// icon.
void TToolbarButton97::refreshLook()
{
    if (!m_glyph.isNull())
        setIcon(QIcon(QPixmap::fromImage(m_glyph)));
    else if (m_images && m_imageIndex >= 0)
        setIcon(m_images->icon(m_imageIndex));
    else
        setIcon(QIcon());
    if (!icon().isNull()) {
        const QSize size = !m_glyph.isNull() ? m_glyph.size()
                                              : QSize(m_images ? m_images->width() : 16, m_images ? m_images->height() : 16);
        setIconSize(size);
    }
    switch (m_displayMode) {
    case dmGlyphOnly:
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        break;
    case dmTextOnly:
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        break;
    case dmBoth:
        // Qt has no style with the text above the icon, so top and bottom share one value here;
        // paintEvent places the glyph by m_layout itself.
        setToolButtonStyle((m_layout == blGlyphTop || m_layout == blGlyphBottom) ? Qt::ToolButtonTextUnderIcon
                                                                                  : Qt::ToolButtonTextBesideIcon);
        break;
    }
}

// ---- TButtonsToolbar97 ------------------------------------------------------

TButtonsToolbar97::TButtonsToolbar97(const QString &title, QWidget *parent) : QToolBar(title, parent) {}

// QObject would drop these links itself, but only in its own destructor. An image list that is a
// child of the bar is deleted before that, when the members here are already gone, and its
// destroyed signal would still run the lambda of setBtnImages.
TButtonsToolbar97::~TButtonsToolbar97()
{
    disconnect(m_changeLink);
    disconnect(m_freeLink);
}

QList<TToolbarButton97 *> TButtonsToolbar97::buttons() const
{
    QList<TToolbarButton97 *> out;
    for (QAction *a : actions()) {
        if (auto *wa = qobject_cast<QWidgetAction *>(a)) {
            if (auto *b = qobject_cast<TToolbarButton97 *>(wa->defaultWidget()))
                out << b;
        }
    }
    return out;
}

QAction *TButtonsToolbar97::addButton(TToolbarButton97 *button)
{
    return addWidget(button);
}

// While the bar is loading the new value stays in the bar only, and endLoading does not push it
// later. Otherwise updates are held off during the loop, so that the bar is repainted once and not
// for each button.
template<typename Fn>
void TButtonsToolbar97::applyToButtons(Fn fn)
{
    if (m_loading)
        return;
    setUpdatesEnabled(false);
    for (TToolbarButton97 *b : buttons())
        fn(b);
    setUpdatesEnabled(true);
}

void TButtonsToolbar97::applyAll(TToolbarButton97 *b)
{
    ++m_fullApplies;
    b->setAlignment(m_alignment);
    b->setDisplayMode(m_displayMode);
    b->setFlat(m_flat);
    b->setButtonSize(m_width, m_height);
    b->setImages(m_images);
    b->setLayout(m_layout);
    b->setWordWrap(m_wordWrap);
    b->setMargin(m_margin);
    b->setSpacing(m_spacing);
}

void TButtonsToolbar97::actionEvent(QActionEvent *event)
{
    // The base class goes first, so the bar has taken the widget in before its size is set.
    // Loading is not checked here: a button inserted meanwhile gets the values stored so far.
    QToolBar::actionEvent(event);
    if (event->type() != QEvent::ActionAdded)
        return;
    if (auto *wa = qobject_cast<QWidgetAction *>(event->action())) {
        if (auto *b = qobject_cast<TToolbarButton97 *>(wa->defaultWidget()))
            applyAll(b);
    }
}

void TButtonsToolbar97::setBtnAlignment(Qt::Alignment v)
{
    m_alignment = v;
    applyToButtons([v](TToolbarButton97 *b) { b->setAlignment(v); });
}

void TButtonsToolbar97::setBtnDisplayMode(TButtonDisplayMode v)
{
    m_displayMode = v;
    applyToButtons([v](TToolbarButton97 *b) { b->setDisplayMode(v); });
}

void TButtonsToolbar97::setBtnFlat(bool v)
{
    m_flat = v;
    applyToButtons([v](TToolbarButton97 *b) { b->setFlat(v); });
}

void TButtonsToolbar97::setBtnImages(TImageList *v)
{
    // The links to the old list must go first; otherwise deleting that list later would clear the
    // new one here.
    disconnect(m_changeLink);
    disconnect(m_freeLink);
    m_images = v;
    if (v) {
        m_changeLink = connect(v, &TImageList::changed, this, &TButtonsToolbar97::imagesChanged);
        // When the list goes, the bar forgets it.
        m_freeLink = connect(v, &QObject::destroyed, this, [this] {
            disconnect(m_changeLink);
            m_images = nullptr;
            // The buttons' guarded pointers are already null by now, but their icons remain until
            // setImages makes refreshLook drop them. The loop avoids applyToButtons so that this
            // also happens while loading.
            for (TToolbarButton97 *b : buttons())
                b->setImages(nullptr);
        });
    }
    applyToButtons([v](TToolbarButton97 *b) { b->setImages(v); });
}

void TButtonsToolbar97::imagesChanged()
{
    // A button's icon is a copy of the picture, so the same list is set again to make refreshLook
    // fetch it anew.
    applyToButtons([this](TToolbarButton97 *b) { b->setImages(m_images); });
}

void TButtonsToolbar97::setBtnLayout(TButtonLayout v)
{
    m_layout = v;
    applyToButtons([v](TToolbarButton97 *b) { b->setLayout(v); });
}

void TButtonsToolbar97::setBtnWordWrap(bool v)
{
    m_wordWrap = v;
    applyToButtons([v](TToolbarButton97 *b) { b->setWordWrap(v); });
}

void TButtonsToolbar97::setBtnMargin(int v)
{
    m_margin = v;
    applyToButtons([v](TToolbarButton97 *b) { b->setMargin(v); });
}

void TButtonsToolbar97::setBtnSpacing(int v)
{
    m_spacing = v;
    applyToButtons([v](TToolbarButton97 *b) { b->setSpacing(v); });
}

void TButtonsToolbar97::setBtnWidth(int v)
{
    m_width = v;
    // setButtonSize fixes both measures, so the stored height goes along with the new width.
    applyToButtons([this](TToolbarButton97 *b) { b->setButtonSize(m_width, m_height); });
}

void TButtonsToolbar97::setBtnHeight(int v)
{
    m_height = v;
    applyToButtons([this](TToolbarButton97 *b) { b->setButtonSize(m_width, m_height); });
}

} // namespace zb::host
