/*
 * Renders a widget offscreen into a 32-bit image and compares or prints single pixels of it, so
 * tests can check drawing by colour.
 */
#pragma once
// Pixel checks of widgets drawn offscreen.
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cstdlib>
#include <string>

namespace zb::testing {

inline QImage picture(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The tolerance is inclusive and applies to each channel separately; alpha is ignored.
inline bool near(QRgb a, const QColor &b, int tolerance = 6)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

inline std::string rgb(QRgb c)
{
    return "(" + std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c)) + ")";
}

} // namespace zb::testing
