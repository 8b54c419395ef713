#pragma once
// File-mask matching: "*" any run, "?" any one character, "[a-c]" and "[!x]"
// sets; case-insensitive. An invalid mask (an unclosed set) matches nothing
// and reports itself through valid.

#include <QtCore/QString>

namespace zb::http {

bool matchesMask(QStringView name, QStringView mask, bool *valid = nullptr);

} // namespace zb::http
