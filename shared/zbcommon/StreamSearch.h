#pragma once
// TStreamSearch: finds a byte string in a stream with the Knuth-Morris-Pratt
// algorithm, reading the stream in blocks of 16384 bytes, so that a match
// across two blocks is found and the stream is never held whole. QtCore only:
// the content checks and the updater share it.

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <vector>

class QIODevice;

class TStreamSearch
{
public:
    static constexpr qint64 WindowSize = 16384;

    // Stream may be null and may be replaced before each search; it is not owned.
    explicit TStreamSearch(QIODevice *Stream = nullptr) : FStream(Stream) {}

    QIODevice *Stream() const { return FStream; }
    void SetStream(QIODevice *Stream) { FStream = Stream; }
    // Rewinds the stream and scans it: true with FoundPosition the 0-based
    // offset of the first occurrence; false with -1 (also for an empty text,
    // no stream or a stream that cannot seek to its start).
    bool FindText(const QByteArray &Text);
    qint64 FoundPosition() const { return FFoundPosition; }
    QByteArray SearchText() const { return FText; }

private:
    void setText(const QByteArray &Text);

    QIODevice *FStream;
    QByteArray FText;
    std::vector<int> FPrefix;  // KMP failure function of FText
    qint64 FFoundPosition = -1;
};
