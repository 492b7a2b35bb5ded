// The failure texts the engine puts into a task's errorText, shown in the list and the log.
#pragma once

inline constexpr const char16_t* kTextSourceReadError = u"源文件读取错误";
inline constexpr const char16_t* kTextTargetWriteError = u"目标文件写入错误";
inline constexpr const char16_t* kTextUnsupportedFormat = u"不支持的源文件格式";
inline constexpr const char16_t* kTextUnsupportedVideo = u"不支持源文件视频格式";
// A source whose audio cannot be decoded or encoded: the task fails rather than writing a
// file without the sound the task asked for.
inline constexpr const char16_t* kTextUnsupportedAudio = u"不支持源文件音频格式";
inline constexpr const char16_t* kTextUnknownError = u"未知错误";
// Followed by the component file a graph needed and could not create (say "ORXMuxFilter.ax").
inline constexpr const char16_t* kTextMissingComponent = u"缺少组件 ";
