// The HTML prescan: the encoding an HTML document names in its first bytes,
// read the way a browser reads them before it parses the document (a
// <meta charset>, a <meta http-equiv=content-type content="...charset=...">,
// else an XML declaration). Comments, <!...>, </...> and <?...> are skipped,
// the attributes of other tags are read over so that a "<meta" inside one of
// their values is not taken for a tag.
//
// No Node-API in here, and nothing allocated: the scan reads at most the
// first kPrescanLength bytes, and keeps what it reads of an attribute in a
// fixed buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding/converter.h"

namespace whatwg::detect {

// The bytes looked at; whatever follows them is never read.
inline constexpr size_t kPrescanLength = 1024;

enum class PrescanSource : uint8_t {
  // Nothing names an encoding, or not yet: the scan ran out of bytes
  // (or reached kPrescanLength) before a meta that names one.
  None,
  // A meta element: a UTF-16 encoding becomes UTF-8 (a document whose meta
  // can be read as ASCII is not UTF-16) and x-user-defined windows-1252.
  Meta,
  // "<?x" in UTF-16LE or UTF-16BE at the very start.
  Utf16XmlPrefix,
  // An encoding="..." in an XML declaration at the very start, read when
  // the scan found no meta (a UTF-16 encoding becomes UTF-8).
  XmlDeclaration,
};

struct PrescanResult {
  const Encoding* encoding;  // null with PrescanSource::None
  PrescanSource source;
  // Whether the answer is final whatever bytes follow: a meta or the UTF-16
  // prefix was found, or the scan saw all kPrescanLength bytes. A caller
  // that holds a prefix of a stream waits for more bytes until it is.
  bool complete;
};

// Scans the first kPrescanLength bytes of `bytes`. With `at_end` false,
// `bytes` is a prefix of a longer input: an answer that more bytes could
// change is reported with complete false.
PrescanResult html_prescan(const uint8_t* bytes, size_t length, bool at_end = true) noexcept;

// The encoding a <meta http-equiv=content-type> element's content names
// ("text/html; charset=shift_jis"), or null when it names none or one that
// no encoding has. `content` is the attribute's value as the prescan read it
// (ASCII upper case already folded).
const Encoding* charset_from_meta_content(std::string_view content) noexcept;

}  // namespace whatwg::detect
