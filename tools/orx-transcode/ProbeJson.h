// One probed task as one line of JSON: the record's member names as keys, plus the two
// classification codes formatKind and videoCodecKind. Text is UTF-8; control characters,
// quotes and backslashes are escaped, so a line never breaks inside a value.
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include <string>

std::string ProbeJson(const DSTranscodeConfig& task);
