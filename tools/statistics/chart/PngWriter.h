#pragma once
// The chart's PNG writer, through libpng: a picture of at most 256 colours
// (most charts) as an 8-bit palette image, any other as 8-bit RGB; with tEXt
// chunks (key and text, Latin-1; keys of 1 to 79 characters).
//
//   QByteArray png;
//   if (!EncodePng(image, {{"Title", "Visits"}}, png, &error)) ...
//   if (!SavePng(image, texts, "/path/chart.png", &error)) ...
//
// Failures come back as false with the reason in error; nothing throws.
// SavePng writes a temporary file beside the target and renames it into
// place, so a failed write leaves an existing file as it was.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtGui/QImage>

namespace zb::chart {

using TPngTexts = QList<QPair<QString, QString>>;

// zlib level 0..9; charts are large flat areas, which the fast levels pack
// nearly as well as the default one.
constexpr int kPngCompression = 2;

[[nodiscard]] bool EncodePng(const QImage &image, const TPngTexts &texts, QByteArray &out, QString *error = nullptr,
                             int compression = kPngCompression);
[[nodiscard]] bool SavePng(const QImage &image, const TPngTexts &texts, const QString &fileName,
                           QString *error = nullptr);

} // namespace zb::chart
