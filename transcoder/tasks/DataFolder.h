// DataFolder: where the task list "OrxTranscoder.lst", the task log "ORXLOG.txt" and the
// debug log "DebugLog.txt" live. The one place that decides it, for the window program and
// orx-transcode alike, so both always work on the same files.
//
// The rule. A program folder this user may write to (a build, an unpacked copy, a shared
// folder of a group) keeps the files itself, as it always did. An installed program folder
// belongs to root and is read-only for its users; there the files go to the per-user data
// folder, $XDG_DATA_HOME/orx-transcoder ($HOME/.local/share/orx-transcoder when
// XDG_DATA_HOME is unset, empty or relative, as the XDG base directory rules say), made on
// first use with mode 0700 (the logs name the user's files). The program folder itself
// (components, registration) is unaffected.
#pragma once

#include <string>

// The data folder for the program folder `programFolder` (absolute, no '/' at the end);
// creates the per-user folder when it is chosen and missing. A per-user folder that cannot
// be made is still answered: writing into it then fails, and the callers report that.
std::u16string DataFolder(const std::u16string& programFolder);

// The rule alone, without touching the disk: the program folder when `programFolderWritable`,
// else the per-user folder from the given XDG_DATA_HOME and HOME values (either may be
// null). Empty when neither gives an absolute path.
std::u16string ChooseDataFolder(const std::u16string& programFolder, bool programFolderWritable,
                                const char* xdgDataHome, const char* home);
