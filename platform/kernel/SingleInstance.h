#pragma once
// SingleInstance: the "bring to front" channel of a program that keeps one
// instance: the first process takes a lock and listens on a local socket, a
// later one sends it a message. Library zbplatform_instance (it needs Qt
// Network, which the other kernel objects do not).

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

namespace zb::platform {

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;
    // True when this process is the first; it then listens for later starts.
    bool tryBecomePrimary();
    // Asks the primary to come to the front with a message; false when none answers.
    bool notifyPrimary(const QByteArray &message = {});
Q_SIGNALS:
    void activationRequested(const QByteArray &message);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zb::platform
