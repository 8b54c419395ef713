#pragma once
// An FTP site node pointed at a local test server.

#include "filemanager/ftp/STBaseFTPVNode.h"
#include "testing/ftpserver/PyFtpServer.h"

namespace zb::ftp::test {

inline void pointAtServer(TSTBaseFTPVNode *site, const zb::testing::PyFtpServer &server)
{
    site->SetHostName(QStringLiteral("127.0.0.1"));
    site->SetFTPPort(QString::number(server.port()));
    site->SetUserName(server.user());
    site->SetPassword(server.password());
    site->SetTimeOut(10);
    site->SetPassive(true);
    site->InitRoot();
}

} // namespace zb::ftp::test
