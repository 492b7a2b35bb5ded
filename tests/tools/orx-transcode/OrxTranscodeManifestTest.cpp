// orx-transcode for array jobs, in-process: the manifest's text and the entry a task takes,
// the command lines that combine them, the JSON progress lines and the result file, and
// whole manifest runs through the scheduler with scripted transcoders.
#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/orx-transcode/InProcessRun.h"
#include "tools/orx-transcode/CommandLine.h"
#include "tools/orx-transcode/JsonProgressView.h"
#include "tools/orx-transcode/Manifest.h"
#include "tools/orx-transcode/TaskResultFile.h"
#include "tools/orx-transcode/ToolModes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// ORX_FIXTURES_DIR must expand to a string literal, because it is joined to the slash by literal
// concatenation before name is appended. Nothing checks that the file exists.
std::string Fixture(const std::string& name) { return ORX_FIXTURES_DIR "/" + name; }

// An empty part is found in any text, so an expected fragment left empty would make a check pass
// without testing anything.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One manifest text and what parsing must give. Entries and error are both compared for every
// case, so a refused text also has to give no entries at all.
struct ManifestCase {
  const char* what;
  std::string text;
  std::vector<std::string> entries;  // with folder "/jobs"
  std::string error;                 // empty: none
};

// The folder is passed as plain text and /jobs is not created here. A relative entry is joined to
// it and one starting with a slash stays as written. A # opens a comment only as the first
// character after blanks, so "cut #3.avi" is an entry.
TEST(OrxTranscodeManifest, TextToEntries) {
  // Two texts are split into adjacent literals after a hex escape because the next letter, a or b,
  // is itself a hex digit and would be read into the escape. The zero byte case passes its length,
  // 14, since a string built from the bare literal would end after "a.mp4\nb".
  const std::vector<ManifestCase> cases = {
      {"paths, comments, blanks, spaces kept inside",
       "# term 2\n\nweek01.mp4\n  /archive/open day.mkv  \n\t# indented comment\ncut #3.avi\n",
       {"/jobs/week01.mp4", "/archive/open day.mkv", "/jobs/cut #3.avi"},
       ""},
      {"CR LF, a byte-order mark, no final line end, Chinese names",
       "\xEF\xBB\xBF"
       "a.ts\r\n片头/第一集.mkv",
       {"/jobs/a.ts", "/jobs/片头/第一集.mkv"},
       ""},
      {"empty", "", {}, ""},
      {"only comments and blanks", "# nothing yet\n\n   \n#/x.mp4\n", {}, ""},
      {"GBK bytes on line 3", "a.mp4\n# b\n\xC4\xE3\xBA\xC3.mp4\nc.mp4\n", {}, "line 3 is not UTF-8 text"},
      {"a non-UTF-8 comment is refused too", "# \xB5\xDA\xD2\xBB\na.mp4\n", {}, "line 1 is not UTF-8 text"},
      {"overlong form of '/'",
       "a\xC0\xAF"
       "b.mp4\n",
       {},
       "line 1 is not UTF-8 text"},
      {"UTF-16 surrogate", "ok.mp4\r\n\xED\xA0\x80.mp4\r\n", {}, "line 2 is not UTF-8 text"},
      {"sequence cut at the end", "a.mp4\nb\xE4\xB8", {}, "line 2 is not UTF-8 text"},
      {"zero byte", std::string("a.mp4\nb\0c.mp4\n", 14), {}, "line 2 holds a zero byte"},
  };
  // The checks are EXPECT, so one failing case does not hide the later ones; what tells them apart
  // in the report.
  for (const ManifestCase& c : cases) {
    const Manifest m = ParseManifest(c.text, "/jobs");
    EXPECT_EQ(c.entries, m.entries) << c.what;
    EXPECT_EQ(c.error, m.error) << c.what;
  }
}

// ManifestIndex takes the option first and looks to the environment text only without one. It
// answers no index and fills error when neither gives a usable number.
TEST(OrxTranscodeManifest, IndexFromOptionOrArrayTask) {
  struct Case {
    std::optional<int32_t> option;
    const char* environment;
    std::optional<int32_t> index;
    const char* error;
  };
  // A null environment means the variable is unset and has its own message; an empty one is set
  // but is not a number. Index 0 is a real answer, distinct from no index. 99999999999 does not
  // fit in int32_t (at most 2147483647) and must be refused, not wrapped or clamped.
  const std::vector<Case> cases = {
      {2, "7", 2, ""},  // the command line wins
      {std::nullopt, "7", 7, ""},
      {std::nullopt, "0", 0, ""},
      {std::nullopt, nullptr, std::nullopt, "no --index given and SLURM_ARRAY_TASK_ID is not set"},
      {std::nullopt, "", std::nullopt, "SLURM_ARRAY_TASK_ID is not an index of 0 or more: "},
      {std::nullopt, "-1", std::nullopt, "SLURM_ARRAY_TASK_ID is not an index of 0 or more: -1"},
      {std::nullopt, "3x", std::nullopt, "SLURM_ARRAY_TASK_ID is not an index of 0 or more: 3x"},
      {std::nullopt, "99999999999", std::nullopt, "SLURM_ARRAY_TASK_ID is not an index of 0 or more: 99999999999"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that a message from one case cannot be taken for the result of
    // the next; the accepted cases expect it to stay empty.
    std::string error;
    EXPECT_EQ(c.index, ManifestIndex(c.option, c.environment, error)) << (c.environment ? c.environment : "unset");
    EXPECT_EQ(c.error, error);
  }
}

// The entry a task takes, and why it cannot take one: each message names the manifest.
TEST(OrxTranscodeManifest, SelectingAnEntry) {
  // The manifests are real files here, because selecting an entry also covers opening and reading
  // them. Relative entries resolve against the folder that holds the manifest, not the working
  // directory.
  TempFolder folder;
  // The comment line takes no index: a.mkv is 0, b.mkv 1, /elsewhere/c.mkv 2 and "d e.mkv" 3. None
  // of these sources exists, so selection must not depend on the file being there.
  folder.Write("four.txt", "# four\na.mkv\nb.mkv\n/elsewhere/c.mkv\nd e.mkv\n");
  folder.Write("comments.txt", "# to do\n\n");
  folder.Write("gbk.txt", "a.mkv\n\xC4\xE3.mkv\n");
  const std::string four = folder.Utf8() + "/four.txt";
  // An empty source marks a case that must be refused, and error is then a part of the expected
  // message, not the whole of it.
  struct Case {
    std::string manifest;
    std::optional<int32_t> index;
    const char* environment;
    std::string source;  // empty: refused
    std::string error;
  };
  // Indexes count from 0, so with four entries 3 is the last good one and 4 is the first refused.
  // The last case gives the folder itself as the manifest, which fails at reading, while a missing
  // file fails at opening; the two have different texts.
  const std::vector<Case> cases = {
      {four, 0, nullptr, folder.Utf8() + "/a.mkv", ""},
      {four, 2, nullptr, "/elsewhere/c.mkv", ""},
      {four, std::nullopt, "3", folder.Utf8() + "/d e.mkv", ""},
      {four, 4, nullptr, "", "manifest " + four + ": index 4 is out of range: it has 4 entries (0 to 3)"},
      {four, std::nullopt, "9", "", "index 9 is out of range"},
      {folder.Utf8() + "/comments.txt", 0, nullptr, "", "it has no entries (only blank or comment lines)"},
      {folder.Utf8() + "/gbk.txt", 0, nullptr, "", "gbk.txt: line 2 is not UTF-8 text"},
      {folder.Utf8() + "/none.txt", 0, nullptr, "", "none.txt: cannot open it (No such file or directory)"},
      {folder.Utf8(), 0, nullptr, "", ": cannot read it (Is a directory)"},
  };
  for (const Case& c : cases) {
    // Fresh options for each case, since the selected source is stored in them and would otherwise
    // still be there for the next one.
    ToolOptions options;
    options.manifest = c.manifest;
    options.index = c.index;
    // Success is an empty string, with the chosen path placed in options.sources; the environment
    // value is handed in, so the test does not touch its own environment.
    const std::string error = SelectManifestEntry(options, c.environment);
    if (c.source.empty()) {
      EXPECT_TRUE(Has(error, c.error)) << error;
      // A refusal must leave no source behind, or a caller could still start a run with it.
      EXPECT_TRUE(options.sources.empty());
    } else {
      EXPECT_EQ("", error);
      EXPECT_EQ(std::vector<std::string>{c.source}, options.sources);
    }
  }
  // Starts at a value no case expects, so a count that is never written fails the check.
  size_t count = 99;
  ToolOptions counting;
  counting.manifest = four;
  EXPECT_EQ("", CountManifestEntries(counting, count));
  EXPECT_EQ(4u, count);
  counting.manifest = folder.Utf8() + "/comments.txt";
  // Counting a manifest without entries succeeds with 0, though selecting from the same file is
  // refused above.
  EXPECT_EQ("", CountManifestEntries(counting, count));
  EXPECT_EQ(0u, count);
  counting.manifest = folder.Utf8() + "/gbk.txt";
  EXPECT_TRUE(Has(CountManifestEntries(counting, count), "line 2 is not UTF-8 text"));
}

// Parse reports a bad command line through the error field and leaves it empty otherwise. The
// manifest list.txt is not created here, so parsing must accept its name without opening it;
// reading comes later, in SelectManifestEntry or CountManifestEntries.
TEST(OrxTranscodeManifest, CommandLines) {
  TempFolder folder;
  const std::string result = folder.Utf8() + "/r.json";
  // Mixes the two ways to give a value, --manifest=list.txt in one argument and --index 3 in two.
  ToolOptions o = Parse({"--manifest=list.txt", "--index", "3", "--progress", "json", "--result", result, "-o",
                         folder.Utf8(), "--speed", "2"});
  // Stops the test on a refused command line, because the fields below, and the dereferenced index
  // above all, mean something only after a successful parse.
  ASSERT_EQ("", o.error);
  EXPECT_EQ(ToolMode::Run, o.mode);
  EXPECT_EQ("list.txt", o.manifest);
  EXPECT_EQ(3, *o.index);
  EXPECT_EQ(ProgressFormat::Json, o.progress);
  EXPECT_EQ(folder.Wide("r.json"), o.resultFile);
  o = Parse({"--count", "--manifest", "list.txt"});
  EXPECT_EQ("", o.error);
  EXPECT_EQ(ToolMode::Count, o.mode);
  EXPECT_EQ("", Parse({"--manifest", "list.txt"}).error);  // the index comes from the environment
  EXPECT_EQ("", Parse({"--progress=json", "--result", result, "a.mkv"}).error);

  // Each row breaks a rule that the accepted lines above keep. Counting needs a manifest and takes
  // none of the run options tried here; a manifest excludes sources, --list and --probe; an index
  // needs a manifest. A result path in a folder that does not exist, or one ending in a slash, is
  // refused at parsing, before any task has run.
  const std::vector<std::vector<std::string>> wrong = {
      {"--count"},
      {"--count", "a.mkv"},
      {"--manifest", "m", "--count", "--index", "1"},
      {"--manifest", "m", "--count", "--progress", "json"},
      {"--manifest", "m", "--count", "-o", folder.Utf8()},
      {"--manifest", "m", "a.mkv"},
      {"--manifest", "m", "--list"},
      {"--manifest", "m", "--probe"},
      {"--manifest", ""},
      {"--index", "1", "a.mkv"},
      {"--manifest", "m", "--index", "-1"},
      {"--manifest", "m", "--index", "x"},
      {"--progress", "xml", "a.mkv"},
      {"--probe", "--progress", "json", "a.mkv"},
      {"--queue", "--result", result, "a.mkv"},
      {"--result", "/no/such/folder/r.json", "a.mkv"},
      {"--result", folder.Utf8() + "/", "a.mkv"},
  };
  for (const std::vector<std::string>& args : wrong) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    // Only the presence of an error is checked, not its wording; shown puts the command line into
    // the failure report.
    EXPECT_NE("", Parse(args).error) << shown;
  }
}

// Returns the lines without their line ends and drops whatever follows the last one. A progress
// line written without its newline would therefore be missing from the count and not pass
// unnoticed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  // The condition both finds the next line end and stores it, so the loop stops at the first
  // search that finds none; "a\nb\nc" gives a and b.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The facts of the console lines, one object per line: a line per new percent while the
// task runs, then one final line, written once.
TEST(OrxTranscodeJsonProgress, LinesPerTask) {
  // The quotes in the first task's paths check that they are escaped in the JSON, both in source
  // and in output.
  DSTranscodeConfig first, second;
  first.srcPath = u"/in/say \"hi\".mkv";
  first.dstPath = u"/out/say \"hi\".orx";
  second.srcPath = u"/in/b.mp4";
  second.dstPath = u"/out/b.orx";
  FILE* out = std::tmpfile();
  // The 3 is the number of tasks shown in every line. A task's own number is not passed in: it
  // follows the order in which tasks first reach the view.
  JsonProgressView view(out, 3);
  view.ShowProgress(first, 0);
  view.ShowProgress(first, 40);
  view.ShowProgress(first, 40);
  // State and reason are set before RefreshRow because the view takes both from the task to write
  // its final line.
  first.state = TaskFailed;
  first.errorText = u"目标文件写入错误";
  view.RefreshRow(first);
  view.RefreshRow(first);  // a failed probe refreshes twice
  view.ShowProgress(second, 0);
  second.state = TaskDone;
  view.RefreshRow(second);
  DSTranscodeConfig third;
  third.srcPath = u"/in/c.ts";
  third.dstPath = u"/out/c.orx";
  view.ShowProgress(third, 10);
  // The task's state was not set to an outcome; the empty status text alone makes the view write
  // the stopped line.
  view.SetRowStatus(third, u"");  // stopped
  const std::vector<std::string> lines = Lines(ReadBack(out));
  // Seven lines are 0, 40 and failed for the first task, 0 and done for the second, 10 and stopped
  // for the third. The repeated 40 and the second refresh add none. A wrong count ends the test
  // before the indexing below.
  ASSERT_EQ(7u, lines.size());
  const std::string firstHead = "{\"task\":1,\"tasks\":3,\"source\":\"/in/say \\\"hi\\\".mkv\",";
  // Comparing the position with 0 ties the text to the start of the line. It ends at elapsed
  // because that value depends on the time the test takes.
  EXPECT_EQ(0u, lines[0].find(firstHead + "\"state\":\"running\",\"percent\":0,\"fps\":null,\"speed\":null,"
                                          "\"eta\":null,\"elapsed\":"))
      << lines[0];
  EXPECT_TRUE(Has(lines[0], ",\"output\":\"/out/say \\\"hi\\\".orx\",\"reason\":null}")) << lines[0];
  EXPECT_EQ(0u, lines[1].find(firstHead + "\"state\":\"running\",\"percent\":40,")) << lines[1];
  // A failed task keeps the last percent it showed, here 40, and a stopped one does too (10
  // below). A finished task always says 100, even though the second one last reported 0.
  EXPECT_EQ(0u, lines[2].find(firstHead + "\"state\":\"failed\",\"percent\":40,")) << lines[2];
  EXPECT_TRUE(Has(lines[2], "\"reason\":\"目标文件写入错误\"}")) << lines[2];
  EXPECT_EQ(0u, lines[4].find("{\"task\":2,\"tasks\":3,\"source\":\"/in/b.mp4\",\"state\":\"done\",\"percent\":100,"))
      << lines[4];
  EXPECT_EQ(0u, lines[6].find("{\"task\":3,\"tasks\":3,\"source\":\"/in/c.ts\",\"state\":\"stopped\",\"percent\":10,"))
      << lines[6];
}

// Tasks running at once (--jobs): their lines interleave, each keeping its own number,
// percent and single final line.
TEST(OrxTranscodeJsonProgress, InterleavedTasksKeepTheirOwnLines) {
  DSTranscodeConfig a, b;
  a.srcPath = u"/in/a.mkv";
  b.srcPath = u"/in/b.mkv";
  FILE* out = std::tmpfile();
  JsonProgressView view(out, 2);
  view.ShowProgress(a, 0);
  view.ShowProgress(b, 0);
  view.ShowProgress(a, 30);
  // The last percent must be kept for each task: a single shared one would hold 30 from a by now
  // and would print this 0 again.
  view.ShowProgress(b, 0);  // unchanged: no line
  b.state = TaskFailed;
  b.errorText = u"未知错误";
  // b ends before a although it started after it, and its second refresh comes after a has ended.
  // That one must still be recognised as a repeat, which leaves five lines.
  view.RefreshRow(b);
  a.state = TaskDone;
  view.RefreshRow(a);
  view.RefreshRow(b);
  const std::vector<std::string> lines = Lines(ReadBack(out));
  ASSERT_EQ(5u, lines.size());
  const char* expected[] = {"{\"task\":1,\"tasks\":2,\"source\":\"/in/a.mkv\",\"state\":\"running\",\"percent\":0,",
                            "{\"task\":2,\"tasks\":2,\"source\":\"/in/b.mkv\",\"state\":\"running\",\"percent\":0,",
                            "{\"task\":1,\"tasks\":2,\"source\":\"/in/a.mkv\",\"state\":\"running\",\"percent\":30,",
                            "{\"task\":2,\"tasks\":2,\"source\":\"/in/b.mkv\",\"state\":\"failed\",\"percent\":0,",
                            "{\"task\":1,\"tasks\":2,\"source\":\"/in/a.mkv\",\"state\":\"done\",\"percent\":100,"};
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(0u, lines[i].find(expected[i])) << lines[i];
  EXPECT_TRUE(Has(lines[3], "\"reason\":\"未知错误\"}")) << lines[3];
}

// Covers the text of the outcome lines first, then the writing of the file, which replaces an old
// result as a whole.
TEST(OrxTranscodeResultFile, OutcomeLinesAndWholeReplacement) {
  DSTranscodeConfig done, failed;
  done.srcPath = u"/in/a.mkv";
  done.dstPath = u"/out/a(1).orx";
  done.state = TaskDone;
  // The third number is the weekday, which the result text leaves out; the 17 after it is the day
  // of the month. The last number is the milliseconds, also left out.
  done.startTime = {2026, 12, 4, 17, 20, 41, 7, 0};
  done.endTime = {2026, 12, 4, 17, 20, 41, 39, 0};
  failed.srcPath = u"/in/b.rm";
  failed.dstPath = u"/out/b.orx";
  failed.state = TaskFailed;
  failed.errorText = u"源文件不够清晰";
  // The exit status belongs to the whole run, so the finished task's line carries 1 as well. The
  // failed task has a dstPath, but its output is null because no file stands behind it, and times
  // that were not set are null too.
  EXPECT_EQ(
      "{\"source\":\"/in/a.mkv\",\"state\":\"done\",\"output\":\"/out/a(1).orx\",\"reason\":null,"
      "\"start\":\"2026-12-17 20:41:07\",\"end\":\"2026-12-17 20:41:39\",\"exitStatus\":1,"
      "\"manifest\":\"m.txt\",\"index\":4}\n"
      "{\"source\":\"/in/b.rm\",\"state\":\"failed\",\"output\":null,\"reason\":\"源文件不够清晰\","
      "\"start\":null,\"end\":null,\"exitStatus\":1,\"manifest\":\"m.txt\",\"index\":4}\n",
      TaskResultText({&done, &failed}, 1, ManifestOrigin{"m.txt", 4}));
  // Without a manifest the keys manifest and index are absent, not null.
  EXPECT_EQ(
      "{\"source\":\"/in/b.rm\",\"state\":\"failed\",\"output\":null,\"reason\":\"源文件不够清晰\","
      "\"start\":null,\"end\":null,\"exitStatus\":1}\n",
      TaskResultText({&failed}, 1, std::nullopt));

  TempFolder folder;
  // The old text is longer than the new one, so overwriting it in place without cutting the file
  // would leave its tail behind and fail the comparison.
  folder.Write("r.json", "an older, longer outcome that must go entirely\n");
  EXPECT_EQ("", WriteResultFile(folder.Wide("r.json"), "{}\n"));
  const std::vector<uint8_t> bytes = folder.Read("r.json");
  EXPECT_EQ("{}\n", std::string(bytes.begin(), bytes.end()));
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++files;
  EXPECT_EQ(1u, files);  // no temporary left beside it
  // A name taken by a folder cannot be replaced: the message names the file and the call,
  // and no temporary is left behind.
  std::filesystem::create_directories(folder.Path() / "taken" / "inside");
  // Renaming a file onto a folder fails, so this reaches the error path at the last step, when the
  // new content has already been written under another name.
  const std::string why = WriteResultFile(folder.Wide("taken"), "{}\n");
  EXPECT_EQ(folder.Utf8() + "/taken: rename: Is a directory", why);
  // The two entries are r.json and taken; the iterator does not descend, so the folder inside
  // taken is not counted.
  files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++files;
  EXPECT_EQ(2u, files);
}

// Whole manifest runs with scripted transcoders; the settings store and the program folder
// are temporary.
class OrxTranscodeManifestRun : public InProcessRun {
 protected:
  // The hook runs as each scripted transcoder is created and makes it report a finished task at 50
  // percent, so no real encoding takes place.
  OrxTranscodeManifestRun() {
    engine_.onCreate = [this] {
      engine_.last->reportState = TaskDone;
      engine_.last->reportPercent = 50;
    };
    // Entry 0 is a source that probing refuses, entry 1 one that runs, and entry 2 a relative name
    // that resolves to the folder created below. The comment line takes no index.
    jobs_.Write("list.txt", "# clips\n" + Fixture("rm_rv10_ac3_352x288.rm") + "\n" +
                                Fixture("mp4_h264_aac_1280x720.mp4") + "\nempty-folder\n");
    // Left empty on purpose: the entry can be selected, but it yields no source and so no task.
    std::filesystem::create_directory(jobs_.Path() / "empty-folder");
  }
  // Runs entry index of the manifest as main() does.
  int Run(int32_t index) {
    // Every call writes the same r.json, so a later run also has to replace the result of the one
    // before.
    ToolOptions options = Parse({"--manifest", jobs_.Utf8() + "/list.txt", "--index", std::to_string(index), "-o",
                                 out_.Utf8(), "--progress", "json", "--result", jobs_.Utf8() + "/r.json"});
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ("", options.error);
    EXPECT_EQ("", SelectManifestEntry(options, nullptr));
    const int status = RunParsed(options);
    // Read back straight after the run, so that result_ belongs to the same run as the returned
    // status.
    const std::vector<uint8_t> bytes = jobs_.Read("r.json");
    result_.assign(bytes.begin(), bytes.end());
    return status;
  }

  TempFolder jobs_;
  std::string result_;
};

TEST_F(OrxTranscodeManifestRun, ExitStatusProgressAndResultAreTheTasks) {
  EXPECT_EQ(kExitOk, Run(1));
  // The engine must have been given the selected entry alone, not the other lines of the manifest.
  EXPECT_EQ(std::vector<std::u16string>{Utf8ToWide(Fixture("mp4_h264_aac_1280x720.mp4"))}, engine_.sources);
  const std::vector<std::string> lines = Lines(output_);
  // The scripted 50 percent gets no line of its own: there is one at the start and one at the end,
  // which says 100.
  ASSERT_EQ(2u, lines.size()) << output_;
  EXPECT_TRUE(Has(lines[0], "\"state\":\"running\",\"percent\":0,")) << lines[0];
  EXPECT_TRUE(Has(lines[1], "\"state\":\"done\",\"percent\":100,")) << lines[1];
  const std::string output = out_.Utf8() + "/mp4_h264_aac_1280x720.orx";
  EXPECT_TRUE(Has(result_, "\"state\":\"done\",\"output\":\"" + output + "\",\"reason\":null,")) << result_;
  EXPECT_TRUE(Has(result_, "\"exitStatus\":0,\"manifest\":\"" + jobs_.Utf8() + "/list.txt\",\"index\":1}\n"))
      << result_;

  EXPECT_EQ(kExitFailed, Run(0));  // below 480 lines: the probe fails the task
  EXPECT_TRUE(Has(output_, "\"state\":\"failed\",")) << output_;
  EXPECT_TRUE(Has(output_, "\"reason\":\"源文件不够清晰\"}")) << output_;
  EXPECT_TRUE(Has(result_, "\"state\":\"failed\",\"output\":null,\"reason\":\"源文件不够清晰\",")) << result_;
  EXPECT_TRUE(Has(result_, "\"exitStatus\":1,")) << result_;

  // An entry that makes no task fails rather than passing for done, and its result says so.
  EXPECT_EQ(kExitFailed, Run(2));
  // With no task there is nothing to report progress on, so only the exit status and the result
  // file tell a caller that this entry failed.
  EXPECT_EQ("", output_);
  EXPECT_EQ(0u, result_.find("{\"source\":\"" + jobs_.Utf8() +
                             "/empty-folder\",\"state\":\"failed\",\"output\":null,"
                             "\"reason\":\"no source to run in this manifest entry\","))
      << result_;
}

// The tool itself: --count, and every manifest it refuses ends with status 2, a message
// naming the manifest and the reason, and nothing on standard output.
TEST(OrxTranscodeManifestTool, CountAndRefusals) {
  // A configuration folder of its own keeps the user's settings out of the runs and unchanged by
  // them.
  TempFolder folder, config;
  // none.mkv does not exist, yet it counts: --count gives the number of entries, not of usable
  // sources.
  folder.Write("two.txt", "# two\n" + Fixture("mp4_h264_aac_1280x720.mp4") + "\n\nnone.mkv\n");
  folder.Write("empty.txt", "");
  folder.Write("comments.txt", "# later\n");
  folder.Write("latin1.txt", "a.mkv\nb.mkv\nc\xE9.mkv\n");
  const std::string two = folder.Utf8() + "/two.txt";
  // With status 0 the output must match in full; for a refusal it is a part of the message.
  struct Case {
    std::vector<std::string> args;
    const char* arrayTaskId;  // null: unset
    int status;
    std::string output;  // standard output and error
  };
  const std::vector<Case> cases = {
      {{"--manifest", two, "--count"}, nullptr, 0, "2\n"},
      {{"--manifest", folder.Utf8() + "/comments.txt", "--count"}, nullptr, 0, "0\n"},
      {{"--manifest", folder.Utf8() + "/empty.txt", "--count"}, nullptr, 0, "0\n"},
      {{"--manifest", two, "--index", "2"},
       nullptr,
       2,
       "orx-transcode: manifest " + two + ": index 2 is out of range: it has 2 entries (0 to 1)\n"},
      {{"--manifest", two}, "5", 2, "orx-transcode: manifest " + two + ": index 5 is out of range"},
      {{"--manifest", two}, nullptr, 2, "orx-transcode: no --index given and SLURM_ARRAY_TASK_ID is not set\n"},
      {{"--manifest", two}, "first", 2, "SLURM_ARRAY_TASK_ID is not an index of 0 or more: first\n"},
      {{"--manifest", folder.Utf8() + "/empty.txt", "--index", "0"}, nullptr, 2, "it has no entries"},
      {{"--manifest", folder.Utf8() + "/comments.txt"}, "0", 2, "it has no entries"},
      {{"--manifest", folder.Utf8() + "/latin1.txt", "--index", "0"}, nullptr, 2, "latin1.txt: line 3 is not UTF-8"},
      {{"--manifest", folder.Utf8() + "/latin1.txt", "--count"}, nullptr, 2, "latin1.txt: line 3 is not UTF-8"},
      {{"--manifest", folder.Utf8() + "/missing.txt", "--count"}, nullptr, 2, "missing.txt: cannot open it"},
  };
  for (const Case& c : cases) {
    // The variable is removed first, so a null arrayTaskId means unset even when the tests
    // themselves run inside an array job.
    std::vector<std::string> argv = {"env", "-u", "SLURM_ARRAY_TASK_ID", "XDG_CONFIG_HOME=" + config.Utf8()};
    // Has to come before the tool's path, because env takes the first word that is not an
    // assignment as the command to run.
    if (c.arrayTaskId) argv.push_back(std::string("SLURM_ARRAY_TASK_ID=") + c.arrayTaskId);
    argv.push_back(ORX_BIN_DIR "/orx-transcode");
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const orxtest::ProcessResult r = orxtest::RunProcess(argv);
    // Every case has at least two arguments, so args[1], the manifest's path, can be read here.
    EXPECT_EQ(c.status, r.exitCode) << c.args[1] << " " << c.args.back() << "\n" << r.output;
    if (c.status == 0) {
      EXPECT_EQ(c.output, r.output);
    } else {
      EXPECT_TRUE(Has(r.output, c.output)) << r.output;
    }
  }
}

}  // namespace
