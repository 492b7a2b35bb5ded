// Manifest: the list of sources an array job works through, one task per entry.
//
//   # course videos, term 2        a comment (first non-blank character '#')
//   lectures/week01.mp4            a path, relative to the manifest's own folder
//   /archive/2019/open day.mkv     or absolute; spaces and '#' inside a path are kept
//
// The text is UTF-8 (a leading byte-order mark is skipped, CR LF line ends are taken);
// blank and comment lines are no entries. A line that is not valid UTF-8 makes the whole
// manifest wrong, naming the line: a path mangled into another name would convert the
// wrong file or none, on one node of hundreds, where nobody looks.
//
// Every node of an array reads the same file and takes entry N; nothing is written to it,
// so any number of readers may share it.
#pragma once

#include "tools/orx-transcode/CommandLine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Manifest {
  std::vector<std::string> entries;  // absolute paths, UTF-8, in file order
  std::string error;                 // non-empty: the manifest cannot be used, and why
};

// The entries of text; relative paths are joined to folder (absolute, without a trailing '/').
Manifest ParseManifest(std::string_view text, const std::string& folder);
// Reads and parses the file at path (relative to the current directory).
Manifest ReadManifest(const std::string& path);

// The entry index of this task: index when the command line gave one, otherwise the array
// task id of the environment (SLURM_ARRAY_TASK_ID, arrayTaskId here; null when unset).
// Sets error when there is none or it is not a whole number of 0 or more.
std::optional<int32_t> ManifestIndex(std::optional<int32_t> index, const char* arrayTaskId, std::string& error);

// The manifest modes of the command line. Both answer a message for standard error when
// the manifest cannot be used (unreadable, not UTF-8, no such entry), else "".
// --count: the number of entries of options.manifest, into count.
std::string CountManifestEntries(const ToolOptions& options, size_t& count);
// --manifest FILE [--index N]: makes the chosen entry options' only source and sets
// options.index to the entry's index. arrayTaskId as for ManifestIndex.
std::string SelectManifestEntry(ToolOptions& options, const char* arrayTaskId);
