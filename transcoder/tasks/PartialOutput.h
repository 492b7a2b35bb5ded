// The files a transcoder writes before its output is complete: the temporary output
// dstPath + ".!rx" and, for a two-pass H.264 encode, the encoder's statistics files
// dstPath + ".h264tmp" and dstPath + ".h264tmp.mbtree", each first written under its name
// + ".temp" and renamed when the encoder closes (an interrupted first pass leaves those).
#pragma once

#include <string>

// What follows dstPath in the name of each partial output file, the temporary output first.
inline constexpr const char* kPartialOutputSuffixes[] = {".!rx", ".h264tmp", ".h264tmp.mbtree", ".h264tmp.temp",
                                                         ".h264tmp.mbtree.temp"};

std::u16string TemporaryOutputPath(const std::u16string& dstPath);

// Deletes the temporary output and the pass files of dstPath; missing files are fine.
void DeletePartialOutput(const std::u16string& dstPath);
