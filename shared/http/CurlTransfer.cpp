#include "shared/http/CurlTransfer.h"

#include "shared/http/HttpCli.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <system_error>
#include <utility>

namespace zb::http {

namespace {

// libcurl takes blocks of a kilobyte or more for every transfer (its
// receive buffer of CURL_MAX_WRITE_SIZE + 1 bytes, the state of a
// connection it looks up and drops when it reuses a kept one) and frees them
// when the transfer ends. Freed, such a block goes back to the heap and is
// cut up by other allocations, and a request of that size merges the heap's
// small free blocks first: a heap merge, a heap growth and page faults per
// request. Each thread keeps the last few such blocks libcurl freed and gives
// them to its next requests of about that size. Every block still comes from
// malloc, so memory libcurl hands out may be freed either way.
constexpr size_t kReceiveBuffer = CURL_MAX_WRITE_SIZE + 1;
constexpr size_t kKeptSmallest = 1024;
constexpr size_t kKeptLargest = kReceiveBuffer + 64;
// A block of about the size asked only: a larger one would hold memory the
// request does not use.
constexpr size_t kKeptSlack = 64;
constexpr int kKeptSlots = 4;

// Plain values, set up without a thread's constructors.
thread_local void *t_keptBlocks[kKeptSlots] = {};
thread_local size_t t_keptSizes[kKeptSlots] = {};
thread_local bool t_threadEnding = false;

// Frees the thread's kept blocks when the thread ends; a block libcurl frees
// after that goes back to the heap.
struct KeptBlocksRelease
{
    bool armed = false;
    ~KeptBlocksRelease()
    {
        t_threadEnding = true;
        for (void *&block : t_keptBlocks)
            std::free(std::exchange(block, nullptr));
    }
};
thread_local KeptBlocksRelease t_keptRelease;

std::atomic<quint64> g_reusedBuffers{0};

// A kept block of about Size bytes, taken from the thread's slots; null when
// none fits.
void *takeKept(size_t Size)
{
    if (Size < kKeptSmallest || Size > kKeptLargest)
        return nullptr;
    for (int i = 0; i < kKeptSlots; ++i) {
        if (t_keptBlocks[i] && t_keptSizes[i] >= Size && t_keptSizes[i] < Size + kKeptSlack) {
            if (Size == kReceiveBuffer)
                g_reusedBuffers.fetch_add(1, std::memory_order_relaxed);
            return std::exchange(t_keptBlocks[i], nullptr);
        }
    }
    return nullptr;
}

void *curlMalloc(size_t size)
{
    if (void *block = takeKept(size))
        return block;
    return std::malloc(size);
}

void *curlCalloc(size_t count, size_t size)
{
    if (count == 1 || size == 1) {
        const size_t bytes = count * size;
        if (void *block = takeKept(bytes))
            return std::memset(block, 0, bytes);
    }
    return std::calloc(count, size);
}

void curlFree(void *block)
{
    if (!block || t_threadEnding) {
        std::free(block);
        return;
    }
    const size_t usable = malloc_usable_size(block);
    if (usable < kKeptSmallest || usable > kKeptLargest + kKeptSlack) {
        std::free(block);
        return;
    }
    int slot = -1;
    for (int i = 0; i < kKeptSlots && slot < 0; ++i)
        if (!t_keptBlocks[i])
            slot = i;
    if (slot < 0) {
        // All taken: the smallest block goes, so that a few small ones
        // never push out the receive buffer every transfer takes.
        slot = 0;
        for (int i = 1; i < kKeptSlots; ++i)
            if (t_keptSizes[i] < t_keptSizes[slot])
                slot = i;
        if (usable <= t_keptSizes[slot]) {
            std::free(block);
            return;
        }
        std::free(t_keptBlocks[slot]);
    }
    t_keptRelease.armed = true;
    t_keptBlocks[slot] = block;
    t_keptSizes[slot] = usable;
}

void *curlRealloc(void *block, size_t size) { return std::realloc(block, size); }
char *curlStrdup(const char *text) { return ::strdup(text); }

void globalInit()
{
    static std::once_flag once;
    // When libcurl was set up before (another part of the process used it
    // first), it keeps the allocator it has: only the kept buffers are lost.
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, &curlMalloc, &curlFree, &curlRealloc, &curlStrdup, &curlCalloc);
    });
}

TransferEvents *sink(void *self) { return static_cast<TransferEvents *>(self); }

size_t onHeader(char *data, size_t size, size_t n, void *self) { return sink(self)->transferHeader(data, size * n); }
size_t onSend(char *buffer, size_t size, size_t n, void *self) { return sink(self)->transferSend(buffer, size * n); }

int onPrereq(void *self, char *, char *, int, int)
{
    return sink(self)->transferConnected() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

int onProgress(void *self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
{
    return sink(self)->transferProgress(received, sent) ? 0 : 1;
}

} // namespace

void TransferAnswer::beginHeader(const QString &StatusLine)
{
    ParseStatusLine(StatusLine, statusCode, reasonPhrase);
    lastResponse = StatusLine;
    contentLength = -1;
    contentType.clear();
}

void TransferAnswer::headerField(QStringView Name, QStringView Value)
{
    // the length first: most fields are neither, and tell so at once
    const auto is = [Name](QLatin1StringView Known) {
        return Name.size() == Known.size() && Name.compare(Known, Qt::CaseInsensitive) == 0;
    };
    if (is(QLatin1StringView("Content-Length"))) {
        bool ok = false;
        const qint64 n = Value.toLongLong(&ok);
        contentLength = ok && n >= 0 ? n : -1;
    } else if (is(QLatin1StringView("Content-Type"))) {
        contentType = Value.toString().toLower();
    }
}

size_t CurlTransfer::bodyCallback(char *data, size_t size, size_t n, void *self)
{
    auto *core = static_cast<CurlTransfer *>(self);
    if (!core->m_answer.discardBody)
        core->m_answer.rcvdCount += static_cast<qint64>(size * n);
    return core->m_events.transferBody(data, size * n);
}

int CurlTransfer::debugCallback(CURL *, curl_infotype type, char *data, size_t len, void *self)
{
    if (type != CURLINFO_HEADER_OUT)
        return 0;
    auto *core = static_cast<CurlTransfer *>(self);
    core->m_headerOut.append(data, static_cast<qsizetype>(len));
    if (!core->m_headerOut.endsWith("\r\n\r\n") && !core->m_headerOut.endsWith("\n\n"))
        return 0;
    QStringList lines;
    for (QByteArray line : core->m_headerOut.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    }
    core->m_answer.sentHeader = lines;
    const QByteArray whole = std::exchange(core->m_headerOut, QByteArray());
    core->m_events.transferHeaderOut(whole.constData(), static_cast<size_t>(whole.size()));
    return 0;
}

void CurlTransfer::PrepareAhead()
{
    // Made once (a static); the set-up's thread is waited for when the
    // process ends (the future's end), never left running into libcurl's
    // own end. Without a thread for it the first transfer sets libcurl up,
    // as it would have (and a later call tries again).
    try {
        static const std::future<void> ready = std::async(std::launch::async, globalInit);
    } catch (const std::system_error &) {
    }
}

CurlTransfer::CurlTransfer(TransferEvents &Events) : m_events(Events)
{
    globalInit();
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
}

CurlTransfer::~CurlTransfer()
{
    curl_multi_remove_handle(m_multi, m_easy);
    curl_easy_cleanup(m_easy);
    curl_multi_cleanup(m_multi);
    curl_slist_free_all(m_headers);
}

void CurlTransfer::prepare(const TransferRequest &Request)
{
    CURL *easy = m_easy;
    curl_easy_reset(easy);
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    m_errorBuffer[0] = 0;
    m_headerOut.clear();
    void *events = &m_events;

    curl_easy_setopt(easy, CURLOPT_URL, Request.url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     static_cast<long>(Request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, events);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::bodyCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &onPrereq);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, events);

    curl_easy_setopt(easy, CURLOPT_PROXY, Request.proxy.isEmpty() ? "" : Request.proxy.constData());
    if (!Request.proxy.isEmpty() && !Request.proxyUsername.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, Request.proxyUsername.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, Request.proxyPassword.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (!Request.username.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, Request.username.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, Request.password.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }

    switch (Request.method) {
    case TransferRequest::Method::Get: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
    case TransferRequest::Method::Head: curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
    case TransferRequest::Method::Post:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Request.postSize));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &onSend);
        curl_easy_setopt(easy, CURLOPT_READDATA, events);
        break;
    }

    for (const QString &line : Request.headerLines)
        m_headers = curl_slist_append(m_headers, line.toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers);
    if (Request.watchHeaderOut) {
        // the sent header is only seen through the debug stream
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &CurlTransfer::debugCallback);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    }
    if (Request.watchProgress) {
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, events);
    }
}

void CurlTransfer::start()
{
    curl_multi_add_handle(m_multi, m_easy);
    m_active = true;
}

bool CurlTransfer::perform(int &Code)
{
    int running = 0;
    curl_multi_perform(m_multi, &running);
    int queued = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy) {
            Code = msg->data.result;
            return true;
        }
    }
    return false;
}

void CurlTransfer::poll(int MaxWaitMs)
{
    curl_multi_poll(m_multi, nullptr, 0, MaxWaitMs < 0 ? 0 : MaxWaitMs, nullptr);
}

void CurlTransfer::stop()
{
    curl_multi_remove_handle(m_multi, m_easy);
    m_active = false;
}

void CurlTransfer::closeConnections()
{
    std::lock_guard lock(m_wakeMutex);
    curl_multi_cleanup(m_multi);
    m_multi = curl_multi_init();
}

void CurlTransfer::wake()
{
    std::lock_guard lock(m_wakeMutex);
    curl_multi_wakeup(m_multi);
}

CURLM *CurlTransfer::wakeTarget()
{
    std::lock_guard lock(m_wakeMutex);
    return m_multi;
}

QString CurlTransfer::errorText(int Code) const
{
    return m_errorBuffer[0] ? QString::fromUtf8(m_errorBuffer)
                            : QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(Code)));
}

quint64 CurlTransfer::reusedReceiveBuffers() { return g_reusedBuffers.load(std::memory_order_relaxed); }

long CurlTransfer::osErrno() const
{
    long error = 0;
    curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &error);
    return error;
}

} // namespace zb::http
