/*
 * Forwards seeking calls to the pin that feeds the filter. The peer is looked up again on every
 * call and nothing is cached, so a reconnected input takes effect at the next call. The peer's
 * result code goes back as it is, and it writes straight into the caller's variables.
 */
#include "platform/dshow/PosPassThru.h"

ComPtr<IMediaSeeking> CPosPassThru::Upstream() {
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IPin> peer;
  // `peer` holds a counted reference that is dropped on return. An empty result is how callers
  // learn that there is nobody to ask.
  if (!input_ || FAILED(input_->ConnectedTo(peer.GetAddressOf())) || !peer) return seeking;
  peer.As(&seeking);
  return seeking;
}

// Expands to a whole method body, so it can stand only once in a method. The local `upstream`
// keeps the interface referenced until the forwarded call has returned.
#define ORX_PASS_THRU(call)                    \
  ComPtr<IMediaSeeking> upstream = Upstream(); \
  if (!upstream) return E_NOTIMPL;             \
  return upstream->call

HRESULT CPosPassThru::GetCapabilities(DWORD* p) { ORX_PASS_THRU(GetCapabilities(p)); }
HRESULT CPosPassThru::CheckCapabilities(DWORD* p) { ORX_PASS_THRU(CheckCapabilities(p)); }
HRESULT CPosPassThru::IsFormatSupported(const GUID* f) { ORX_PASS_THRU(IsFormatSupported(f)); }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* f) { ORX_PASS_THRU(QueryPreferredFormat(f)); }
HRESULT CPosPassThru::GetTimeFormat(GUID* f) { ORX_PASS_THRU(GetTimeFormat(f)); }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* f) { ORX_PASS_THRU(IsUsingTimeFormat(f)); }
HRESULT CPosPassThru::SetTimeFormat(const GUID* f) { ORX_PASS_THRU(SetTimeFormat(f)); }
HRESULT CPosPassThru::GetDuration(LONGLONG* d) { ORX_PASS_THRU(GetDuration(d)); }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* s) { ORX_PASS_THRU(GetStopPosition(s)); }
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* c) { ORX_PASS_THRU(GetCurrentPosition(c)); }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
  ORX_PASS_THRU(ConvertTimeFormat(t, tf, s, sf));
}
HRESULT CPosPassThru::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
  ORX_PASS_THRU(SetPositions(c, cf, s, sf));
}
HRESULT CPosPassThru::GetPositions(LONGLONG* c, LONGLONG* s) { ORX_PASS_THRU(GetPositions(c, s)); }
HRESULT CPosPassThru::GetAvailable(LONGLONG* e, LONGLONG* l) { ORX_PASS_THRU(GetAvailable(e, l)); }
HRESULT CPosPassThru::SetRate(double r) { ORX_PASS_THRU(SetRate(r)); }
HRESULT CPosPassThru::GetRate(double* r) { ORX_PASS_THRU(GetRate(r)); }
HRESULT CPosPassThru::GetPreroll(LONGLONG* p) { ORX_PASS_THRU(GetPreroll(p)); }

#undef ORX_PASS_THRU
