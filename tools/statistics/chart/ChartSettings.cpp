/*
 * Copies fonts and pictures into the objects that own them, and builds each settings group with
 * its defaults and the links to its children. The constructors set child values first and call
 * Hook last; from then on a child's change runs up through its parent's Changed. ToQFont turns the
 * stored font into one that Qt can draw with.
 */
#include "tools/statistics/chart/ChartSettings.h"

namespace zb::chart {

// Assign stays silent when this returns true, so a property added to TChartFont belongs in both
// methods.
bool TChartFont::SameAs(const TChartFont &o) const
{
    return m_Name == o.m_Name && m_Size == o.m_Size && m_Bold == o.m_Bold && m_Italic == o.m_Italic
           && m_Underline == o.m_Underline && m_StrikeOut == o.m_StrikeOut && m_Color == o.m_Color;
}

void TChartFont::Assign(const TChartFont &o)
{
    if (SameAs(o))
        return;
    // Writing the fields directly, not through the setters, leaves one Changed for the whole copy.
    m_Name = o.m_Name;
    m_Size = o.m_Size;
    m_Bold = o.m_Bold;
    m_Italic = o.m_Italic;
    m_Underline = o.m_Underline;
    m_StrikeOut = o.m_StrikeOut;
    m_Color = o.m_Color;
    Changed();
}

QFont TChartFont::ToQFont() const
{
    // Adding 36, half of 72, rounds to nearest: 10 points give 996 / 72 = 13. Qt rejects pixel
    // sizes below 1, hence the minimum.
    QFont f(m_Name);
    // points at 96 pixels per inch, rounded as the platform's font height is
    f.setPixelSize(std::max(1, (m_Size * 96 + 36) / 72));
    f.setBold(m_Bold);
    f.setItalic(m_Italic);
    f.setUnderline(m_Underline);
    f.setStrikeOut(m_StrikeOut);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

void TChartPicture::Assign(const QImage &graphic)
{
    if (graphic.isNull() && m_graphic.isNull())
        return;
    if (!graphic.isNull() && !m_graphic.isNull() && graphic == m_graphic)
        return;
    m_graphic = graphic;
    Changed();
}

TTitle::TTitle()
{
    m_Font.SetName(QStringLiteral("Arial"));
    m_Font.SetBold(true);
    m_Font.SetColor(clWhite);
    m_Font.SetSize(m_Font.Size() + 4);
    // Hook replaces each child's OnChange, so a child left out of the list would change without
    // the parent noticing.
    Hook(m_Font, m_Shadow, m_Border, m_Margins, m_TextMargins);
}

TLegend::TLegend()
{
    m_Font.SetName(QStringLiteral("Arial"));
    m_Font.SetBold(true);
    m_Font.SetSize(9);
    Hook(m_Shadow, m_Font, m_Border, m_Margins, m_DataMargins);
}

TAxis::TAxis() : m_AxisBorder(2, clNavy)
{
    m_LabelsFont.SetName(QStringLiteral("Arial"));
    m_LabelsFont.SetBold(true);
    Hook(m_LinesBorder, m_AxisBorder, m_LabelsFont);
}

TPieSettings::TPieSettings()
{
    Hook(m_Shadow, m_Border, m_LegendFont);
}

TBarSettings::TBarSettings()
{
    Hook(m_Shadow, m_Border, m_Picture);
}

TBottomAxisText::TBottomAxisText()
{
    Hook(m_Font);
}

TChartStylesSettings::TChartStylesSettings()
{
    Hook(m_PieSettings, m_LineSettings, m_BarSettings, m_Margins, m_LeftAxis, m_BottomAxis, m_BottomAxisText);
}

TFill::TFill()
{
    Hook(m_Picture);
}

} // namespace zb::chart
