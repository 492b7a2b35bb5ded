// Whether a subtitle file or a logo picture can be drawn, asked before a task takes it (the
// command-line options, the subtitle and logo pages) and when a run finds the post-video
// filter refusing it. A file that cannot be drawn is refused up front with a reason the
// user reads, instead of a task that ends "完成" with the overlay missing.
//
// The judge is the post-video filter itself (created by its class id, the file loaded into
// it), so the answer is the one the run will get; before that, a file that cannot be read
// or is empty is named as such.
#pragma once

#include <string>

enum class OverlayFileKind { Subtitle, Logo };

// Empty when the file can be drawn, or when the post-video filter cannot be created to
// ask (the run asks again); otherwise why not: "字幕文件无法读取", "字幕文件为空",
// "字幕文件格式无法识别", or the same for "LOGO图片".
std::u16string OverlayFileProblem(OverlayFileKind kind, const std::u16string& path);

// Why a file the post-video filter refused cannot be drawn (unreadable, empty, or else its
// format), without asking the filter again.
std::u16string RefusedOverlayFileReason(OverlayFileKind kind, const std::u16string& path);
