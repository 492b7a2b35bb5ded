// The generated sources of the whole-run benchmarks and the program folder the tool runs
// from in them.
//
// A source clip is H.264/AAC in MP4 made once with the ffmpeg command line from its test
// picture and a 440 Hz tone, at a bit rate that makes probing pick the HD level (1280x720,
// 1024 kbit/s, Vorbis 96 kbit/s) for both 1080p and 720p; an existing file is kept.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Runs ffmpeg with args into file (through a temporary name, so that an interrupted run
// leaves no half-made clip); true when file exists afterwards.
bool MakeWithFfmpeg(const std::filesystem::path& file, const std::vector<std::string>& args);

// A source clip: size "1920x1080" or "1280x720", seconds long (fractions allowed), video
// at videoRate ("4500k").
bool MakeClip(const std::filesystem::path& file, const std::string& size, const std::string& seconds,
              const std::string& videoRate);

// Source i of the batch benchmarks: 1080p (4500 kbit/s) for even i, 720p (3500 kbit/s) for
// odd, `seconds` long (the batch of the --jobs benchmark: 20 + (i * 3) % 11). Answers its
// path, empty when ffmpeg could not make it.
std::filesystem::path MakeBatchSource(const std::filesystem::path& dir, int i, int seconds);

// A program folder of the tool's own under dir/program (a copy of orx-transcode beside
// links to the programs and libraries of binFolder, not to the lists and logs that runs
// there by hand left behind), as the end-to-end tests use: the tool finds its components
// beside itself. Answers the tool's path.
std::string MakeProgramFolder(const std::filesystem::path& dir, const std::filesystem::path& binFolder);

// The folders of a whole-run benchmark of the tool: dir ($ORX_BENCH_DIR, or defaultName in
// the temporary folder) holding config (the settings store), out (the outputs) and the
// program folder made by MakeProgramFolder, whose tool is at `tool`.
struct RunFolders {
  std::filesystem::path dir, config, out;
  std::string tool;
};
RunFolders MakeRunFolders(const std::string& defaultName, const std::filesystem::path& binFolder);

}  // namespace bench
