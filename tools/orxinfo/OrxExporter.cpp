/*
 * Remuxes the H.264, VP8, Vorbis and AAC streams of a parsed ORX file into a WebM or Matroska file
 * through libavformat, without re-encoding. Run first picks the exportable streams, then works out
 * for each its codec private data, the number of leading packets to leave out and the decode
 * times, and only then opens the output. WritePackets goes through the packets in file order and
 * consumes those decode times one by one, so planning and writing must leave out exactly the same
 * packets. Errors travel back as text, with false as the result.
 */
#include "tools/orxinfo/OrxExporter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "tools/orxinfo/OrxPrinter.h"

namespace {

// ORX times count 100 ns ticks, 10,000,000 to the second.
constexpr AVRational kOrxTimeBase{1, 10000000};

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

std::string Upper(std::string s) {
  // The cast matters: toupper is undefined for negative values, and a char of 0x80 or above may be
  // negative.
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The FOURCC of a compression code or of a FOURCC-based subtype's first group.
std::string FourCc(uint32_t v) {
  std::string s(4, ' ');
  // The lowest byte comes first: 0x34363248 gives 0x48, 0x32, 0x36, 0x34, which is "H264".
  // Upper-casing lets "h264" match too.
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return Upper(s);
}

uint32_t SubtypeData1(const OrxStream& s) {
  // The first four subtype bytes form a little-endian number, the form FourCc expects.
  return uint32_t(s.subtype[0]) | (uint32_t(s.subtype[1]) << 8) | (uint32_t(s.subtype[2]) << 16) |
         (uint32_t(s.subtype[3]) << 24);
}

const char* kVorbisSubtype = "{8A0566AC-42B3-4AD9-ACA3-93B906DDF98A}";

// Any one matching sign is enough: the compression code, the subtype or the codec name. The tests
// run in order, so a stream with contradictory signs gets the first codec that matches.
// AV_CODEC_ID_NONE makes PlanTracks leave the stream out.
AVCodecID Classify(const OrxStream& s) {
  const std::string name = Upper(s.Name());
  if (s.kind == 1) {
    const std::string fcc = FourCc(s.video[6]), sub = FourCc(SubtypeData1(s));
    for (const char* h264 : {"H264", "X264", "AVC1"})
      if (fcc == h264 || sub == h264) return AV_CODEC_ID_H264;
    if (fcc == "VP80" || sub == "VP80" || name.rfind("VP8", 0) == 0) return AV_CODEC_ID_VP8;
    if (name == "H264" || name == "AVC" || name == "X264") return AV_CODEC_ID_H264;
  } else if (s.kind == 2) {
    if (s.formatCode == 7 || OrxGuidText(s.subtype) == kVorbisSubtype || name == "VORBIS") return AV_CODEC_ID_VORBIS;
    if (s.formatTag == 0x00FF || s.formatTag == 0x1610 || SubtypeData1(s) == 0x00FF || name == "AAC")
      return AV_CODEC_ID_AAC;
  }
  return AV_CODEC_ID_NONE;
}

// Tells Annex B data from length-prefixed data; a start code has either two or three zero bytes
// before the 1.
bool StartsWithStartCode(const std::vector<uint8_t>& b) {
  return (b.size() >= 3 && b[0] == 0 && b[1] == 0 && b[2] == 1) ||
         (b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1);
}

// What the NAL units of an Annex B access unit hold.
struct AnnexBUnits {
  std::vector<uint8_t> parameterSets;  // the SPS and PPS NAL units, each behind a start code
  bool sps = false;
  bool pps = false;
  bool idr = false;  // a slice of an IDR picture
};

// Walks from start code to start code and collects the parameter sets. Each unit is copied behind
// a four-byte start code, whichever length it had in the input, so the result can serve as Annex B
// extradata.
AnnexBUnits ScanAnnexB(const std::vector<uint8_t>& au) {
  AnnexBUnits out;
  size_t i = 0;
  auto nextStart = [&](size_t from) {
    // Finds the three-byte form, which is also the tail of the four-byte form; au.size() means
    // there is no further start code and ends the walk.
    for (size_t k = from; k + 3 <= au.size(); ++k)
      if (au[k] == 0 && au[k + 1] == 0 && au[k + 2] == 1) return k;
    return au.size();
  };
  i = nextStart(0);
  while (i < au.size()) {
    const size_t nal = i + 3;
    size_t end = nextStart(nal);
    const size_t next = end;
    while (end > nal && au[end - 1] == 0) --end;  // trailing zeros belong to the next start code
    if (nal < end) {
      // The low five bits of the first byte are the NAL unit type: 0x67 gives 7 (SPS), 0x68 gives
      // 8 (PPS) and 0x65 gives 5 (IDR slice).
      const int type = au[nal] & 0x1F;
      if (type == 7 || type == 8) {
        static const uint8_t sc[4] = {0, 0, 0, 1};
        out.parameterSets.insert(out.parameterSets.end(), sc, sc + 4);
        out.parameterSets.insert(out.parameterSets.end(), au.begin() + long(nal), au.begin() + long(end));
        (type == 7 ? out.sps : out.pps) = true;
      } else if (type == 5) {
        out.idr = true;
      }
    }
    i = next;
  }
  return out;
}

// avcC from parameter sets stored as 2-byte big-endian lengths followed by the NAL units
// (the AVC private data of a remux). A private block that already is avcC is kept.
bool AvcConfigFromPrivate(const std::vector<uint8_t>& p, int lengthSize, std::vector<uint8_t>& avcc) {
  // avcC begins with its version byte, 1; its shortest useful form has six fixed bytes and the PPS
  // count, hence at least 7.
  if (!p.empty() && p[0] == 1) {
    avcc = p;
    return p.size() >= 7;
  }
  std::vector<std::vector<uint8_t>> sps, pps;
  for (size_t i = 0; i + 2 <= p.size();) {
    const size_t n = size_t(p[i] << 8 | p[i + 1]);
    // Refusing a zero length also guarantees that nal[0] below exists.
    if (n == 0 || i + 2 + n > p.size()) return false;
    std::vector<uint8_t> nal(p.begin() + long(i + 2), p.begin() + long(i + 2 + n));
    ((nal[0] & 0x1F) == 7 ? sps : pps).push_back(std::move(nal));
    i += 2 + n;
  }
  // Bytes 1 to 3 of the first SPS (profile, compatibility flags, level) are copied into the avcC
  // header, so it must have at least four.
  if (sps.empty() || sps[0].size() < 4) return false;
  // The length field's size is stored minus one in the low two bits, under reserved bits set to 1:
  // size 4 gives 0xFF. One SPS likewise gives 0xE1.
  avcc = {1, sps[0][1], sps[0][2], sps[0][3], uint8_t(0xFC | (lengthSize - 1)), uint8_t(0xE0 | sps.size())};
  for (const auto& s : sps) {
    avcc.push_back(uint8_t(s.size() >> 8));
    avcc.push_back(uint8_t(s.size()));
    avcc.insert(avcc.end(), s.begin(), s.end());
  }
  avcc.push_back(uint8_t(pps.size()));
  for (const auto& s : pps) {
    avcc.push_back(uint8_t(s.size() >> 8));
    avcc.push_back(uint8_t(s.size()));
    avcc.insert(avcc.end(), s.begin(), s.end());
  }
  return true;
}

// Matroska's Vorbis private data: the three headers in Xiph lacing.
std::vector<uint8_t> XiphLace(const std::vector<std::vector<uint8_t>>& headers) {
  // The leading 2 is the number of headers minus one. Only the first two sizes are stored; a
  // reader gets the third from what remains.
  std::vector<uint8_t> out{2};
  for (size_t h = 0; h < 2; ++h) {
    size_t n = headers[h].size();
    // A size is a run of 255s closed by a smaller byte: 600 becomes 255, 255, 90, and exactly 255
    // becomes 255, 0. The closing byte is needed even when it is 0.
    for (; n >= 255; n -= 255) out.push_back(255);
    out.push_back(uint8_t(n));
  }
  for (const auto& h : headers) out.insert(out.end(), h.begin(), h.end());
  return out;
}

// One exported stream, filled in stages: PlanTracks sets the stream and codec, AddStream the rest
// through CodecPrivate and DecodeTimes, and WritePackets advances next.
struct Track {
  const OrxStream* stream = nullptr;
  AVCodecID codec = AV_CODEC_ID_NONE;
  AVStream* av = nullptr;
  size_t skipPackets = 0;    // Vorbis headers; H.264 packets before the first parameter sets
  std::vector<int64_t> dts;  // per data packet, in 100 ns
  // Index into dts of the next packet to write; dts[0] belongs to the first packet after the
  // skipped ones.
  size_t next = 0;
  bool keysFromIdr = false;  // H.264 without sync-point flags: IDR pictures are the key frames
};

// The time the ORX format gives a packet is any 64-bit value, but libavformat reserves the
// lowest (AV_NOPTS_VALUE: no time).
bool RepresentableTime(int64_t t) { return t != AV_NOPTS_VALUE; }

// Serves one export. It keeps references to the file and the source, and tracks_ points into the
// file's streams, so both must outlive it.
class Exporter {
 public:
  Exporter(const OrxFile& f, const OrxByteSource& src) : f_(f), src_(src) {}
  ~Exporter() {
    if (oc_) {
      // The context does not close its own output, so that comes first; pb is null when the output
      // was never opened or Run has closed it.
      if (oc_->pb) avio_closep(&oc_->pb);
      avformat_free_context(oc_);
    }
  }

  bool Run(const std::string& outPath, std::string& error, std::string& notes) {
    if (!PlanTracks(error, notes)) return false;
    bool webm = true;
    // WebM is chosen only when every track is VP8 or Vorbis; a single H.264 or AAC track makes the
    // output Matroska.
    for (const auto& t : tracks_) webm = webm && (t.codec == AV_CODEC_ID_VP8 || t.codec == AV_CODEC_ID_VORBIS);
    int r = avformat_alloc_output_context2(&oc_, nullptr, webm ? "webm" : "matroska", outPath.c_str());
    if (r < 0 || !oc_) return Fail(error, "cannot create the output context for " + outPath, r);
    for (auto& t : tracks_)
      if (!AddStream(t, error)) return false;
    // Opening truncates an existing file, so it waits until every stream has been accepted: a
    // refused stream leaves the old file untouched.
    if ((r = avio_open(&oc_->pb, outPath.c_str(), AVIO_FLAG_WRITE)) < 0)
      return Fail(error, "cannot open " + outPath + " for writing", r);
    bool ok = true;
    if ((r = avformat_write_header(oc_, nullptr)) < 0)
      ok = Fail(error, "cannot write the header of " + outPath, r);
    else if (!WritePackets(error))
      ok = false;
    else if ((r = av_write_trailer(oc_)) < 0)
      ok = Fail(error, "cannot finish " + outPath, r);
    if (!ok) {  // no half-written file is left behind
      // avio_closep also nulls pb, which keeps the destructor from closing it again.
      avio_closep(&oc_->pb);
      std::remove(outPath.c_str());
    }
    return ok;
  }

 private:
  static bool Fail(std::string& error, const std::string& what, int code) {
    // A code of 0 means the failure has no libav error, and the text stands alone.
    error = what + (code < 0 ? ": " + AvError(code) : std::string());
    return false;
  }

  bool ReadPayload(const OrxPacket& p, std::vector<uint8_t>& out) const {
    out.resize(p.PayloadSize());
    return src_.ReadAt(p.PayloadOffset(), out.data(), out.size());
  }

  std::vector<const OrxPacket*> PacketsOf(uint16_t number) const {
    // Keeps file order, on which the skip counts and decode times rest.
    std::vector<const OrxPacket*> out;
    for (const auto& p : f_.packets)
      if (p.stream == number) out.push_back(&p);
    return out;
  }

  bool PlanTracks(std::string& error, std::string& notes) {
    for (const auto& s : f_.streams) {
      Track t;
      t.stream = &s;
      t.codec = Classify(s);
      if (t.codec == AV_CODEC_ID_NONE) {
        // A stream left out is a note, not an error; the export fails only when no stream remains.
        notes += "stream " + std::to_string(s.number) + " (codec \"" + s.Name() + "\") is not exported\n";
        continue;
      }
      tracks_.push_back(t);
    }
    if (tracks_.empty()) {
      error = "no stream of this file can be exported";
      return false;
    }
    return true;
  }

  bool SetExtradata(AVCodecParameters* par, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return true;
    // libav requires zeroed padding behind extradata because its bit readers may read past the
    // end. The buffer must come from av_malloc's family, since libav frees it with the stream.
    par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return false;
    std::memcpy(par->extradata, bytes.data(), bytes.size());
    par->extradata_size = int(bytes.size());
    return true;
  }

  // Finds the decoder setup data: H.264 takes it from the private data or else from the packets,
  // Vorbis from its first three packets, and AAC from the private data, which may be empty.
  bool CodecPrivate(Track& t, const std::vector<const OrxPacket*>& packets, std::vector<uint8_t>& extra,
                    std::string& error) {
    const OrxStream& s = *t.stream;
    const std::string where = "stream " + std::to_string(s.number) + ": ";
    if (t.codec == AV_CODEC_ID_H264) {
      if (StartsWithStartCode(s.privateData)) {
        extra = s.privateData;
      } else if (!s.privateData.empty()) {
        // Only 1, 2 and 4 are accepted as the size of a NAL length field; any other value falls
        // back to 4.
        const int lengthSize = s.video[9] == 1 || s.video[9] == 2 || s.video[9] == 4 ? int(s.video[9]) : 4;
        if (!AvcConfigFromPrivate(s.privateData, lengthSize, extra)) {
          error = where + "the AVC parameter sets in the private data are malformed";
          return false;
        }
      } else {
        // The first packet that holds both SPS and PPS, whatever its flags (a writer that
        // sets none still makes a playable stream); the export starts there, since nothing
        // before it can be decoded.
        for (size_t i = 0; i < packets.size() && extra.empty(); ++i) {
          std::vector<uint8_t> au;
          if (!ReadPayload(*packets[i], au)) continue;
          AnnexBUnits units = ScanAnnexB(au);
          if (units.sps && units.pps) {
            extra = std::move(units.parameterSets);
            // Packet i itself is still exported; only those before it are dropped.
            t.skipPackets = i;
          }
        }
        if (extra.empty()) {
          error = where + "no packet carries the H.264 parameter sets (SPS and PPS)";
          return false;
        }
        t.keysFromIdr = s.syncPackets == 0;
      }
    } else if (t.codec == AV_CODEC_ID_VORBIS) {
      std::vector<std::vector<uint8_t>> headers(3);
      for (size_t i = 0; i < 3; ++i) {
        // The Vorbis headers start with type bytes 1, 3 and 5, each followed by "vorbis", so seven
        // bytes are the least that can be compared.
        if (i >= packets.size() || !ReadPayload(*packets[i], headers[i]) || headers[i].size() < 7 ||
            headers[i][0] != 2 * i + 1 || std::memcmp(&headers[i][1], "vorbis", 6) != 0) {
          error = where + "the first three packets are not the Vorbis headers";
          return false;
        }
      }
      extra = XiphLace(headers);
      // The headers now live in the private data and must not appear again as audio packets.
      t.skipPackets = 3;
    } else if (t.codec == AV_CODEC_ID_AAC) {
      extra = s.privateData;
    }
    return true;
  }

  // Decode times: the presentation times in ascending order, moved back just enough that
  // no packet decodes after it is shown. Times come from the file and may be anything: the
  // arithmetic is checked, and a stream whose times (or decode times) cannot be represented
  // is refused, naming the packet.
  static bool DecodeTimes(const OrxStream& s, const std::vector<const OrxPacket*>& packets, size_t skip,
                          std::vector<int64_t>& dts, std::string& error) {
    const std::string where = "stream " + std::to_string(s.number) + ": ";
    auto refuse = [&](const OrxPacket& p, const char* what) {
      error = where + "the time " + std::to_string(p.time) + " of the packet at offset " + std::to_string(p.offset) +
              " " + what;
      return false;
    };
    std::vector<int64_t> pts;
    for (size_t i = skip; i < packets.size(); ++i) {
      if (!RepresentableTime(packets[i]->time)) return refuse(*packets[i], "means \"no time\" in the output");
      pts.push_back(packets[i]->time);
    }
    dts = pts;
    // For times 0, 3, 1, 2 the sorted list is 0, 1, 2, 3. The third and fourth packets would
    // decode 1 after they are shown, so shift becomes 1 and the decode times -1, 0, 1, 2. Without
    // reordering the shift stays 0.
    std::sort(dts.begin(), dts.end());
    int64_t shift = 0;
    for (size_t i = 0; i < dts.size(); ++i) {
      int64_t lead = 0;  // how far the packet's sorted time lies after its own
      if (__builtin_sub_overflow(dts[i], pts[i], &lead))
        return refuse(*packets[skip + i], "lies too far from the stream's other times to derive a decode time");
      shift = std::max(shift, lead);
    }
    for (size_t i = 0; i < dts.size(); ++i) {
      // The subtraction can reach the lowest 64-bit value without overflowing, and that value
      // means "no time", so both tests are needed.
      if (__builtin_sub_overflow(dts[i], shift, &dts[i]) || !RepresentableTime(dts[i]))
        return refuse(*packets[skip + i], "leaves no representable decode time");
    }
    return true;
  }

  bool AddStream(Track& t, std::string& error) {
    const OrxStream& s = *t.stream;
    const auto packets = PacketsOf(s.number);
    std::vector<uint8_t> extra;
    if (!CodecPrivate(t, packets, extra, error)) return false;
    if (!DecodeTimes(s, packets, t.skipPackets, t.dts, error)) return false;
    t.av = avformat_new_stream(oc_, nullptr);
    if (!t.av) return Fail(error, "cannot add an output stream", 0);
    // Only a wish: avformat_write_header may replace it, which is why WritePackets rescales to the
    // stream's time base.
    t.av->time_base = kOrxTimeBase;
    AVCodecParameters* par = t.av->codecpar;
    par->codec_id = t.codec;
    if (s.kind == 1) {
      par->codec_type = AVMEDIA_TYPE_VIDEO;
      par->width = int(s.video[0]);
      // The value is read as signed and its sign dropped: 0xFFFFFD30 is -720 and gives 720.
      par->height = std::abs(int32_t(s.video[1]));
    } else {
      par->codec_type = AVMEDIA_TYPE_AUDIO;
      par->sample_rate = int(s.samplesPerSec);
      // A stream that states no channels is taken as stereo.
      av_channel_layout_default(&par->ch_layout, s.channels ? s.channels : 2);
    }
    if (!SetExtradata(par, extra)) return Fail(error, "out of memory", 0);
    return true;
  }

  // Null for a stream that PlanTracks left out; its packets are then passed over.
  Track* TrackOf(uint16_t number) {
    for (auto& t : tracks_)
      if (t.stream->number == number) return &t;
    return nullptr;
  }

  bool WritePackets(std::string& error) {
    std::map<uint16_t, size_t> seen;
    AVPacket* pkt = av_packet_alloc();
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> guard(pkt, [](AVPacket* p) { av_packet_free(&p); });
    std::vector<uint8_t> payload;
    for (const OrxPacket& p : f_.packets) {
      Track* t = TrackOf(p.stream);
      // Counts a stream's packets from 0 in file order, as PacketsOf lists them: with skipPackets
      // 3, packets 0, 1 and 2 are dropped and packet 3 takes dts[0].
      if (!t || seen[p.stream]++ < t->skipPackets) continue;
      if (!ReadPayload(p, payload))
        return Fail(error, "packet at offset " + std::to_string(p.offset) + " cannot be read", 0);
      if (av_new_packet(pkt, int(payload.size())) < 0) return Fail(error, "out of memory", 0);
      std::memcpy(pkt->data, payload.data(), payload.size());
      pkt->stream_index = t->av->index;
      pkt->pts = p.time;
      pkt->dts = t->dts[t->next++];
      if (t->keysFromIdr ? ScanAnnexB(payload).idr : (p.flags & 1) != 0) pkt->flags |= AV_PKT_FLAG_KEY;
      // Must follow the pts and dts assignments. Matroska counts milliseconds, so 400000 ticks
      // become 40.
      av_packet_rescale_ts(pkt, kOrxTimeBase, t->av->time_base);
      // Takes over the packet's buffer and leaves pkt blank, ready for the next round. It may hold
      // packets back to order them across streams; av_write_trailer writes out the rest.
      const int r = av_interleaved_write_frame(oc_, pkt);
      if (r < 0) return Fail(error, "cannot write the packet at offset " + std::to_string(p.offset), r);
    }
    return true;
  }

  const OrxFile& f_;
  const OrxByteSource& src_;
  AVFormatContext* oc_ = nullptr;
  std::vector<Track> tracks_;
};

}  // namespace

bool ExportOrxFile(const OrxFile& file, const OrxByteSource& source, const std::string& outPath, std::string& error,
                   std::string& notes) {
  // The temporary Exporter frees the libavformat context before this returns. The notes are
  // appended to and may be filled even when the export fails.
  return Exporter(file, source).Run(outPath, error, notes);
}
