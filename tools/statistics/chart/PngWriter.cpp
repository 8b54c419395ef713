#include "tools/statistics/chart/PngWriter.h"

#include <QtCore/QSaveFile>

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace zb::chart {

namespace {

struct WriteState {
    QByteArray *out = nullptr;
    char message[256] = {};
};

void WriteData(png_structp png, png_bytep data, png_size_t length)
{
    auto *state = static_cast<WriteState *>(png_get_io_ptr(png));
    state->out->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void FlushData(png_structp) {}

void OnError(png_structp png, png_const_charp message)
{
    auto *state = static_cast<WriteState *>(png_get_error_ptr(png));
    std::strncpy(state->message, message ? message : "libpng error", sizeof(state->message) - 1);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// A picture of at most 256 colours (a chart rarely has more) as a palette and
// one index byte per pixel; false when there are more colours.
bool Palettise(const QImage &rgb32, std::vector<png_color> &palette, std::vector<png_byte> &indexes)
{
    constexpr std::uint32_t kEmpty = 0xFFFFFFFFu; // no 24-bit colour
    constexpr size_t kSlots = 1024;               // open addressing, four slots per palette entry
    std::array<std::uint32_t, kSlots> keys;
    std::array<png_byte, kSlots> slotIndex{};
    keys.fill(kEmpty);
    palette.clear();
    indexes.resize(size_t(rgb32.width()) * size_t(rgb32.height()));
    std::uint32_t last = kEmpty;
    png_byte lastIndex = 0;
    png_byte *out = indexes.data();
    for (int y = 0; y < rgb32.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb32.constScanLine(y));
        for (int x = 0; x < rgb32.width(); ++x) {
            const std::uint32_t colour = line[x] & 0xFFFFFFu;
            if (colour != last) {
                size_t slot = (colour * 2654435761u) >> 22;
                while (keys[slot] != colour && keys[slot] != kEmpty)
                    slot = (slot + 1) & (kSlots - 1);
                if (keys[slot] == kEmpty) {
                    if (palette.size() == 256)
                        return false;
                    keys[slot] = colour;
                    slotIndex[slot] = png_byte(palette.size());
                    palette.push_back({png_byte(qRed(colour)), png_byte(qGreen(colour)), png_byte(qBlue(colour))});
                }
                last = colour;
                lastIndex = slotIndex[slot];
            }
            *out++ = lastIndex;
        }
    }
    return true;
}

// The part that libpng may leave by longjmp: only trivially destructible
// locals live here, everything with a destructor is owned by the caller.
bool WritePng(const QImage &image, std::vector<png_text> &texts, std::vector<png_bytep> &rows,
              const std::vector<png_color> &palette, WriteState &state, int compression)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (!png) {
        std::strncpy(state.message, "out of memory", sizeof(state.message) - 1);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (!state.message[0])
            std::strncpy(state.message, "out of memory", sizeof(state.message) - 1);
        return false;
    }
    png_set_write_fn(png, &state, WriteData, FlushData);
    png_set_compression_level(png, compression);
    // Measured on year charts (bench_charts): zlib's filtered strategy at a
    // low level, with the up filter for RGB rows (a chart's rows repeat the
    // row above in most pixels) and no filter for palette indexes, packs a
    // chart smaller than Qt's writer in a third of its time.
    png_set_compression_strategy(png, 1 /* Z_FILTERED */);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, palette.empty() ? PNG_FILTER_UP : PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 palette.empty() ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!texts.empty())
        png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool EncodePng(const QImage &image, const TPngTexts &texts, QByteArray &out, QString *error, int compression)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return fail(QStringLiteral("The image is empty."));
    std::vector<png_color> palette;
    std::vector<png_byte> indexes;
    QImage rgb;
    std::vector<png_bytep> rows(size_t(image.height()));
    if (Palettise(image.convertToFormat(QImage::Format_RGB32), palette, indexes)) {
        for (int y = 0; y < image.height(); ++y)
            rows[size_t(y)] = indexes.data() + size_t(y) * size_t(image.width());
    } else {
        palette.clear();
        // R, G, B bytes as PNG stores them: Qt's converter is faster than
        // libpng's per-row byte swapping and filler stripping.
        rgb = image.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y)
            rows[size_t(y)] = const_cast<png_bytep>(rgb.constScanLine(y));
    }

    std::vector<QByteArray> storage;
    storage.reserve(size_t(texts.size()) * 2);
    std::vector<png_text> chunks;
    for (const auto &[key, text] : texts) {
        const QByteArray k = key.toLatin1();
        if (k.isEmpty() || k.size() > 79)
            return fail(QStringLiteral("A PNG text key must have 1 to 79 characters: \"%1\".").arg(key));
        storage.push_back(k);
        storage.push_back(text.toLatin1());
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = storage[storage.size() - 2].data();
        chunk.text = storage.back().data();
        chunk.text_length = size_t(storage.back().size());
        chunks.push_back(chunk);
    }

    QByteArray encoded;
    encoded.reserve(qsizetype(image.width()) * image.height() / 8 + 1024);
    WriteState state;
    state.out = &encoded;
    if (!WritePng(image, chunks, rows, palette, state, std::clamp(compression, 0, 9)))
        return fail(QString::fromLatin1(state.message));
    out = std::move(encoded);
    return true;
}

bool SavePng(const QImage &image, const TPngTexts &texts, const QString &fileName, QString *error)
{
    QByteArray png;
    if (!EncodePng(image, texts, png, error))
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

} // namespace zb::chart
