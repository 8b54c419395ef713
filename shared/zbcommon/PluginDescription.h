#pragma once
// How the host reads a plug-in's description text "N. Caption|Hint", for
// example "5. Dezezev|Check links and analyze usability of your site".

#include <QtCore/QString>

namespace zb::common {

// The second run of characters other than "." and "|", trimmed; the whole
// text trimmed when that run is missing or blank.
QString pluginCaption(const QString &description);
// The second run of characters other than "|", trimmed; the whole text
// trimmed when that run is missing or blank.
QString pluginHint(const QString &description);
// The tools' order: the whole texts compared without regard to case, so
// "12. ..." comes before "2. ...". Negative, 0 or positive.
int comparePluginDescriptions(const QString &a, const QString &b);

} // namespace zb::common
