#pragma once
// Administration of the data centre's accounts from the command line: the
// changes a test or a person makes on the server side, each announced to the
// account's client with its next answer.
//
//   zbdatacentre --data DIR --admin VERB ARGS...
//
// Accounts are named by e-mail, folders, sites, pages and page groups by
// their numbers:
//   add-account EMAIL PASSWORD [CIPHERKEY]
//   add-folder EMAIL NAME                  rename-folder EMAIL FOLDER NAME
//   delete-folder EMAIL FOLDER
//   add-site EMAIL FOLDER URL NAME         delete-site EMAIL SITE
//   edit-site EMAIL SITE FIELD=VALUE...    (folder url description stat_action
//                                           aimed_page main_page guest_password
//                                           locked_stat timezone tz_disp
//                                           ip_filter master_password)
//   set-page SITE PAGE ALIAS [GROUPS]      delete-page SITE PAGE
//   set-page-group SITE ID NAME            delete-page-group SITE ID
//   add-news EMAIL SUBJECT MESSAGE         add-alert EMAIL MESSAGE
//   set-script get_script|get_script_ext FILE
//   set NAME VALUE                         (revision, critical, critical_msg,
//                                           update_msg, update_desc, script masks)
//   populate EMAIL PASSWORD FOLDERS SITES PAGES
//   list EMAIL                             (folders and sites, one per line)
//   import-log FILE [SITE]                 stat-notice EMAIL NAME VALUE
//   set-week-start SITE 0|1                (the statistics verbs, StatisticsCommands.h)
// Prints the number of what it made, if anything; answers the exit code.

#include <QtCore/QStringList>

#include <cstdio>

namespace zb::testing {

class Store;

int runAdmin(Store &store, const QStringList &args, FILE *out, FILE *err);

} // namespace zb::testing
