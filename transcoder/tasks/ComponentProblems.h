// What start-up says about the component files: the registration failure text when nothing
// registered, or when a file that every task of a kind needs did not (each such file on a
// line of its own), shown by the window, printed by the tool and kept in the task log, so
// that a task failing later for lack of it is not the first sign.
#pragma once

#include "transcoder/engine/FilterCatalogue.h"

#include <string>
#include <vector>

// The problem text for the outcome of RegisterComponents (empty when there is none); a
// text that is not empty is also appended to the task log at logPath, one line per line.
std::u16string ReportComponentProblems(bool noneRegistered, const std::vector<RegistrationEntry>& results,
                                       const std::u16string& logPath);
