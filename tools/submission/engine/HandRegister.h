#pragma once
// THandRegister: one registration request of an engine, built from its
// request template (RegMask) and a list of named values, sent by GET or POST
// through the suite's timed HTTP client, answered with the whole body.
//
//   TTimedHttpCli cli;
//   THandRegister reg;
//   reg.HTTP = &cli;  reg.Referer = engineAddPage;  reg.Timeout = 30000;
//   QByteArray answer;
//   reg.SendRegistrationRequest(regUrl, regMask, answer, {"Url=http://site/"}, {});
//   reg.LastResult;  cli.StatusCode();
//
// Template: an optional method prefix "TMGET" or "TMPOST" (any letter case)
// at the very start, then the query (GET, appended to the address as it
// stands) or the form body (POST). Only the template's start is looked at, so
// a value that holds the letters of a prefix never changes the method; blanks
// after the prefix are dropped. Placeholders are value names in double quotes
// ("Url"), matched without regard to case and replaced by the form-encoded
// value; a name without a value line stays as it is.
//
// Threads: one request at a time, on the thread that owns the client.
// Errors: the client's EHttpException propagates; an HTTP error status is no
// error here (the caller reads the client's status).

#include "tools/submission/engine/RequestText.h"

#include <functional>

class TTimedHttpCli;

class THandRegister
{
public:
    using TChangeData = std::function<void(THandRegister *Sender, const QString &Tutorial, const QString &UserEMail,
                                           const QString &UserKeyWords, const QString &UserName,
                                           const QString &UserUrl, const QString &UserTitle)>;
    enum TUserField { ufUrl, ufName, ufEMail, ufKeyWords, ufTutorial, ufTitle, ufPassword, ufAddress, ufCity,
                      ufPhone, ufCount };

    // Submitter data; every setter trims the control tail, then fires OnChangeData.
    void SetUserField(TUserField Field, const QString &Value);
    QString UserField(TUserField Field) const { return FUser[Field]; }

    // Sends the request and leaves the answer body in Answer; LastResult is
    // the client's outcome (0 ended, 1 timed out, 2 aborted).
    void SendRegistrationRequest(const QString &RegistrationAddress, const QString &Template, QByteArray &Answer,
                                 const QStringList &Values, const QStringList &Inserts);

    TTimedHttpCli *HTTP = nullptr;  // not owned; required before sending
    QString Referer;
    int Timeout = 30000;            // ms of inactivity
    QString Separator = QStringLiteral("#@#");
    bool SaveProtocol = true;
    QString ProtocolFileName;
    quint8 LastResult = 0;
    TChangeData OnChangeData;

private:
    QString FUser[ufCount];
};
