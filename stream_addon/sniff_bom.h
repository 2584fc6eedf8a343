// sniffBom(bytes, last) → number: BOM sniffing over the first bytes of a
// stream (all of it when `last` is 1), for the decoding and transcoding
// streams and the encoding sniffers. -1 while the bytes may still be the
// start of a mark and more may follow; else the mark's encoding in the low
// bits (255 for no mark) and the mark's length above them (see
// stream_addon/protocol.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/converter.h"
#include "stream_addon/protocol.h"

namespace stream_addon {

inline double bom_sniff_code(const uint8_t* bytes, size_t length, bool last) noexcept {
  const whatwg::StreamBomSniff s = whatwg::bom_sniff_stream(bytes, length, last);
  if (!s.decided) return -1;
  using namespace protocol::sniff_bom;
  const uint32_t id = s.sniff.encoding == nullptr ? kNone : static_cast<uint32_t>(s.sniff.encoding->id);
  return static_cast<double>(id | (static_cast<uint32_t>(s.sniff.length) << kLengthShift));
}

}  // namespace stream_addon
