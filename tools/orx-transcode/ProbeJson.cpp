/*
 * Turns one task record into a single JSON object by walking its fields in a fixed order.
 * ProbeJson owns the builder and passes it by reference to the helpers, so each continues the text
 * where its caller stopped. RunProbe prints the result whether or not probing succeeded, so the
 * optional parts of the record may be absent.
 */
#include "tools/orx-transcode/ProbeJson.h"

#include "tools/orx-transcode/JsonBuilder.h"

#include "transcoder/tasks/SourceClassifier.h"

#include "platform/kernel/WString.h"

#include <cstdio>

namespace {

// The members audio and subtitle streams share.
template <class Stream>
void StreamIdentity(JsonBuilder& j, const Stream& s) {
  // Expects the caller to have opened the object, and leaves it open for further keys.
  j.Key("streamId").Int(s.streamId);
  j.Key("name").Str(s.name);
  j.Key("codec").Str(s.codec);
}

// Also writes audioOut, so the chosen output has the same shape as an entry of audioStreams.
void AudioStream(JsonBuilder& j, const MediaStreamInfo& s) {
  j.Open('{');
  StreamIdentity(j, s);
  j.Key("sampleRate").Int(s.sampleRate);
  j.Key("bitrateKbps").Int(s.bitrateKbps);
  j.Close('}');
}

void SubtitleStream(JsonBuilder& j, const SubtitleStreamInfo& s) {
  j.Open('{');
  StreamIdentity(j, s);
  j.Close('}');
}

void VideoParams(JsonBuilder& j, const DSTranscodeConfig& t) {
  // The caller has already written the key, so a value must follow on this path too.
  if (!t.videoParams) {
    j.Null();
    return;
  }
  const VideoEncodeParams& p = *t.videoParams;
  j.Open('{');
  j.Key("width").Int(p.width);
  j.Key("height").Int(p.height);
  j.Key("bitrateKbps").Int(p.bitrateKbps);
  j.Key("qualityLevel").Int(p.qualityLevel);
  j.Key("speed").Int(p.speed);
  j.Key("keyFrameInterval").Int(p.keyFrameInterval);
  // Readers must take these two keys as optional: they are left out unless the encoder is H264.
  if (t.videoEncoder == EncoderH264) {
    j.Key("twoPass").Int(p.twoPass);
    j.Key("dctDenoise").Int(p.dctDenoise);
  }
  j.Close('}');
}

}  // namespace

std::string ProbeJson(const DSTranscodeConfig& t) {
  JsonBuilder j;
  j.Open('{');
  j.Key("srcPath").Str(t.srcPath);
  j.Key("state").Int(t.state);
  j.Key("errorText").Str(t.errorText);
  j.Key("srcFormat").Str(t.srcFormat);
  j.Key("srcVideoCodec").Str(t.srcVideoCodec);
  j.Key("srcWidth").Int(t.srcWidth);
  j.Key("srcHeight").Int(t.srcHeight);
  j.Key("srcVideoKbps").Int(t.srcVideoKbps);
  j.Key("maxQualityLevel").Int(t.maxQualityLevel);
  j.Key("durationSec").Int(t.durationSec);
  j.Key("rawDuration").Int(t.rawDuration);
  j.Key("losslessMode").Int(t.losslessMode);
  j.Key("videoEncoder").Int(t.videoEncoder);
  j.Key("videoParams");
  VideoParams(j, t);
  j.Key("audioStreams").Open('[');
  for (const MediaStreamInfo& s : t.audioStreams) AudioStream(j, s);
  j.Close(']');
  j.Key("audioOut");
  if (t.audioOut)
    AudioStream(j, *t.audioOut);
  else
    j.Null();
  j.Key("audioStreamIndex").Int(t.audioStreamIndex);
  j.Key("subtitleStreams").Open('[');
  for (const SubtitleStreamInfo& s : t.subtitleStreams) SubtitleStream(j, s);
  j.Close(']');
  j.Key("subtitleStreamIndex").Int(t.subtitleStreamIndex);
  j.Key("flags").Int(t.flags);
  // Derived here from the source's format and codec names, not read from the record.
  j.Key("formatKind").Int(ClassifyFormat(t.srcFormat));
  j.Key("videoCodecKind").Int(ClassifyVideoCodec(t.srcVideoCodec));
  j.Close('}');
  return j.Text();
}
