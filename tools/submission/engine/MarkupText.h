#pragma once
// What the submission tool reads out of markup: a page's links to pages of
// its site (the site scan) and a page's title, description and keywords
// (automatic filling, through the suite's markup parser). They survive any
// input, read nothing outside it and run in time linear in it; any thread.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The address without its scheme ("...://") and, when what is left starts
// with "www" and its first "." is among its first five characters, without
// that much either.
QString StripHostPrefix(const QString &Text);
// Lower case, no trailing "/", no blanks.
QString PageKey(const QString &Link);
// The site address (no trailing "/"), a "/" unless Link starts with one, the link.
QString JoinSiteUrl(const QString &SiteAddress, const QString &Link);
// The site-relative paths that HREF=, SRC= and URL= values of the page lead
// to, relative to the page's path, in order (duplicates kept). Control
// characters and blanks inside a value are dropped; an absolute address
// ("scheme://" or "//") counts only when its host is the site's (a leading
// "www." ignored on both), so another host's page never becomes a path here.
QStringList ExtractSiteLinks(const QByteArray &Html, const QString &SiteAddress, const QString &CurrentPath);
// "title", "description", "keywords" of a page's markup as a browser shows
// them: the title element's text (markup in it is text, as is a script's);
// meta elements whose name or http-equiv is "description" or "keywords"
// (letter case ignored) give their content; a later element wins. Character
// references are decoded and white space is folded (ShownText), so
// "A &#8212;\n B" reads "A \u2014 B". Names that were not found are left out.
QStringList ExtractPageMeta(const QByteArray &Html);
