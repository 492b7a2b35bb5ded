/*
 * Finds out whether a subtitle or logo file can be used, in two stages: a file system check for a
 * readable, non-empty regular file, then a trial load into a newly created post-video filter. Both
 * entry points share the first stage. One goes on to ask the filter, the other takes a refusal as
 * given and blames the format when the first stage finds nothing.
 */
#include "transcoder/tasks/OverlayFileCheck.h"

#include "components/postvideo/PostVideoInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/WString.h"

#include <filesystem>

namespace {

std::u16string Named(OverlayFileKind kind, const char16_t* what) {
  return (kind == OverlayFileKind::Subtitle ? u"字幕文件" : u"LOGO图片") + std::u16string(what);
}

// The reason a file is unusable before its content is looked at, or empty.
std::u16string ReadProblem(OverlayFileKind kind, const std::u16string& path) {
  std::error_code error;
  const std::filesystem::path file(WideToUtf8(path));
  // Mode 4 asks for read permission; a directory can pass that test, hence the second one.
  if (_waccess(path.c_str(), 4) != 0 || !std::filesystem::is_regular_file(file, error)) return Named(kind, u"无法读取");
  // A failing file_size returns the largest value, not 0, so error is tested after the call.
  if (std::filesystem::file_size(file, error) == 0 || error) return Named(kind, u"为空");
  return {};
}

}  // namespace

std::u16string RefusedOverlayFileReason(OverlayFileKind kind, const std::u16string& path) {
  const std::u16string problem = ReadProblem(kind, path);
  return problem.empty() ? Named(kind, u"格式无法识别") : problem;
}

std::u16string OverlayFileProblem(OverlayFileKind kind, const std::u16string& path) {
  if (std::u16string problem = ReadProblem(kind, path); !problem.empty()) return problem;
  ComPtr<IUnknown> filter;
  // A filter that cannot be created, or that lacks the interface asked for below, gives no
  // verdict, and the file passes.
  if (FAILED(CoCreateInstance(CLSID_PostVideo, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)))) return {};
  HRESULT hr = S_OK;
  if (kind == OverlayFileKind::Subtitle) {
    ComPtr<IPostVideoSubtitle> subtitle = filter.As<IPostVideoSubtitle>();
    if (!subtitle) return {};
    hr = subtitle->LoadSubtitle(path.c_str(), 0);
  } else {
    ComPtr<IPostVideoOverlay> overlay = filter.As<IPostVideoOverlay>();
    if (!overlay) return {};
    hr = overlay->SetLogoPicture(path.c_str());
  }
  return SUCCEEDED(hr) ? std::u16string() : Named(kind, u"格式无法识别");
}
