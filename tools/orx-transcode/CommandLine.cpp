/*
 * Turns the arguments of orx-transcode into a ToolOptions, or into a message in its error field
 * that says what is wrong. ParseCommandLine walks argv once and sorts each argument into an option
 * or a source; ParseOption looks option names up in two static tables, one for flags and one for
 * options with a value, whose handlers check the value and store it. CheckCombination runs after
 * the last argument, because what may go together does not depend on the order on the line. The
 * first error ends the parsing and leaves the fields filled so far, so a caller has to look at
 * error before using the rest. Nothing is printed here, and the help text is returned as a string.
 */
#include "tools/orx-transcode/CommandLine.h"

#include "transcoder/workers/EmergencyCleanup.h"
#include "transcoder/workers/JobPlan.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

namespace {

// A whole decimal number that fits int32 and is not negative.
bool ParseCount(const std::string& text, int32_t& value) {
  // strtoll would accept a leading sign, and would turn an empty text into 0 with end on the
  // terminator, which looks like success. Both are refused before it runs.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would make a
  // good number look wrong.
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  // Three different failures: a number too long even for long long (errno), characters after the
  // digits, as in "12x", and a number that fits long long but not int32, such as 2147483648. The
  // value is left untouched in each case.
  if (errno != 0 || *end != '\0' || n > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(n);
  return true;
}

// Exactly `count` numbers separated by commas.
bool ParseCounts(const std::string& text, size_t count, std::vector<int32_t>& values) {
  // A failure further down can leave some of the numbers in values, so callers use them only when
  // the answer is true.
  values.clear();
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t comma = text.find(',', start);
    // A comma must follow each number but the last, and none may follow the last. With count 2,
    // "10,20" passes; "10" fails at i = 0 because the comma is missing, and "10,20,30" fails at i
    // = 1 because there is one too many. An empty part, as in "10,", gets past this test and is
    // refused by ParseCount.
    if ((comma == std::string::npos) != (i + 1 == count)) return false;
    int32_t n = 0;
    if (!ParseCount(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), n))
      return false;
    values.push_back(n);
    // After the last number comma is npos and this wraps to 0, which does no harm because the loop
    // ends there.
    start = comma + 1;
  }
  return true;
}

// Makes a path from an option independent of the current directory. A path that starts with '/' is
// kept as it is; another is joined to the directory current at the time of parsing.
std::u16string Absolute(const std::string& native) {
  const std::u16string path = NativeToWide(native);
  // The test for empty has to come first, since front() on an empty string is undefined.
  return !path.empty() && path.front() == u'/' ? path : PathJoin(GetCurrentDirectoryString(), path);
}

// A path that does not exist answers false, the same as a file does.
bool IsFolder(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // test a missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Mode 4 asks for read permission. A readable folder would pass that test as well, which is why
// folders are ruled out first.
bool IsReadableFile(const std::u16string& path) { return !IsFolder(path) && _waccess(path.c_str(), 4) == 0; }

// One option that takes a value: stores it into options, or answers why it is wrong.
using ValueOption = std::function<std::string(const std::string& value, ToolOptions& options)>;

// Builds the handler for an option that is one number from 0 to max, stored in the given member of
// the task options. The text in what is both the description of the range and the error message;
// only its pointer is captured, so it must outlive the handler, as a string literal does.
ValueOption Count(std::optional<int32_t> TaskOptions::*member, int32_t max, const char* what) {
  return [member, max, what](const std::string& value, ToolOptions& o) -> std::string {
    int32_t n = 0;
    // The member is set only after this test, so it stays without a value when the number is
    // refused. With max 10, "10" is stored and "11" answers what.
    if (!ParseCount(value, n) || n > max) return std::string(what);
    o.task.*member = n;
    return "";
  };
}

// Builds the handler for an overlay position. Both numbers are required: "5,7" gives x 5 and y 7
// in that order, and "5" alone is refused. The size of the picture is not known here, so no upper
// limit is applied.
ValueOption Position(std::optional<OverlayPosition> TaskOptions::*member) {
  return [member](const std::string& value, ToolOptions& o) -> std::string {
    std::vector<int32_t> n;
    if (!ParseCounts(value, 2, n)) return "X,Y: two numbers of 0 or more";
    o.task.*member = OverlayPosition{n[0], n[1]};
    return "";
  };
}

// Builds the handler for an option that names an input file. The file is checked while parsing, so
// a mistyped name is reported before any task starts; the message quotes the value as typed, while
// the member gets the absolute path.
ValueOption File(std::optional<std::u16string> TaskOptions::*member) {
  return [member](const std::string& value, ToolOptions& o) -> std::string {
    const std::u16string path = Absolute(value);
    if (!IsReadableFile(path)) return "not a readable file: " + value;
    o.task.*member = path;
    return "";
  };
}

// As the max of Count this switches the range test off: ParseCount already refuses anything above
// the int32 maximum, so that remains the only upper limit.
constexpr int32_t kAnyCount = std::numeric_limits<int32_t>::max();

// The options that take a value, by long name; ParseOption translates the short names before it
// looks here. A handler answers an empty string when it has stored the value, otherwise the reason
// without the option's name, which ParseOption puts in front. An option given twice keeps the
// later value, since handlers simply assign.
const std::map<std::string, ValueOption>& ValueOptions() {
  static const std::map<std::string, ValueOption> options = {
      {"--output-dir",
       [](const std::string& value, ToolOptions& o) -> std::string {
         const std::u16string path = Absolute(value);
         // The folder must exist already; it is not created here.
         if (!IsFolder(path)) return "not a folder: " + value;
         o.task.outputDir = path;
         return "";
       }},
      {"--encoder",
       [](const std::string& value, ToolOptions& o) -> std::string {
         if (value == "h264")
           o.task.encoder = EncoderH264;
         else if (value == "vp8")
           o.task.encoder = EncoderVP8;
         else
           return "h264 or vp8";
         return "";
       }},
      {"--jobs",
       [](const std::string& value, ToolOptions& o) -> std::string {
         int32_t n = 0;
         // kAutoJobs is stored as a marker instead of a number, so whoever uses jobs has to
         // resolve it first. The number form needs its own test for at least 1, because ParseCount
         // accepts 0.
         if (value == "auto")
           o.jobs = kAutoJobs;
         else if (ParseCount(value, n) && n >= 1 && n <= kMaxCleanupSlots)
           o.jobs = n;
         else
           return "auto or a number from 1 to " + std::to_string(kMaxCleanupSlots);
         return "";
       }},
      {"--speed", Count(&TaskOptions::speed, 10, "0 to 10 (h264) or 0 to 2 (vp8)")},
      {"--quality", Count(&TaskOptions::quality, 2, "0, 1 or 2")},
      {"--bitrate", Count(&TaskOptions::bitrateKbps, kAnyCount, "kbit/s, a number of 0 or more")},
      {"--keyint", Count(&TaskOptions::keyFrameInterval, kAnyCount, "a number of 0 or more")},
      {"--crop",
       [](const std::string& value, ToolOptions& o) -> std::string {
         std::vector<int32_t> n;
         if (!ParseCounts(value, 4, n)) return "L,T,R,B: four numbers of 0 or more";
         // RECT serves only as a holder for four margins here, not for the corners of a rectangle:
         // "10,20,30,40" means 10 off the left, 20 off the top, 30 off the right and 40 off the
         // bottom. Right may therefore be smaller than left.
         o.task.crop = RECT{n[0], n[1], n[2], n[3]};
         return "";
       }},
      {"--audio-stream", Count(&TaskOptions::audioStream, kAnyCount, "a stream index of 0 or more")},
      {"--audio-bitrate", Count(&TaskOptions::audioBitrateKbps, kAnyCount, "kbit/s, a number of 0 or more")},
      {"--subtitle", File(&TaskOptions::subtitleFile)},
      {"--subtitle-stream", Count(&TaskOptions::subtitleStream, kAnyCount, "a stream index of 0 or more")},
      {"--logo", File(&TaskOptions::logoFile)},
      {"--logo-pos", Position(&TaskOptions::logoPosition)},
      {"--declaration",
       [](const std::string& value, ToolOptions& o) -> std::string {
         if (value.empty()) return "an empty text";
         o.task.declarationText = Utf8ToWide(value);
         return "";
       }},
      {"--declaration-pos", Position(&TaskOptions::declarationPosition)},
      {"--manifest",
       [](const std::string& value, ToolOptions& o) -> std::string {
         // CheckCombination takes an empty manifest string to mean that --manifest was not given,
         // so an empty value must not get through. The path is kept as typed, unlike the other
         // paths, which are made absolute.
         if (value.empty()) return "an empty path";
         o.manifest = value;
         return "";
       }},
      {"--index",
       [](const std::string& value, ToolOptions& o) -> std::string {
         int32_t n = 0;
         // Only the form of the number is checked. Whether the manifest has such an entry cannot
         // be told here, as the file is not read while parsing.
         if (!ParseCount(value, n)) return "a manifest entry, counted from 0";
         o.index = n;
         return "";
       }},
      {"--progress",
       [](const std::string& value, ToolOptions& o) -> std::string {
         if (value == "text")
           o.progress = ProgressFormat::Text;
         else if (value == "json")
           o.progress = ProgressFormat::Json;
         else
           return "text or json";
         return "";
       }},
      {"--result",
       [](const std::string& value, ToolOptions& o) -> std::string {
         const std::u16string path = Absolute(value);
         // The file need not exist, only its folder. A path ending in '/' names no file, so it is
         // refused before its folder is looked at.
         if (path.back() == u'/' || !IsFolder(PathFolder(path))) return "not a file in an existing folder: " + value;
         o.resultFile = path;
         return "";
       }},
  };
  return options;
}

// Options that are switched on by their name alone, each mapped to the bool it sets. A new flag of
// the task options needs only a line here and one in UsageText; --list and --verbose are not task
// options and are handled in ParseOption itself.
const std::map<std::string, bool TaskOptions::*>& FlagOptions() {
  static const std::map<std::string, bool TaskOptions::*> flags = {{"--two-pass", &TaskOptions::twoPass},
                                                                   {"--dct-denoise", &TaskOptions::dctDenoise},
                                                                   {"--remux", &TaskOptions::remux},
                                                                   {"--no-scroll", &TaskOptions::noScroll}};
  return flags;
}

bool SetMode(ToolOptions& options, ToolMode mode, const std::string& name) {
  // Run is the default and stands for "no mode chosen yet", so any mode may replace it. Repeating
  // a mode is accepted, while --probe followed by --queue is an error that names --queue.
  if (options.mode != ToolMode::Run && options.mode != mode) {
    options.error = "only one mode at a time: " + name;
    return false;
  }
  options.mode = mode;
  return true;
}

// Parses the option at argv[i] (advancing i past its value); false when it is wrong.
bool ParseOption(int argc, const char* const* argv, int& i, ToolOptions& options) {
  std::string name = argv[i];
  std::string value;
  bool hasValue = false;
  // Only names starting with "--" are split, and at the first '=' only: "--declaration=a=b" gives
  // the value "a=b", whereas "-j=4" stays whole and ends as an unknown option. The value has to be
  // copied out before the name is cut short.
  if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
    hasValue = true;
  }
  // The short names become the long ones, so the tables need one entry per option and messages
  // show the long name: "-j 0" is reported as "--jobs 0".
  if (name == "-o") name = "--output-dir";
  if (name == "-j") name = "--jobs";
  if (name == "--worker") return SetMode(options, ToolMode::Worker, name);
  if (name == "--probe" || name == "--queue")
    return SetMode(options, name == "--probe" ? ToolMode::Probe : ToolMode::Queue, name);
  if (name == "--count") return SetMode(options, ToolMode::Count, name);
  // The assignment is also the answer: it sets the field and returns true, meaning the option was
  // accepted. The flags below do the same.
  if (name == "--list") return options.list = true;
  if (name == "-v" || name == "--verbose") return options.verbose = true;
  if (auto flag = FlagOptions().find(name); flag != FlagOptions().end()) return options.task.*(flag->second) = true;
  const auto option = ValueOptions().find(name);
  if (option == ValueOptions().end()) {
    options.error = "unknown option: " + name;
    return false;
  }
  if (!hasValue) {
    if (i + 1 >= argc) {
      options.error = name + " needs a value";
      return false;
    }
    // The next argument is taken whatever it looks like, so a watermark text may start with '-'.
    // The caller's index moves with it, which keeps the value from being read again as an option
    // or a source.
    value = argv[++i];
  }
  const std::string why = option->second(value, options);
  // For "--speed 11" this gives "--speed 11: 0 to 10 (h264) or 0 to 2 (vp8)". Every path that
  // returns false has set error, and ParseCommandLine relies on that when it stops without a
  // message of its own.
  if (!why.empty()) options.error = name + " " + value + ": " + why;
  return why.empty();
}

// What is wrong with the options taken together; empty when nothing.
std::string CheckCombination(const ToolOptions& o) {
  const bool running = o.mode == ToolMode::Run;
  // Whatever makes sense only when tasks are run. Options are recognised by differing from their
  // defaults, so --jobs 1 or --progress text next to --probe counts as not given. A new run option
  // has to be added here, or the other modes will silently accept it. --verbose is left out and so
  // goes with every mode.
  const bool runOptions =
      o.list || o.jobs != 1 || !o.task.Empty() || o.progress != ProgressFormat::Text || !o.resultFile.empty();
  if (o.mode == ToolMode::Worker)
    return runOptions || !o.manifest.empty() || o.index || !o.sources.empty()
               ? "--worker takes no other option and no source"
               : "";
  // Worker and Count are settled completely by their own tests. The tests further down therefore
  // deal only with Run, Probe and Queue.
  if (o.mode == ToolMode::Count)
    return o.manifest.empty() ? "--count needs --manifest FILE"
           : runOptions || o.index || !o.sources.empty()
               ? "--count prints the manifest's number of entries and takes no other option or source"
               : "";
  if (!running && runOptions)
    return "--list, --jobs, --progress, --result and the task options apply when running tasks, not with --probe or "
           "--queue";
  // From here on an index implies a manifest. The reverse does not hold: a manifest without an
  // index is accepted.
  if (o.index && o.manifest.empty()) return "--index needs --manifest FILE";
  if (!o.manifest.empty()) {
    if (!running || o.list) return "--manifest runs one entry of the manifest; not with --list, --probe or --queue";
    if (!o.sources.empty()) return "--manifest takes its source from the manifest, not from the command line";
    // The manifest supplies the source, so this must return before the test for missing sources
    // below.
    return "";
  }
  // --list may come without sources, because it then runs the tasks that already wait in the task
  // list.
  if (o.sources.empty() && !(running && o.list)) return "no source given";
  return "";
}

}  // namespace

// Options and sources may be mixed in any order. The result is usable only when error is empty.
ToolOptions ParseCommandLine(int argc, const char* const* argv) {
  ToolOptions options;
  bool onlySources = false;  // after "--" every argument is a source
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Only the first "--" is a separator; once onlySources is set, another one is taken as a
    // source like any other argument.
    if (!onlySources && std::strcmp(arg, "--") == 0) {
      onlySources = true;
    } else if (!onlySources && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
      options.mode = ToolMode::Help;
      // Help skips CheckCombination and whatever follows on the line, so "--probe --help" shows
      // the help although no source is given. A wrong option before it still wins, because the
      // loop has already returned with that error.
      return options;
    } else if (!onlySources && arg[0] == '-' && arg[1] != '\0') {
      if (!ParseOption(argc, argv, i, options)) return options;
    } else {
      // Sources are neither checked nor made absolute here, unlike the paths in options.
      options.sources.emplace_back(arg);
    }
  }
  // This overwrites error, which is harmless only because every earlier failure has already
  // returned.
  options.error = CheckCombination(options);
  return options;
}

// The limits and defaults in this text are written by hand, not taken from the code. When a range
// in ValueOptions, kMaxCleanupSlots or a rule in CheckCombination changes, the matching words here
// have to be changed as well.
std::string UsageText() {
  return "Usage: orx-transcode [-v] [-j N|auto] [OPTIONS] PATH...\n"
         "       orx-transcode [-v] [-j N|auto] --list [OPTIONS] [PATH...]\n"
         "       orx-transcode [-v] --probe PATH...\n"
         "       orx-transcode [-v] --queue PATH...\n"
         "       orx-transcode [-v] --manifest FILE [--index N] [OPTIONS]\n"
         "       orx-transcode --manifest FILE --count\n"
         "       orx-transcode --help\n"
         "\n"
         "Without a mode the sources become tasks that run one after another (or --jobs\n"
         "at once), as the program's start button runs its list: each task is probed,\n"
         "takes the options below and is transcoded into an ORX file. Progress shows one\n"
         "line per task, and a last line counts the tasks done, failed and stopped. The\n"
         "task log ORXLOG.txt gets each task's description and result.\n"
         "\n"
         "Modes:\n"
         "  --list    Work on the task list file OrxTranscoder.lst:\n"
         "            add the sources to it, run every waiting task of it and save it.\n"
         "            The options apply to the tasks added by this command.\n"
         "  --probe   Probe each source with the media-information library and print one\n"
         "            JSON object per line: the task record's source information and the\n"
         "            output settings probing chose (keys are the record's member names,\n"
         "            plus formatKind and videoCodecKind).\n"
         "  --queue   Add the sources to the task list file without running them, skipping\n"
         "            sources that are listed already, and save it.\n"
         "  --manifest FILE [--index N]\n"
         "            Run entry N (counted from 0; without --index the environment's\n"
         "            SLURM_ARRAY_TASK_ID) of FILE as the only source, for array jobs.\n"
         "            FILE is UTF-8 text with one path per line, relative paths taken\n"
         "            from FILE's folder; blank lines and lines starting with # are no\n"
         "            entries. The exit status is the task's.\n"
         "  --count   With --manifest FILE: print its number of entries.\n"
         "  --help    Show this text.\n"
         "\n"
         "  -v, --verbose          write diagnostics to standard error: which filter, file\n"
         "                         or call failed and why (quiet by default)\n"
         "  --progress text|json   json: one JSON object per line instead of the progress\n"
         "                         lines: task, source, state (running, done, failed,\n"
         "                         stopped), percent, fps, speed, eta (seconds), output,\n"
         "                         reason; unknown values are null. With --jobs the\n"
         "                         tasks' lines interleave; \"task\" tells them apart\n"
         "  --result FILE          write the outcome of the run's tasks into FILE, one\n"
         "                         JSON object per task and line (replaced as a whole)\n"
         "  -j, --jobs N|auto      run up to N tasks at once (1 to 64; default 1, one after\n"
         "                         another). auto: as many as the CPUs this process may\n"
         "                         use (affinity, cgroup quota) keep busy, about one per 4\n"
         "                         CPUs for H.264 and per 2 for VP8 or remuxing. Each task\n"
         "                         runs in a process of its own and gets its share of the\n"
         "                         CPUs for its decoder and encoder threads; a task whose\n"
         "                         process dies fails alone and the others go on.\n"
         "\n"
         "Task options (a value may also follow '=': --speed=3):\n"
         "  -o, --output-dir DIR   write the outputs into DIR (an existing folder); otherwise\n"
         "                         the stored output folder setting decides (by default\n"
         "                         the source's folder)\n"
         "  --encoder h264|vp8     video encoder; switching keeps size, bit rate and level\n"
         "                         and starts speed 5 (h264) or 1 (vp8), key frames 15\n"
         "  --speed N              encoder speed: h264 0 (fastest) to 10, vp8 0 to 2\n"
         "  --quality 0|1|2        quality level (SD, HD, ultra HD) with its size and bit\n"
         "                         rates; above what the source allows, the highest allowed\n"
         "  --bitrate KBPS         video bit rate; 0 becomes 1, above 9999999 becomes 9999999\n"
         "  --keyint N             key-frame interval; 0 becomes 1, above 30 (vp8) or\n"
         "                         33554432 (h264) becomes that maximum\n"
         "  --two-pass             two-pass encoding (h264)\n"
         "  --dct-denoise          DCT noise reduction (h264)\n"
         "  --crop L,T,R,B         crop margins in pixels; each is reduced so that at least\n"
         "                         32 pixels of the output picture remain between them\n"
         "  --audio-stream N       source audio stream, counted from 0\n"
         "  --audio-bitrate KBPS   output audio bit rate; above 2048 becomes 2048\n"
         "  --remux                remux candidates (.mp4 .mov .3gp .m4v .qt) without\n"
         "                         re-encoding; other sources are re-encoded\n"
         "  --subtitle FILE        burn in a subtitle file (SRT, ASS/SSA, SAMI)\n"
         "  --subtitle-stream N    burn in the source's built-in subtitle stream N (from 0)\n"
         "  --logo FILE            overlay a picture\n"
         "  --logo-pos X,Y         its position; limited to the output picture\n"
         "  --declaration TEXT     overlay a text watermark\n"
         "  --declaration-pos X,Y  its position; limited to the output picture\n"
         "  --no-scroll            the watermark stands still instead of scrolling\n"
         "A stream index or quality the source does not have is reported and left as\n"
         "probing chose it. Other defaults come from the settings store, as in the program.\n"
         "\n"
         "A PATH is a file or a folder; a folder contributes its own files (not those of\n"
         "its subfolders) ending in .avi .mkv .rmvb .ts .mp4 .flv or .wmv. Arguments after\n"
         "-- are sources even when they start with '-'.\n"
         "\n"
         "The task list and the task log are those of the window program, in the folder of\n"
         "this program, or in $XDG_DATA_HOME/orx-transcoder (~/.local/share/orx-transcoder)\n"
         "when this program's folder is not writable (an installed copy).\n"
         "\n"
         "Ctrl-C (SIGINT) or SIGTERM stops the running tasks as the stop button does: their\n"
         "partial outputs are removed and they go back to waiting. A second signal while\n"
         "they stop ends their processes at once, still removing the partial outputs.\n"
         "\n"
         "Exit status: 0 when every task is done (every source probed, the list saved),\n"
         "1 when a task failed (a probe failed, the list could not be read or saved),\n"
         "2 for a wrong command line or manifest, 130 when interrupted.\n";
}
