#pragma once
// The run control's rules that do not need a window: the page and
// competitor addresses as a run takes them, the places as the user may type
// them, when Start may be pressed, and the files a run needs.

#include <QtCore/QString>
#include <QtCore/QStringList>

// The page as a run takes it: empty gives "http://" + site; a text holding
// the site (letter case ignored) stays as typed; any other text is put
// after the site and "/" (none added when one is there, one dropped when
// both have one); "http://" is put in front when the result lacks it.
// SiteAddress may carry "http://".
QString NormalizePageAddress(const QString &Text, const QString &SiteAddress);
// "http://" in front unless the text holds it.
QString NormalizeCompetitorAddress(const QString &Text);
// What the places field keeps while typing: the first match of up to five
// numbers of one or two digits, each followed by at most one comma ("1,5,7,9,25,3"
// keeps "1,5,7,9,25,"; a text that begins with a letter gives "").
QString FilterPlaces(const QString &Text);
// The places as a run takes them: one trailing comma dropped.
QString PlacesForRun(const QString &Text);
// The keyword memo from the three edits: three lines, empty ones included.
QStringList KeywordMemo(const QString &Edit1, const QString &Edit2, const QString &Edit3);
// Start is enabled when the page is given, an engine is chosen and the
// keyword lines are not all blank.
bool StartEnabled(bool PageGiven, bool EngineChosen, const QStringList &KeywordLines);
// The first missing file of a run as its message-log line, or empty. Core
// ends with "/"; LocalFile is checked when Local.
QString MissingRunFile(const QString &Core, bool Local, const QString &LocalFile);
