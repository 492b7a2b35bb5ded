// PreviewBridge: shows the pictures a running re-encode's video encoder emits on its
// preview pin. It owns a second, small display graph and the two bridge filters: the sink
// (CDSPrevSink), added to the transcoding graph on the encoder's preview pin, and the
// source (CDSPrevSource), feeding the display graph's video renderer (windowless). The
// sink hands each picture to the source, which copies it into the display graph.
//
// The display graph is started when the preview window opens (Start) and stopped when it
// closes (StopDisplay); while it is stopped the source drops the pictures.
//
// Ownership: the bridge holds one reference to each of the display graph, the two filters
// and the renderer; the transcoding graph holds its own reference to the sink. Destruction
// stops the display, unlinks the source from the sink and releases everything. The owning
// builder stops the transcoding graph before destroying the bridge.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/Window.h"

class PreviewBridge {
 public:
  PreviewBridge() = default;
  ~PreviewBridge();
  PreviewBridge(const PreviewBridge&) = delete;
  PreviewBridge& operator=(const PreviewBridge&) = delete;

  // Builds the display graph, puts the sink into transcodingGraph on previewPin and links
  // the two. False when any step fails; an unconnected sink is taken out of the graph again.
  bool Connect(IGraphBuilder* transcodingGraph, IPin* previewPin);
  // ApplyWindow, then Stop and Run the display graph; the result of Run.
  bool Start();
  // Stops the display graph, then ApplyWindow; false without a display graph.
  bool StopDisplay();
  // Points the renderer at `window`.
  void ApplyWindow();
  // Scales the picture to a window client area of cx x cy.
  void Resize(LONG cx, LONG cy);
  void Repaint(HDC deviceContext);

  ComPtr<IGraphBuilder> displayGraph;
  ComPtr<IBaseFilter> sinkFilter;
  ComPtr<IBaseFilter> sourceFilter;
  ComPtr<IBaseFilter> renderer;
  HWND window = nullptr;
  bool windowless = true;

 private:
  void ReleaseAll();
  bool ConnectDisplay();
  ComPtr<IGraphBuilder> transcodingGraph_;  // where the sink was added, to take it out again
};
