#pragma once
// OrxPrinter: the human-readable report of orxinfo — header, streams, a packet summary per
// stream, the index, and the violations found.
#include <cstdio>
#include <string>

#include "tools/orxinfo/OrxReader.h"

void PrintOrxFile(std::FILE* out, const std::string& path, const OrxFile& file);
void PrintOrxViolations(std::FILE* out, const std::string& path, const OrxFile& file);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" from the 16 stored bytes (Windows layout).
std::string OrxGuidText(const std::array<uint8_t, 16>& g);
