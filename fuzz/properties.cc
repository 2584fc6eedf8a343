#include "fuzz/properties.h"

#include <algorithm>
#include <functional>

#include "fuzz/common.h"
#include "fuzz/reference.h"

namespace fuzz {
namespace {

using whatwg::DecodeErrors;
using whatwg::EncodeErrors;
using whatwg::TextForm;
using whatwg::TextView;

const whatwg::Encoding& enc(EncodingId id) { return whatwg::encoding_of(id); }

// Describes the case at hand for a failure report; only called on failure,
// so that passing cases do not pay for formatting.
using Describe = std::function<std::string()>;

std::vector<uint8_t> concat(std::initializer_list<std::pair<const uint8_t*, size_t>> parts) {
  std::vector<uint8_t> out;
  for (auto [p, n] : parts) out.insert(out.end(), p, p + n);
  return out;
}

// Checks decoder output: no lone surrogates, no more units than input bytes,
// and a view only of the input itself: of its ASCII bytes, or of UTF-16LE.
void check_decoded_text(const whatwg::Text& text, const uint8_t* in, size_t n, const Describe& what) {
  TextView v = text.view();
  FUZZ_CHECK(v.length <= n, what() + ": " + std::to_string(v.length) + " units from " + std::to_string(n) + " bytes");
  if (v.form == TextForm::Utf16) {
    std::u32string cps = code_points(v);
    FUZZ_CHECK(!has_lone_surrogate(cps), what() + ": lone surrogate in " + show(cps));
  }
  if (!text.block.owned() && v.length > 0) {
    const uint8_t* p = text.block.data();
    FUZZ_CHECK(p >= in && p + text.block.size() <= in + n, what() + ": a view that is not of the input");
    if (v.form == TextForm::Latin1) {
      FUZZ_CHECK(std::all_of(p, p + v.length, [](uint8_t b) { return b < 0x80; }),
                 what() + ": a view of non-ASCII bytes");
    } else {
      // UTF-16LE without surrogates (checked above) up to the end of the
      // input, after a byte order mark at most.
      FUZZ_CHECK(p + text.block.size() == in + n && p <= in + 2, what() + ": a UTF-16 view of part of the input");
    }
  }
}

struct Decoding {
  std::u32string text;
  bool malformed;
  bool fatal_malformed;
};

// Decodes in both modes and checks what holds of any single decoding.
Decoding decode_both(EncodingId id, const uint8_t* in, size_t n, const Describe& what) {
  whatwg::Decoded r = whatwg::decode_without_bom(enc(id), in, n, DecodeErrors::Replacement);
  check_decoded_text(r.text, in, n, [&] { return what() + " (replacement)"; });
  whatwg::Decoded f = whatwg::decode_without_bom(enc(id), in, n, DecodeErrors::Fatal);
  Decoding d{code_points(r.text.view()), r.malformed, f.malformed};
  FUZZ_CHECK(f.malformed == r.malformed, what() + ": fatal says malformed=" + std::to_string(f.malformed) +
                                             ", replacement says " + std::to_string(r.malformed));
  if (!f.malformed) {
    check_decoded_text(f.text, in, n, [&] { return what() + " (fatal)"; });
    std::u32string fatal_text = code_points(f.text.view());
    FUZZ_CHECK(fatal_text == d.text, what() + ": fatal text " + show(fatal_text) + " but replacement text " + show(d.text));
  }
  // A stack text lent for short text changes where the text is, not what it is.
  static whatwg::StackText stack_text;
  for (DecodeErrors errors : {DecodeErrors::Replacement, DecodeErrors::Fatal}) {
    whatwg::Decoded lent = whatwg::decode_without_bom(enc(id), in, n, errors, &stack_text);
    const bool fatal = errors == DecodeErrors::Fatal;
    FUZZ_CHECK(lent.malformed == r.malformed, what() + ": malformed differs with a stack text");
    if (!(fatal && lent.malformed)) {
      const whatwg::Decoded& alone = fatal ? f : r;
      FUZZ_CHECK(lent.text.form == alone.text.form, what() + ": text form differs with a stack text");
      const std::u32string lent_text = code_points(lent.text.view());
      FUZZ_CHECK(lent_text == d.text, what() + ": text with a stack text " + show(lent_text) + " but " + show(d.text));
    }
  }
  return d;
}

// The byte sequences whose decoding is a U+FFFD of the input's own (no
// other index of the standard holds U+FFFD; gb18030's four-byte range
// pointer 39417 is U+FFFD).
std::vector<std::vector<uint8_t>> own_replacement_sequences(EncodingId id) {
  switch (id) {
    case EncodingId::Utf8: return {{0xEF, 0xBF, 0xBD}};
    case EncodingId::Utf16Be: return {{0xFF, 0xFD}};
    case EncodingId::Utf16Le: return {{0xFD, 0xFF}};
    case EncodingId::Gbk:
    case EncodingId::Gb18030: return {{0x84, 0x31, 0xA4, 0x37}};
    default: return {};
  }
}

size_t count_occurrences(const uint8_t* in, size_t n, const std::vector<uint8_t>& seq) {
  size_t count = 0;
  for (size_t i = 0; i + seq.size() <= n; ++i) {
    if (std::equal(seq.begin(), seq.end(), in + i)) ++count;
  }
  return count;
}

// Decoders whose valid input is exactly what the encoder writes for the
// decoded text: each byte sequence has its own code point and the encoder
// picks that sequence back.
bool round_trips_bytes(EncodingId id) {
  return id == EncodingId::Utf8 || is_single_byte(id) || id == EncodingId::XUserDefined ||
         id == EncodingId::EucKr;
}

std::u32string ascii_text(const std::vector<uint8_t>& bytes) { return std::u32string(bytes.begin(), bytes.end()); }

}  // namespace

char32_t after_round_trip(EncodingId output, char32_t cp) {
  switch (output) {
    case EncodingId::ShiftJis:
    case EncodingId::EucJp:
      if (cp == 0x00A5) return 0x5C;
      if (cp == 0x203E) return 0x7E;
      if (cp == 0x2212) return 0xFF0D;
      return cp;
    case EncodingId::Iso2022Jp:
      if (cp == 0x2212) return 0xFF0D;
      if (cp >= 0xFF61 && cp <= 0xFF9F) return reference::iso_2022_jp_katakana(cp);
      return cp;
    case EncodingId::Gbk:
    case EncodingId::Gb18030:
      for (const auto& row : reference::kGb18030EncoderTable) {
        if (row[0] == cp) {
          uint8_t bytes[2] = {static_cast<uint8_t>(row[1]), static_cast<uint8_t>(row[2])};
          return reference::decode_without_bom(EncodingId::Gb18030, bytes, 2).text.at(0);
        }
      }
      return cp;
    default:
      return cp;
  }
}

namespace {

Decoding decode_alone(EncodingId id, const uint8_t* in, size_t n) {
  auto what = [&] { return std::string(name_of(id)) + " decoding " + hex(in, n); };
  Decoding d = decode_both(id, in, n, what);

  // Each malformed sequence is one U+FFFD, so without the input's own
  // U+FFFD sequences the text holds U+FFFD exactly when it is malformed.
  size_t replacements = std::count(d.text.begin(), d.text.end(), U'\uFFFD');
  size_t own = 0;
  for (const auto& seq : own_replacement_sequences(id)) own += count_occurrences(in, n, seq);
  if (own == 0) {
    FUZZ_CHECK(d.malformed == (replacements > 0), what() + ": malformed=" + std::to_string(d.malformed) + " with " +
                                                      std::to_string(replacements) + " U+FFFD in " + show(d.text));
  } else if (d.malformed) {
    FUZZ_CHECK(replacements > 0, what() + ": malformed without U+FFFD: " + show(d.text));
  } else {
    FUZZ_CHECK(replacements <= own, what() + ": more U+FFFD than the input encodes: " + show(d.text));
  }

  reference::Decoded ref = reference::decode_without_bom(id, in, n);
  FUZZ_CHECK(d.text == ref.text && d.malformed == ref.malformed,
             what() + ":\n  converter: " + show(d.text) + (d.malformed ? " (malformed)" : "") +
                 "\n  reference: " + show(ref.text) + (ref.malformed ? " (malformed)" : ""));
  return d;
}

}  // namespace

void check_decode_alone(EncodingId id, const uint8_t* in, size_t n) { decode_alone(id, in, n); }

void check_decode(EncodingId id, const uint8_t* in, size_t n, uint8_t knob1, uint8_t knob2) {
  auto what = [&] { return std::string(name_of(id)) + " decoding " + hex(in, n); };
  Decoding d = decode_alone(id, in, n);

  if (is_ascii_compatible(id)) {
    // An ASCII prefix decodes to itself and changes nothing after it, at
    // lengths around the fast paths' word sizes.
    static const size_t kPrefixLengths[8] = {1, 2, 7, 8, 9, 16, 31, 40};
    size_t plen = kPrefixLengths[knob1 & 7];
    std::vector<uint8_t> prefix(plen);
    for (size_t i = 0; i < plen; ++i) prefix[i] = static_cast<uint8_t>((knob2 + i * 37) & 0x7F);
    std::vector<uint8_t> whole = concat({{prefix.data(), plen}, {in, n}});
    Decoding p = decode_both(id, whole.data(), whole.size(), [&] { return what() + " after an ASCII prefix"; });
    FUZZ_CHECK(p.text == ascii_text(prefix) + d.text && p.malformed == d.malformed,
               what() + " after prefix " + hex(prefix) + ":\n  gives " + show(p.text) + "\n  alone " + show(d.text));

    // A byte below 0x30 is never part of a multi-byte sequence: whatever
    // state it interrupts, the decoder is back in its initial state after it.
    uint8_t sep = knob1 >> 3;
    size_t pos = n == 0 ? 0 : knob2 % (n + 1);
    std::vector<uint8_t> head = concat({{in, pos}, {&sep, 1}});
    std::vector<uint8_t> joined = concat({{head.data(), head.size()}, {in + pos, n - pos}});
    Decoding a = decode_both(id, head.data(), head.size(), [&] { return what() + " (head)"; });
    Decoding b = decode_both(id, in + pos, n - pos, [&] { return what() + " (tail)"; });
    Decoding j = decode_both(id, joined.data(), joined.size(), [&] { return what() + " (joined)"; });
    FUZZ_CHECK(j.text == a.text + b.text && j.malformed == (a.malformed || b.malformed),
               std::string(name_of(id)) + ": " + hex(joined) + " split after byte " + std::to_string(pos + 1) +
                   ":\n  whole " + show(j.text) + "\n  parts " + show(a.text) + " | " + show(b.text));
  }

  // BOM sniffing: a mark overrides the encoding and is skipped.
  {
    whatwg::DecodedWithBom w = whatwg::decode(enc(id), in, n, DecodeErrors::Replacement);
    reference::Bom bom = reference::bom_sniff(in, n);
    EncodingId used = bom.encoding.value_or(id);
    FUZZ_CHECK(w.used == &enc(used), what() + ": decode() used " + std::string(w.used->name) + ", BOM says " +
                                         std::string(name_of(used)));
    whatwg::Decoded rest = whatwg::decode_without_bom(enc(used), in + bom.length, n - bom.length,
                                                      DecodeErrors::Replacement);
    FUZZ_CHECK(code_points(w.decoded.text.view()) == code_points(rest.text.view()) &&
                   w.decoded.malformed == rest.malformed,
               what() + ": decode() differs from decoding after the BOM");
  }

  // Round trip: valid input encodes back to itself where every sequence
  // has its own code point, and in every encoding the encoded text decodes
  // to the text (up to the encoders' own mappings).
  whatwg::Decoded r = whatwg::decode_without_bom(enc(id), in, n, DecodeErrors::Replacement);
  EncodingId out = reference::output_encoding(id);
  if (!d.malformed) {
    whatwg::Encoded e = whatwg::encode(enc(id), r.text.view(), EncodeErrors::Fatal);
    if (round_trips_bytes(id)) {
      FUZZ_CHECK(!e.unmappable && bytes_of(e.bytes) == std::vector<uint8_t>(in, in + n),
                 what() + ": decodes to " + show(d.text) + " which encodes to " +
                     (e.unmappable ? std::string("unmappable") : hex(bytes_of(e.bytes))));
    }
    if (out == EncodingId::Utf8) FUZZ_CHECK(!e.unmappable, what() + ": unmappable in UTF-8");
    if (!e.unmappable) {
      std::u32string expected;
      for (char32_t c : d.text) expected += after_round_trip(out, c);
      std::vector<uint8_t> bytes = bytes_of(e.bytes);
      Decoding back = decode_both(out, bytes.data(), bytes.size(), [&] { return what() + " re-encoded"; });
      FUZZ_CHECK(!back.malformed && back.text == expected,
                 what() + ": decodes to " + show(d.text) + ", encodes to " + hex(bytes) + ", decodes to " +
                     show(back.text) + (back.malformed ? " (malformed)" : ""));
    }
  }

  check_encode(id, r.text.view());
}

void check_encode(EncodingId id, const TextView& text) {
  const EncodingId out = reference::output_encoding(id);
  const std::u16string units = units_of(text);
  const std::u32string scalars = reference::scalar_values(units);
  auto what = [&] {
    return std::string(name_of(id)) + " encoding " + (text.form == TextForm::Latin1 ? "Latin-1 " : "UTF-16 ") +
           show(units);
  };

  whatwg::Encoded f = whatwg::encode(enc(id), text, EncodeErrors::Fatal);
  whatwg::Encoded h = whatwg::encode(enc(id), text, EncodeErrors::Html);
  FUZZ_CHECK(f.output == &enc(out) && h.output == &enc(out), what() + ": wrong output encoding");
  FUZZ_CHECK(f.unmappable == h.unmappable, what() + ": fatal unmappable=" + std::to_string(f.unmappable) +
                                               ", html unmappable=" + std::to_string(h.unmappable));
  const std::vector<uint8_t> html = bytes_of(h.bytes);
  if (!f.unmappable) {
    FUZZ_CHECK(bytes_of(f.bytes) == html, what() + ": fatal " + hex(bytes_of(f.bytes)) + ", html " + hex(html));
  }
  if (out == EncodingId::Utf8) FUZZ_CHECK(!f.unmappable, what() + ": unmappable in UTF-8");
  for (const whatwg::Encoded* e : {&f, &h}) {
    if (e->bytes.owned() || (e == &f && f.unmappable)) continue;
    // A view is only ever of ASCII Latin-1 text that is its own encoding.
    FUZZ_CHECK(text.form == TextForm::Latin1 && e->bytes.data() == text.data && e->bytes.size() == text.length &&
                   is_ascii_compatible(out) &&
                   std::all_of(text.latin1_data(), text.latin1_data() + text.length, [](uint8_t b) { return b < 0x80; }),
               what() + ": bytes are a view of the text");
  }

  // The same text in the other form gives the same bytes.
  std::vector<uint8_t> narrow;
  bool narrowable = std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x100; });
  if (narrowable) narrow.assign(units.begin(), units.end());
  TextView other = text.form == TextForm::Latin1 ? TextView::utf16(units.data(), units.size())
                                                 : TextView::latin1(narrow.data(), narrow.size());
  if (text.form == TextForm::Latin1 || narrowable) {
    whatwg::Encoded f2 = whatwg::encode(enc(id), other, EncodeErrors::Fatal);
    whatwg::Encoded h2 = whatwg::encode(enc(id), other, EncodeErrors::Html);
    FUZZ_CHECK(f2.unmappable == f.unmappable && h2.unmappable == h.unmappable && bytes_of(h2.bytes) == html &&
                   (f.unmappable || bytes_of(f2.bytes) == bytes_of(f.bytes)),
               what() + ": the other text form gives " + hex(bytes_of(h2.bytes)) + " instead of " + hex(html));
  }

  reference::Encoded ref = reference::encode_html(out, scalars);
  FUZZ_CHECK(html == ref.bytes && h.unmappable == ref.unmappable,
             what() + ":\n  converter: " + hex(html) + (h.unmappable ? " (unmappable)" : "") +
                 "\n  reference: " + hex(ref.bytes) + (ref.unmappable ? " (unmappable)" : ""));

  // Each code point encoded alone: whether it is mappable, and its bytes or
  // its numeric character reference. Except in the stateful ISO-2022-JP,
  // the bytes of the whole text are those pieces in order.
  std::vector<uint8_t> pieces;
  std::u32string decoded_expected;
  bool any_unmappable = false;
  for (char32_t s : scalars) {
    std::u16string one = to_utf16(std::u32string(1, s));
    whatwg::Encoded pf = whatwg::encode(enc(id), TextView::utf16(one.data(), one.size()), EncodeErrors::Fatal);
    whatwg::Encoded ph = whatwg::encode(enc(id), TextView::utf16(one.data(), one.size()), EncodeErrors::Html);
    FUZZ_CHECK(pf.unmappable == ph.unmappable, what() + ": modes disagree on " + show(std::u32string(1, s)));
    std::vector<uint8_t> piece = bytes_of(ph.bytes);
    if (ph.unmappable) {
      any_unmappable = true;
      // The reference names the code point, or U+FFFD for the ISO-2022-JP
      // control codes it refuses.
      std::string ncr = "&#" + std::to_string(out == EncodingId::Iso2022Jp && (s == 0x0E || s == 0x0F || s == 0x1B)
                                                  ? 0xFFFD
                                                  : static_cast<uint32_t>(s)) +
                        ";";
      FUZZ_CHECK(piece == std::vector<uint8_t>(ncr.begin(), ncr.end()),
                 what() + ": " + show(std::u32string(1, s)) + " alone gives " + hex(piece) + ", not " + ncr);
      decoded_expected += ascii_text(piece);
    } else {
      FUZZ_CHECK(bytes_of(pf.bytes) == piece, what() + ": modes disagree on the bytes of " + show(std::u32string(1, s)));
      decoded_expected += after_round_trip(out, s);
    }
    pieces.insert(pieces.end(), piece.begin(), piece.end());
  }
  FUZZ_CHECK(h.unmappable == any_unmappable,
             what() + ": unmappable=" + std::to_string(h.unmappable) + " but code point by code point " +
                 std::to_string(any_unmappable));
  if (out != EncodingId::Iso2022Jp) {
    FUZZ_CHECK(html == pieces, what() + ":\n  whole text:    " + hex(html) + "\n  code by code:  " + hex(pieces));
  }

  // Decoding the html bytes gives the text back, the references as text.
  Decoding back = decode_both(out, html.data(), html.size(), [&] { return what() + ", decoding the bytes back"; });
  FUZZ_CHECK(!back.malformed && back.text == decoded_expected,
             what() + ": encodes to " + hex(html) + " which decodes to " + show(back.text) +
                 (back.malformed ? " (malformed)" : "") + ", expected " + show(decoded_expected));
}

}  // namespace fuzz
