// orxinfo: prints, verifies and exports ORX files.
//
//   orxinfo FILE                  header, streams, packet summary, index, violations
//   orxinfo --verify FILE         exit 0 only when every invariant holds; lists violations
//   orxinfo --export OUT FILE     writes the streams into Matroska/WebM
// Exit status: 0 success, 1 violations or export failure, 2 usage or file errors.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/orxinfo/OrxExporter.h"
#include "tools/orxinfo/OrxPrinter.h"
#include "tools/orxinfo/OrxReader.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: orxinfo FILE\n       orxinfo --verify FILE\n       orxinfo --export OUT.mkv FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode, out, path;
  if (argc == 2 && argv[1][0] != '-') {
    path = argv[1];
  } else if (argc == 3 && std::strcmp(argv[1], "--verify") == 0) {
    mode = "verify", path = argv[2];
  } else if (argc == 4 && std::strcmp(argv[1], "--export") == 0) {
    mode = "export", out = argv[2], path = argv[3];
  } else {
    return Usage();
  }
  std::string error;
  auto source = OrxFileSource::Open(path, error);
  if (!source) {
    std::fprintf(stderr, "orxinfo: %s\n", error.c_str());
    return 2;
  }
  const OrxFile file = ReadOrxFile(*source);
  if (mode.empty()) {
    PrintOrxFile(stdout, path, file);
    return file.headerRead ? 0 : 1;
  }
  if (mode == "verify") {
    PrintOrxViolations(stdout, path, file);
    return file.Valid() ? 0 : 1;
  }
  if (!file.headerRead) {
    PrintOrxViolations(stderr, path, file);
    return 1;
  }
  if (!file.Valid())
    std::fprintf(stderr, "orxinfo: %s has %zu violation(s); exporting what can be read\n", path.c_str(),
                 file.violations.size());
  std::string notes;
  const bool ok = ExportOrxFile(file, *source, out, error, notes);
  std::fputs(notes.c_str(), stderr);
  if (!ok) {
    std::fprintf(stderr, "orxinfo: export of %s to %s failed: %s\n", path.c_str(), out.c_str(), error.c_str());
    return 1;
  }
  std::printf("%s: exported to %s\n", path.c_str(), out.c_str());
  return 0;
}
