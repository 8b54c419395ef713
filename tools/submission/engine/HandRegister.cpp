/*
 * Keeps the submitter's fields and sends one registration request, pointing the caller's HTTP
 * client at buffers local to the call and storing the client's outcome in LastResult.
 */
#include "tools/submission/engine/HandRegister.h"

#include "shared/http/uHTTP.h"

#include <QtCore/QBuffer>

#include <stdexcept>

void THandRegister::SetUserField(TUserField Field, const QString &Value)
{
    FUser[Field] = TrimControlTail(Value);
    // Fires for every field, even if the value is unchanged, but passes only six of the ten:
    // password, address, city and phone must be read through UserField.
    if (OnChangeData)
        OnChangeData(this, FUser[ufTutorial], FUser[ufEMail], FUser[ufKeyWords], FUser[ufName], FUser[ufUrl],
                     FUser[ufTitle]);
}

void THandRegister::SendRegistrationRequest(const QString &RegistrationAddress, const QString &Template,
                                            QByteArray &Answer, const QStringList &Values, const QStringList &Inserts)
{
    Answer.clear();
    if (!HTTP)
        throw std::logic_error("THandRegister: no HTTP client");
    TRequestMethod method;
    QByteArray text = BuildRegistrationText(Template, Values, Inserts, method);
    QBuffer sent(&text);
    QBuffer received(&Answer);
    sent.open(QIODevice::ReadOnly);
    received.open(QIODevice::WriteOnly);
    // The buffers live on this frame: the client must not keep them.
    struct Detach
    {
        TTimedHttpCli *cli;
        // Runs on an exception too, and before the buffers are destroyed, because detach is
        // declared after them.
        ~Detach() { cli->SendStream = nullptr, cli->RcvdStream = nullptr; }
    } detach{HTTP};
    HTTP->Reference = Referer;
    HTTP->RcvdStream = &received;
    if (method == TRequestMethod::Get) {
        HTTP->URL = RegistrationAddress + QString::fromUtf8(text);
        LastResult = HTTP->TimedGet(Timeout);
    } else {
        HTTP->URL = RegistrationAddress;
        HTTP->SendStream = &sent;
        LastResult = HTTP->TimedPost(Timeout);
    }
}
