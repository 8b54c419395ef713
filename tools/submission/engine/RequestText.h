#pragma once
// The text of a registration request: the method taken from the template's
// start, the placeholders filled with form-encoded values, the inserts put
// in (THandRegister sends what BuildRegistrationText gives). Pure functions
// of their inputs; any thread.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

enum class TRequestMethod { Get, Post };

// The value with its trailing characters below 32 removed.
QString TrimControlTail(const QString &Text);
// Spaces become "+"; of the UTF-8 bytes "+", ".", digits, "@".."Z" and
// "a".."z" stay, every other byte is "%XX" (upper-case hex).
QByteArray EncodeFormValue(const QString &Text);
// Every quoted value name of Values in Template replaced by its encoded value.
QString FillPlaceholders(const QString &Template, const QStringList &Values);
// The method a template's start asks for, and the template without the prefix.
QString SplitRequestMethod(const QString &Template, TRequestMethod &Method);
// Each line name=value of Inserts: the encoded value inserted right after the
// first "name=" of Text (letter case ignored); lines without "=" are skipped.
QString ApplyRequestInserts(const QString &Text, const QStringList &Inserts);
// What SendRegistrationRequest sends: the method, and the text appended to the
// address (GET) or posted (POST).
QByteArray BuildRegistrationText(const QString &Template, const QStringList &Values, const QStringList &Inserts,
                                 TRequestMethod &Method);
