/*
 * Prepares the disk state a whole-run benchmark needs: clips encoded by ffmpeg, and a folder tree
 * with config, outputs and a runnable copy of the tool. Batch sources go through MakeClip to
 * MakeWithFfmpeg, which starts ffmpeg with RunWhole and reports failure as false, turned into an
 * empty path for the caller. Clips are reused between runs, while the program folder is rebuilt
 * each time.
 */
#include "bench/support/BenchClips.h"

#include "bench/support/WholeProcess.h"

#include "tests/support/ProgramFolder.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace bench {

bool MakeWithFfmpeg(const fs::path& file, const std::vector<std::string>& args) {
  // Only the name is compared: after a change of the encoding arguments, an old clip stays in use
  // until it is deleted.
  if (fs::exists(file)) return true;
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The extension is repeated because ffmpeg picks the container from it: a.mp4 is written as
  // a.mp4.tmp.mp4. Staying in the same folder lets the rename be a plain move.
  const std::string temporary = file.string() + ".tmp" + file.extension().string();
  argv.push_back(temporary);
  if (RunWhole(argv).status != 0) return false;
  fs::rename(temporary, file);
  return true;
}

bool MakeClip(const fs::path& file, const std::string& size, const std::string& seconds, const std::string& videoRate) {
  return MakeWithFfmpeg(file,
                        {"-f",       "lavfi",   "-i",       "testsrc2=size=" + size + ":rate=25:duration=" + seconds,
                         "-f",       "lavfi",   "-i",       "sine=frequency=440:sample_rate=48000:duration=" + seconds,
                         "-c:v",     "libx264", "-preset",  "veryfast",
                         "-b:v",     videoRate, "-maxrate", videoRate,
                         "-bufsize", videoRate, "-pix_fmt", "yuv420p",
                         "-c:a",     "aac",     "-b:a",     "128k",
                         "-shortest"});
}

fs::path MakeBatchSource(const fs::path& dir, int i, int seconds) {
  const bool full = i % 2 == 0;
  const std::string size = full ? "1920x1080" : "1280x720";
  // Size and length are part of the name, so a different length makes a new clip: i = 3 with 20
  // seconds gives source3_1280x720_20s.mp4.
  const fs::path file = dir / ("source" + std::to_string(i) + "_" + size + "_" + std::to_string(seconds) + "s.mp4");
  return MakeClip(file, size, std::to_string(seconds), full ? "4500k" : "3500k") ? file : fs::path();
}

std::string MakeProgramFolder(const fs::path& dir, const fs::path& binFolder) {
  const fs::path program = dir / "program";
  fs::remove_all(program);
  fs::create_directories(program);
  orxtest::MakeProgramFolder(binFolder, program, "orx-transcode");
  return (program / "orx-transcode").string();
}

RunFolders MakeRunFolders(const std::string& defaultName, const fs::path& binFolder) {
  RunFolders folders;
  const char* dirEnv = std::getenv("ORX_BENCH_DIR");
  folders.dir = dirEnv ? fs::path(dirEnv) : fs::temp_directory_path() / defaultName;
  folders.config = folders.dir / "config";
  folders.out = folders.dir / "out";
  // Creating these two also creates dir, their parent.
  for (const fs::path& p : {folders.config, folders.out}) fs::create_directories(p);
  folders.tool = MakeProgramFolder(folders.dir, binFolder);
  return folders;
}

}  // namespace bench
