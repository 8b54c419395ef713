/*
 * Runs one registration attempt on a worker, from the request to the verdict. JobRun sets up a
 * client and a THandRegister on its stack, lends the client to Cancel through FClient under
 * FClientLock, and sends the request. The answer then passes through InsertAnswerBase into a file
 * and through AnswerConfirms to the verdict, which goes out as a history entry, a Judged event and
 * log lines. FCancelled is the state shared with other threads: it is asked again after each
 * longer step and is not cleared once set.
 */
#include "tools/submission/engine/RegistrationJob.h"

#include "tools/submission/engine/Categories.h"
#include "platform/text/StringList.h"
#include "tools/submission/engine/HandRegister.h"
#include "tools/submission/engine/Submitter.h"

#include "platform/files/AtomicFile.h"
#include "shared/http/SocketErrors.h"
#include "shared/http/uHTTP.h"

#include <QtCore/QDir>

QString StripPathChars(const QString &Text)
{
    QString out;
    out.reserve(Text.size());
    for (const QChar c : Text)
        if (c.unicode() > ' ' && c != QLatin1Char('.') && c != QLatin1Char('/') && c != QLatin1Char(':')
            && c != QLatin1Char('?') && c != QLatin1Char('\\') && c != QLatin1Char('~'))
            out.append(c);
    return out.left(200);
}

// The range ends at "z", so "{" becomes "%7B" and a line feed "%0A", while "%" itself stays as it
// is. A confirm string may therefore spell a line feed as "%0A" and still match the real byte in
// an answer.
QByteArray EncodeForMatch(const QByteArray &Text)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(Text.size());
    for (const char ch : Text) {
        // Unsigned, so that a byte such as E9 is compared and shifted as 233 and gives "%E9"; a
        // negative char would index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= ' ' && c <= 'z') {
            out.append(char(c));
        } else {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 15]);
        }
    }
    return out;
}

bool AnswerConfirms(const QByteArray &Answer, const QString &Confirm)
{
    // An empty string is contained in every answer, so without this test each attempt of an engine
    // with no confirm string would count as a success.
    if (Confirm.isEmpty())
        return false;
    return EncodeForMatch(Answer).contains(EncodeForMatch(Confirm.toUtf8()));
}

QByteArray InsertAnswerBase(const QByteArray &Answer, const QString &Referer)
{
    QByteArray out = Answer;
    // Serves the search only. Upper-casing keeps every byte at its place, so positions found here
    // hold for the untouched bytes in out.
    const QByteArray upper = Answer.toUpper();
    qsizetype head = upper.indexOf("<HEAD>");
    if (head < 0) {
        const qsizetype html = upper.indexOf("<HTML>");
        if (html < 0)
            return out;
        // Both tags are 6 bytes long. For "<html><body>" html is 0, the empty head goes in at 6,
        // and the base element at 12, between "<HEAD>" and "</HEAD>". A tag with attributes is not
        // matched.
        out.insert(html + 6, "<HEAD></HEAD>");
        head = html + 6;
    }
    out.insert(head + 6, "<BASE href=\"" + Referer.toUtf8() + "\">");
    return out;
}

MyHandReg::MyHandReg(TSubmitter *Owner) : FOwner(Owner) {}

QString MyHandReg::AnswerFileName() const
{
    return FOwner->Settings.AnswersFolder() + QLatin1Char('/') + StripPathChars(EngineName) + QLatin1Char('/')
        + StripPathChars(Page) + QStringLiteral(".htm");
}

// The flag is set before the lock is taken: a JobRun that has not lent its client yet finds the
// flag before sending. The lock is held during CancelRequest so that the client cannot go out of
// scope meanwhile.
void MyHandReg::Cancel()
{
    FCancelled = true;
    std::lock_guard guard(FClientLock);
    if (FClient)
        FClient->CancelRequest();
}

// Outcome 0 means the exchange came to an end: a socket error is named if there is one, else the
// HTTP status. Outcome 1 is a time-out; other outcomes write nothing.
void MyHandReg::writeNetworkError(quint8 Outcome, TTimedHttpCli &Client)
{
    if (FOwner->Terminating)
        return;
    if (Outcome == 0) {
        if (Client.LastError() != 0)
            FOwner->Log(QStringLiteral("Socket error (%1) %2").arg(Client.LastError()).arg(SocketErrorText(Client.LastError())),
                        TLogColor::Red);
        else
            FOwner->Log(QStringLiteral("Network error (<?%1/?>) %2").arg(Client.StatusCode()).arg(Client.ReasonPhrase()),
                        TLogColor::Red);
        FOwner->Post(StatusEvent(1, QStringLiteral("Network error: ") + Client.URL));
    } else if (Outcome == 1) {
        FOwner->Log(QStringLiteral("Connection timeout. Try again or contact with your network administrator"),
                    TLogColor::Red);
    }
}

HRESULT MyHandReg::JobRun(TBaseThread *Thread, const QVariant &Param)
{
    if (FCancelled)
        return S_OK;
    // A missing or non-numeric parameter converts to 0 and so counts as the first attempt.
    const int attempt = qMax(1, Param.toInt());
    TTimedHttpCli client;
    FOwner->ConfigureClient(client);
    // A worker told to stop (its group killed, the host closing) ends the
    // request like the window's Stop.
    client.OnWait = [this, Thread](TTimedHttpCli *, bool &CanAbort) {
        // The worker's stop is kept in FCancelled because the steps after the request ask that
        // flag alone: the cancellation page, the failed verdict and the missing retry all follow
        // from it.
        if (Stopped(Thread))
            FCancelled = true;
        CanAbort = FCancelled;
    };
    THandRegister reg;
    reg.HTTP = &client;
    reg.Referer = Referer;
    reg.Timeout = FOwner->Settings.TimeoutMs;
    reg.SetUserField(THandRegister::ufUrl, Page);
    {
        std::lock_guard guard(FClientLock);
        FClient = &client;
    }
    // Declared after client and so destroyed before it: on every way out FClient is null, under
    // the lock, before the client it pointed to is gone.
    struct Release
    {
        MyHandReg *job;
        ~Release()
        {
            std::lock_guard guard(job->FClientLock);
            job->FClient = nullptr;
        }
    } release{this};

    FOwner->Log(QString());
    FOwner->Log(QStringLiteral("Contacting ") + EngineName);
    FOwner->Log(QStringLiteral("<?Submitting ") + Page + (attempt > 1 ? QStringLiteral(" again") : QString())
                + QStringLiteral("/?>"));
    FOwner->Post(SubmitEvent(TSubmitEvent::EngineChanged, EngineName));

    // A copy, so that a second attempt of the same job starts from the values it was given.
    QStringList values = Values;
    if (AutoPopulate) {
        const QStringList meta = FOwner->MetaCache.Find(Page);
        for (const auto &[from, to] : {std::pair{"title", "Title"}, std::pair{"description", "Description"},
                                       std::pair{"keywords", "Keywords"}}) {
            const QString v = zb::platform::valueOf(meta, QLatin1String(from));
            // An empty meta value leaves the job's own value in place; any other one goes over it.
            if (!v.isEmpty())
                zb::platform::setValue(values, QLatin1String(to), v);
        }
    }

    QByteArray answer;
    try {
        if (!FCancelled)
            reg.SendRegistrationRequest(RegistrationAddress, Template, answer, values, Inserts);
    } catch (const std::exception &e) {
        FOwner->RunError = true;
        FOwner->History.Write(EngineName, 1, QString(), false, Page, FOwner->Now());
        FOwner->Log(QString::fromUtf8(e.what()), TLogColor::Red);
        // Whatever arrived before the exception is dropped. An empty answer confirms nothing, so
        // the steps below report a failure.
        answer.clear();
    }
    if (FCancelled)
        answer = kCancelledAnswer;
    const int status = client.StatusCode();
    // The base element lets the relative links of the saved page resolve against the referer. An
    // answer with an error status is saved as it came.
    if (status < 400)
        answer = InsertAnswerBase(answer, Referer);

    // The answer is kept for the report; a folder or file that cannot be
    // written is told, and the submission is judged all the same.
    const QString fileName = AnswerFileName();
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    zb::platform::AtomicFile file(fileName);
    if (!file.open() || file.device()->write(answer) != answer.size() || !file.commit())
        FOwner->Post(SubmitEvent(TSubmitEvent::Error, QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString())));

    // The answer file is written by now; history, verdict and retry are left out while the host
    // closes.
    if (FOwner->Terminating)
        return S_OK;
    // The flag is asked again because a cancel may arrive after the answer was taken, while the
    // file was being written.
    const bool success = !FCancelled && AnswerConfirms(answer, ConfirmString);
    FOwner->History.Write(EngineName, 1, QString(), success, Page, FOwner->Now());
    TSubmitEvent judged = SubmitEvent(TSubmitEvent::Judged, EngineName);
    judged.Page = Page;
    judged.Flag = success;
    judged.Code = status;
    judged.Attempt = attempt;
    FOwner->Post(std::move(judged));
    if (success) {
        if (!FCancelled) {
            FOwner->Post(StatusEvent(1, QStringLiteral(" Submission to search engine ") + EngineName + QStringLiteral(" successful")));
            FOwner->Log(QStringLiteral("Submission successful"));
            FOwner->Log(SeparatorLine());
        }
    } else if (!FCancelled) {
        FOwner->Post(StatusEvent(1, QStringLiteral(" Submission to search engine ") + EngineName + QStringLiteral(" Failed")));
        FOwner->Log(QStringLiteral("Submission Failed"));
        // Only an HTTP error leads to a retry: a 503 on attempt 1 queues the job again, on attempt
        // 2 it does not. An answer below 400 that lacks the confirm string is final at once.
        if (status >= 400 && status <= 599) {
            writeNetworkError(reg.LastResult, client);
            if (attempt < 2)
                FOwner->QueueRetry(this);
        }
        FOwner->Log(SeparatorLine());
    }
    FOwner->Post(SubmitEvent(TSubmitEvent::EngineChanged, EngineName));
    FOwner->AttemptEnded(FCancelled);
    return S_OK;
}
