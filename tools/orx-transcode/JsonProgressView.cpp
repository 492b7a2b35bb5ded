/*
 * Writes one JSON object per progress or end event of a task. Progress takes a fresh sample and
 * passes it to WriteLine, while Ended passes none, so an end line has null for fps, speed and eta.
 * WriteLine derives the rates, builds the whole line in memory and then prints and flushes it.
 */
#include "tools/orx-transcode/JsonProgressView.h"

#include "tools/orx-transcode/JsonBuilder.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kUnknown = NAN;  // written as null

}  // namespace

void JsonProgressView::WriteLine(const DSTranscodeConfig& task, const TaskLine& line, const char* state,
                                 const ProgressSample* p) {
  // Both times must be above zero, as each serves as a divisor: elapsed for the speed, and the
  // speed for the time left.
  const bool moving = p && p->elapsedSec > 0 && p->mediaSec > 0;
  const double speed = moving ? p->mediaSec / p->elapsedSec : kUnknown;
  const double fps = moving && p->frameRate > 0 ? p->mediaSec * p->frameRate / p->elapsedSec : kUnknown;
  // With 84 s of 200 s done in 24 s, speed is 3.5 and the remaining 116 s take about 33 s.
  const double eta = moving && p->durationSec > p->mediaSec ? (p->durationSec - p->mediaSec) / speed : kUnknown;
  JsonBuilder j;
  j.Open('{');
  j.Key("task").Int(line.index);
  j.Key("tasks").Int(Total());
  j.Key("source").Str(task.srcPath);
  j.Key("state").Str(Utf8ToWide(state));
  // Without a sample, a finished task reports 100 and others the last percent shown, where the
  // initial -1 becomes 0.
  if (p)
    j.Key("percent").Int(p->percent);
  else
    j.Key("percent").Int(task.state == TaskDone ? 100 : std::max(line.lastPercent, 0));
  j.Key("fps").Num(fps, 1);
  j.Key("speed").Num(speed, 2);
  // Rounding leaves NAN as it is, so an unknown time still comes out as null.
  j.Key("eta").Num(std::round(eta), 0);
  j.Key("elapsed").Num(line.clock.elapsed() / 1000.0, 1);
  j.Key("output").Str(task.dstPath);
  if (task.state == TaskFailed)
    j.Key("reason").Str(task.errorText);
  else
    j.Key("reason").Null();
  j.Close('}');
  std::fprintf(out_, "%s\n", j.Text().c_str());
  std::fflush(out_);
}

void JsonProgressView::Progress(const DSTranscodeConfig& task, const TaskLine& line, int32_t percent) {
  if (percent == line.lastPercent) return;
  const ProgressSample sample = Sample(task, line, percent);
  WriteLine(task, line, "running", &sample);
}

void JsonProgressView::Ended(const DSTranscodeConfig& task, const TaskLine& line, TaskEnd end) {
  WriteLine(task, line, end == TaskEnd::Done ? "done" : end == TaskEnd::Failed ? "failed" : "stopped", nullptr);
}
