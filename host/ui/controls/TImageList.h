#pragma once
// A list of equally sized pictures shared by buttons and menus, with a
// change signal; pictures added with a transparent colour get it masked out.

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QImage>

#include <optional>

namespace zb::host {

class TImageList : public QObject
{
    Q_OBJECT
public:
    explicit TImageList(int width = 16, int height = 16, QObject *parent = nullptr);
    int width() const { return m_width; }
    int height() const { return m_height; }
    int count() const { return int(m_images.size()); }
    // Adds the picture stretched to the list's size; pixels of the
    // transparent colour become transparent. Answers its index.
    int add(const QImage &image, std::optional<QColor> transparent = std::nullopt);
    QImage image(int index) const;
    QIcon icon(int index) const;
    void clear();

Q_SIGNALS:
    void changed();

private:
    int m_width, m_height;
    QList<QImage> m_images;
};

} // namespace zb::host
