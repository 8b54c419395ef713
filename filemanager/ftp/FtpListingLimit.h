#pragma once
// How much of one FTP folder listing the suite reads: a server that sends an
// endless (or merely huge) listing must cost neither unbounded memory nor
// unbounded time. Every reader of listings (the audit's scan and folder
// browser, the file manager's site nodes and so the uploader) takes its bound
// from here; a tool may let a site set another one through the registry value
// kMaxListingSizeValue (KB, 0 or less: the default), read with its other site
// settings.
//
//   auto buffer = std::make_unique<zb::ftp::CappedListingBuffer>(limitBytes);
//   CappedListingBuffer *listing = buffer.get();
//   client.setLocalStream(std::move(buffer));
//   const bool ok = client.dir() || listing->Truncated();
//   ... listing->Lines() ...   // the whole lines before the bound
//
// A write that would pass the bound keeps what fits and fails, which makes
// the client abort the transfer (ABOR; the session goes on).

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QList>

namespace zb::ftp {

// 16 MiB: far above any real folder's listing.
inline constexpr qint32 kDefaultMaxListingKb = 16384;
inline constexpr char kMaxListingSizeValue[] = "MaxListingSize";

// A stored setting in KB (a value of 0 or less, or none, gives the default)
// as bytes.
qint64 listingLimitBytes(qint64 SettingKb);

class CappedListingBuffer : public QIODevice
{
public:
    explicit CappedListingBuffer(qint64 Limit);

    bool Truncated() const { return m_truncated; }
    qint64 Limit() const { return m_limit; }
    const QByteArray &Data() const { return m_data; }
    // The lines held, without their line ends; after a truncation the line
    // the bound cut is not among them.
    QList<QByteArray> Lines() const;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *Data, qint64 Size) override;

private:
    qint64 m_limit;
    bool m_truncated = false;
    QByteArray m_data;
};

} // namespace zb::ftp
