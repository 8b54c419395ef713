/*
 * Stores pictures scaled to one common size and hands them out as images or icons. The changed
 * signal comes after the list is updated, so a listener can read the new state at once.
 */
#include "host/ui/controls/TImageList.h"

#include <QtGui/QPixmap>

namespace zb::host {

TImageList::TImageList(int width, int height, QObject *parent) : QObject(parent), m_width(width), m_height(height) {}

int TImageList::add(const QImage &image, std::optional<QColor> transparent)
{
    QImage img = image.convertToFormat(QImage::Format_ARGB32)
                     .scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (transparent) {
        // The alpha byte is masked off, so the key is matched on red, green and blue only, in the
        // scaled picture.
        const QRgb key = transparent->rgb() & 0xFFFFFF;
        for (int y = 0; y < img.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                if ((line[x] & 0xFFFFFF) == key)
                    line[x] = 0;
            }
        }
    }
    m_images.append(img);
    Q_EMIT changed();
    return int(m_images.size()) - 1;
}

QImage TImageList::image(int index) const { return m_images.value(index); }

QIcon TImageList::icon(int index) const
{
    // An index out of range gives a null image, and so a null icon.
    const QImage img = image(index);
    return img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img));
}

void TImageList::clear()
{
    m_images.clear();
    Q_EMIT changed();
}

} // namespace zb::host
