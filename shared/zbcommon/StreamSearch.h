#pragma once
// TStreamSearch: finds a byte string in a stream with the Knuth-Morris-Pratt
// algorithm, reading the stream in windows of 16384 bytes, so that a match
// across two windows is found and the stream is never held whole. QtCore
// only: the content checks and the updater share it.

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
    // Bytes compared exactly; setting the current text again keeps its table.
    void SetSearchText(const QByteArray &Text);
    QByteArray SearchText() const { return FText; }

    // Scans from the stream's current position. Found: true, FoundPos the
    // 0-based offset of the match's first byte and the stream just after the
    // match. Not found: false, FoundPos -1 and the stream at its end. An empty
    // text or no stream: false, -1, the stream untouched.
    bool Find();
    // SetSearchText, then Find from the current position (after a match: just
    // after it).
    bool FindNext(const QByteArray &Text);
    // SetSearchText, then Find from the stream's start (false, -1 when the
    // stream cannot seek there).
    bool FindText(const QByteArray &Text);
    qint64 FoundPos() const { return FFoundPos; }

private:
    QIODevice *FStream;
    QByteArray FText;
    std::vector<int> FPrefix; // KMP failure function of FText
    qint64 FFoundPos = -1;
};
