// sniffBom(bytes, last) → number: BOM sniffing over the first bytes of a
// stream (all of it when `last` is 1), for the decoding and transcoding
// streams and the encoding sniffers. -1 while the bytes may still be the
// start of a mark and more may follow; else the mark's encoding in the low
// 8 bits (255 for no mark) and the mark's length above them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/converter.h"

namespace stream_addon {

inline double bom_sniff_code(const uint8_t* bytes, size_t length, bool last) noexcept {
  const whatwg::StreamBomSniff s = whatwg::bom_sniff_stream(bytes, length, last);
  if (!s.decided) return -1;
  const uint32_t id = s.sniff.encoding == nullptr ? 255u : static_cast<uint32_t>(s.sniff.encoding->id);
  return static_cast<double>(id | (static_cast<uint32_t>(s.sniff.length) << 8));
}

}  // namespace stream_addon
