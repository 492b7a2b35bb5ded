/*
 * Carries encoder preview pictures from the transcoding graph into a separate display graph and
 * places them in a window. Connect creates the two bridge filters, links them to each other and
 * joins the sink to the encoder's pin; ConnectDisplay then builds the path from the source to the
 * renderer. Start, Resize and Repaint work on that renderer, so they have an effect only after
 * Connect. The target is whatever the caller last stored in the public window field, which is read
 * afresh on each use.
 */
#include "transcoder/engine/PreviewBridge.h"

#include "transcoder/engine/CDSPrevSink.h"
#include "transcoder/engine/CDSPrevSource.h"
#include "transcoder/engine/GraphFilters.h"
#include "transcoder/engine/PinHelpers.h"

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/VideoInterfaces.h"
#include "platform/kernel/Diagnostics.h"

namespace {

constexpr LONG kChildWindowStyle = 0x44000000;  // WS_CHILD | WS_CLIPSIBLINGS

// Logs a failed call by name and reduces its result to a bool, so that steps can be chained with
// &&. Success codes other than S_OK, such as S_FALSE, also count as true.
bool Checked(HRESULT hr, const char* call) {
  if (FAILED(hr)) Diag(DiagSeverity::Warning, "preview bridge: %s answered %s", call, HResultText(hr).c_str());
  return SUCCEEDED(hr);
}

}  // namespace

PreviewBridge::~PreviewBridge() {
  StopDisplay();
  // The transcoding graph may keep the sink alive after this object has dropped its reference, so
  // the link to the source is cut explicitly before ReleaseAll.
  if (ComPtr<IPrevSink> sink = sinkFilter.As<IPrevSink>()) sink->SetPreviewSource(nullptr);
  ReleaseAll();
}

void PreviewBridge::ReleaseAll() {
  sourceFilter.Reset();
  sinkFilter.Reset();
  displayGraph.Reset();
  renderer.Reset();
  transcodingGraph_.Reset();
}

bool PreviewBridge::Connect(IGraphBuilder* transcodingGraph, IPin* previewPin) {
  // A repeated call starts from empty pointers; window and windowless keep what the caller set.
  ReleaseAll();
  if (!transcodingGraph || !previewPin) return false;
  if (!Checked(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_PPV_ARGS(&displayGraph)),
               "CoCreateInstance(CLSID_FilterGraph)"))
    return false;
  sinkFilter = CDSPrevSink::Create();
  sourceFilter = CDSPrevSource::Create();
  ComPtr<IPrevSink> sink = sinkFilter.As<IPrevSink>();
  ComPtr<IPrevSource> source = sourceFilter.As<IPrevSource>();
  if (!sink || !source) return false;
  // Linked before the pins connect, so the source is already in place when the sink learns its
  // media type.
  sink->SetPreviewSource(source.Get());

  if (!Checked(transcodingGraph->AddFilter(sinkFilter.Get(), u"Preview Sink"), "AddFilter \"Preview Sink\""))
    return false;
  transcodingGraph_ = transcodingGraph;
  // ConnectDirect inserts no intermediate filters; the null media type leaves the two pins to
  // agree on one.
  if (!Checked(transcodingGraph->ConnectDirect(previewPin, FirstInputPin(sinkFilter.Get()).Get(), nullptr),
               "ConnectDirect(encoder preview pin -> \"Preview Sink\")")) {
    // An unconnected renderer would stay in the transcoding graph for nothing.
    transcodingGraph->RemoveFilter(sinkFilter.Get());
    return false;
  }
  return ConnectDisplay();
}

bool PreviewBridge::ConnectDisplay() {
  if (!Checked(CoCreateInstance(CLSID_VideoRendererDefault, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)),
               "CoCreateInstance(CLSID_VideoRendererDefault)") ||
      !Checked(displayGraph->AddFilter(renderer.Get(), u"Video Renderer"), "AddFilter \"Video Renderer\""))
    return false;
  // A VMR takes its rendering mode only while its input pin is unconnected, so this comes before
  // the ConnectDirect calls below. VMR-7 and VMR-9 have separate interfaces, tried in turn. A
  // refusal is logged but does not end the build.
  if (windowless) {
    if (ComPtr<IVMRFilterConfig> config = renderer.As<IVMRFilterConfig>())
      Checked(config->SetRenderingMode(VMRMode_Windowless), "IVMRFilterConfig::SetRenderingMode");
    else if (ComPtr<IVMRFilterConfig9> config9 = renderer.As<IVMRFilterConfig9>())
      Checked(config9->SetRenderingMode(VMRMode_Windowless), "IVMRFilterConfig9::SetRenderingMode");
  }
  if (!Checked(displayGraph->AddFilter(sourceFilter.Get(), u"Preview Source"), "AddFilter \"Preview Source\""))
    return false;
  ComPtr<IPin> sourceOut = FirstOutputPin(sourceFilter.Get());
  ComPtr<IPin> rendererIn = FirstInputPin(renderer.Get());
  // Not wrapped in Checked, because a renderer that does not accept the source's format is an
  // expected case: the colour converter is then put between the two.
  if (SUCCEEDED(displayGraph->ConnectDirect(sourceOut.Get(), rendererIn.Get(), nullptr))) return true;
  ComPtr<IBaseFilter> converter;
  return Checked(CoCreateInstance(graph_filters::kColourConverter.clsid, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&converter)),
                 "CoCreateInstance(colour converter)") &&
         Checked(displayGraph->AddFilter(converter.Get(), u"color converter"), "AddFilter \"color converter\"") &&
         Checked(displayGraph->ConnectDirect(sourceOut.Get(), FirstInputPin(converter.Get()).Get(), nullptr),
                 "ConnectDirect(Preview Source -> color converter)") &&
         Checked(displayGraph->ConnectDirect(FirstOutputPin(converter.Get()).Get(), rendererIn.Get(), nullptr),
                 "ConnectDirect(color converter -> Video Renderer)");
}

bool PreviewBridge::Start() {
  ApplyWindow();
  ComPtr<IMediaControl> control = displayGraph.As<IMediaControl>();
  if (!control) return false;
  // Stopping first makes every Start a fresh run, even when the graph is already running; the
  // result of Stop is not needed.
  control->Stop();
  return Checked(control->Run(), "display graph Run");
}

bool PreviewBridge::StopDisplay() {
  ComPtr<IMediaControl> control = displayGraph.As<IMediaControl>();
  if (!control) return false;
  control->Stop();
  // Runs after the stop and uses the current value of window, so a caller that changes window
  // before this call has the change applied here.
  ApplyWindow();
  return true;
}

void PreviewBridge::ApplyWindow() {
  // The windowless interfaces are asked first because the filter graph manager offers IVideoWindow
  // whatever the renderer is. It is used only when the renderer has neither windowless control.
  if (ComPtr<IVMRWindowlessControl> windowlessControl = renderer.As<IVMRWindowlessControl>()) {
    windowlessControl->SetVideoClippingWindow(window);
  } else if (ComPtr<IVMRWindowlessControl9> windowlessControl9 = renderer.As<IVMRWindowlessControl9>()) {
    windowlessControl9->SetVideoClippingWindow(window);
  } else if (ComPtr<IVideoWindow> videoWindow = displayGraph.As<IVideoWindow>()) {
    videoWindow->put_Owner(reinterpret_cast<OAHWND>(window));
    videoWindow->put_WindowStyle(kChildWindowStyle);
  }
}

void PreviewBridge::Resize(LONG cx, LONG cy) {
  // Generic over the VMR-7 and VMR-9 controls, which share these two methods. The whole native
  // picture is stretched onto the whole client area: a 1920x1080 picture in a 400x300 window maps
  // (0,0,1920,1080) to (0,0,400,300), so the rectangles do not preserve the aspect ratio.
  auto position = [cx, cy](auto* control) {
    LONG w = 0, h = 0;
    control->GetNativeVideoSize(&w, &h, nullptr, nullptr);
    RECT source{0, 0, w, h};
    RECT destination{0, 0, cx, cy};
    control->SetVideoPosition(&source, &destination);
  };
  if (ComPtr<IVMRWindowlessControl> control = renderer.As<IVMRWindowlessControl>()) position(control.Get());
  if (ComPtr<IVMRWindowlessControl9> control = renderer.As<IVMRWindowlessControl9>()) position(control.Get());
  if (ComPtr<IVideoWindow> videoWindow = displayGraph.As<IVideoWindow>()) videoWindow->SetWindowPosition(0, 0, cx, cy);
}

void PreviewBridge::Repaint(HDC deviceContext) {
  // Only a windowless renderer needs this: it has no window of its own to receive paint messages,
  // so the owner of window has to pass them on.
  if (ComPtr<IVMRWindowlessControl> control = renderer.As<IVMRWindowlessControl>())
    control->RepaintVideo(window, deviceContext);
  if (ComPtr<IVMRWindowlessControl9> control = renderer.As<IVMRWindowlessControl9>())
    control->RepaintVideo(window, deviceContext);
}
