#include "bench/support/BenchClips.h"

#include "bench/support/WholeProcess.h"

namespace fs = std::filesystem;

namespace bench {

bool MakeWithFfmpeg(const fs::path& file, const std::vector<std::string>& args) {
  if (fs::exists(file)) return true;
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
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

std::string MakeProgramFolder(const fs::path& dir, const fs::path& binFolder) {
  const fs::path program = dir / "program";
  fs::remove_all(program);
  fs::create_directories(program);
  for (const auto& entry : fs::directory_iterator(binFolder)) {
    if (entry.path().filename() == "orx-transcode")
      fs::copy_file(entry.path(), program / "orx-transcode");
    else
      fs::create_symlink(entry.path(), program / entry.path().filename());
  }
  return (program / "orx-transcode").string();
}

}  // namespace bench
