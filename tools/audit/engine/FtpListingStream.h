#pragma once
// A write-only device for an FTP client's LIST transfer: it splits what the
// data connection delivers into lines and hands them on parsed
// (ParseFtpListing, FtpCommon.h) in batches, so that a listing of any length
// costs the memory of one batch. A write that would pass Limit bytes fails,
// which makes the client abort the transfer; Truncated() then says so and
// what came before the limit has been handed on.
//
//   auto stream = std::make_unique<TFtpListingStream>(Format, Limit, OnBatch);
//   TFtpListingStream *listing = stream.get();
//   client.setLocalStream(std::move(stream));
//   client.dir();
//   listing->Finish();   // the last lines; then take the stream back
//
// One thread: the one that runs the transfer.

#include <QtCore/QIODevice>
#include <QtCore/QStringList>

#include <functional>

struct TFtpListingBatch
{
    // Parallel lists, one entry per named entry of the batch.
    QStringList Names, Sizes, Types, Attributes, LinkTargets, Times, Dates;
};

class TFtpListingStream : public QIODevice
{
public:
    using Handler = std::function<void(const TFtpListingBatch &Batch)>;

    TFtpListingStream(quint8 Format, qint64 Limit, Handler OnBatch);

    // Hands on the lines still held, the last one even without a line end.
    void Finish();
    bool Truncated() const { return m_truncated; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *Data, qint64 Size) override;

private:
    // Parses the lines held; all of them when Last, else all but those
    // that may belong to an entry not complete yet.
    void handOn(bool Last);

    quint8 m_format;
    qint64 m_limit;
    qint64 m_written = 0;
    bool m_truncated = false;
    Handler m_onBatch;
    QByteArray m_partial;  // bytes of a line not ended yet
    QStringList m_lines;
};
