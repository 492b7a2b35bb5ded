// The sample rate the Vorbis encoder writes for a PCM input rate. libvorbis's managed
// bit-rate tables end at 48 kHz for the bit rates a task asks (up to a few hundred kbit/s),
// so higher rates are resampled: rates of the 44.1 kHz family (88.2, 176.4 kHz, ...) to
// 44.1 kHz, every other rate above 48 kHz to 48 kHz. Rates up to 48 kHz are kept.
#pragma once

constexpr long kVorbisMaxRate = 48000;
constexpr long kVorbisCdRate = 44100;

constexpr long VorbisEncodeRate(long inputRate) {
  if (inputRate <= kVorbisMaxRate) return inputRate;
  return inputRate % kVorbisCdRate == 0 ? kVorbisCdRate : kVorbisMaxRate;
}
