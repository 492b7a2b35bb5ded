// TaskResultFile: the outcome of a run's tasks as JSON, for collecting the results of an
// array job (jq over one file per task). One object per task and line:
//
//   {"source":"/in/a.mkv","state":"done","output":"/out/a.orx","reason":null,
//    "start":"2026-12-17 20:41:07","end":"2026-12-17 20:41:39","exitStatus":0,
//    "manifest":"/jobs/list.txt","index":3}
//
// state is the task's ("done", "failed", "waiting" after a stop, "new" when it never ran);
// output is null unless the task is done; start and end are local times, null when unset;
// exitStatus is the process's; manifest and index are there for a manifest run.
//
// The file is replaced as a whole: written beside itself under a name of this process and
// renamed over it, so a collector reading at any moment sees the old or the new outcome,
// never half of one, and two processes given one name leave one complete file.
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include <optional>
#include <string>
#include <vector>

// Where a task came from in a manifest run.
struct ManifestOrigin {
  std::string manifest;  // the manifest's path as given
  int32_t index = 0;
};

// The lines the result file holds for tasks (not owned; valid for the call).
std::string TaskResultText(const std::vector<const DSTranscodeConfig*>& tasks, int exitStatus,
                           const std::optional<ManifestOrigin>& origin);

// Writes text into path as described above; answers an empty string or why it failed.
std::string WriteResultFile(const std::u16string& path, const std::string& text);
