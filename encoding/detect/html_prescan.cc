#include "encoding/detect/html_prescan.h"

#include <cstring>

namespace whatwg::detect {
namespace {

constexpr bool is_space(uint8_t b) noexcept {
  return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

constexpr bool is_letter(uint8_t b) noexcept { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

constexpr uint8_t fold(uint8_t b) noexcept { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 0x20) : b; }

const Encoding* as_html_encoding(const Encoding* e) noexcept {
  if (e == nullptr) return nullptr;
  if (e->id == EncodingId::Utf16Be || e->id == EncodingId::Utf16Le) return &encoding_of(EncodingId::Utf8);
  return e;
}

// The attribute names the scan acts on; any other name is Other.
enum class Name : uint8_t { Other, HttpEquiv, Content, Charset };

// One attribute as the scan reads it: names and values ASCII lower-cased.
// A value cannot be longer than the bytes scanned; a name is only ever
// compared with the three names above, so its first bytes are enough.
struct Attribute {
  static constexpr size_t kNameRoom = 10;  // "http-equiv"
  char name[kNameRoom];
  size_t name_length = 0;  // may exceed kNameRoom: then it is no name of interest
  char value[kPrescanLength];
  size_t value_length = 0;

  void clear() noexcept { name_length = value_length = 0; }
  void add_name(uint8_t b) noexcept {
    if (name_length < kNameRoom) name[name_length] = static_cast<char>(b);
    ++name_length;
  }
  void add_value(uint8_t b) noexcept {
    if (value_length < kPrescanLength) value[value_length++] = static_cast<char>(b);
  }
  std::string_view value_view() const noexcept { return {value, value_length}; }
  Name kind() const noexcept {
    const std::string_view n(name, name_length <= kNameRoom ? name_length : 0);
    if (n == "http-equiv") return Name::HttpEquiv;
    if (n == "content") return Name::Content;
    if (n == "charset") return Name::Charset;
    return Name::Other;
  }
};

enum class Got : uint8_t { OutOfBytes, Nothing, Attribute };

// The scan over bytes [0, n): every read checks the end, and reaching it
// ends the whole scan (OutOfBytes travels up to html_prescan).
class Scanner {
 public:
  Scanner(const uint8_t* bytes, size_t n) noexcept : p_(bytes), n_(n) {}

  // A meta that names an encoding, or null when the bytes ran out first.
  const Encoding* scan() noexcept {
    for (; pos_ < n_; ++pos_) {
      if (starts_with("<!--")) {
        // The first '>' after two '-', which may be those of "<!--".
        size_t k = pos_ + 4;
        while (k < n_ && !(p_[k] == '>' && p_[k - 1] == '-' && p_[k - 2] == '-')) ++k;
        if (k >= n_) return nullptr;
        pos_ = k;
      } else if (is_meta_start()) {
        pos_ += 5;
        bool ran_out = false;
        const Encoding* e = meta(ran_out);
        if (ran_out) return nullptr;
        if (e != nullptr) return e;
      } else if (p_[pos_] == '<' && is_tag_start()) {
        // Another tag: its attributes are read over, so that what their
        // values hold is not scanned as markup.
        while (pos_ < n_ && !is_space(p_[pos_]) && p_[pos_] != '>') ++pos_;
        if (pos_ >= n_) return nullptr;
        Got got;
        while ((got = get_attribute()) == Got::Attribute) {
        }
        if (got == Got::OutOfBytes) return nullptr;
      } else if (starts_with("<!") || starts_with("</") || starts_with("<?")) {
        size_t k = pos_ + 2;
        while (k < n_ && p_[k] != '>') ++k;
        if (k >= n_) return nullptr;
        pos_ = k;
      }
    }
    return nullptr;
  }

 private:
  bool starts_with(const char* s) const noexcept {
    const size_t len = std::strlen(s);
    return n_ - pos_ >= len && std::memcmp(p_ + pos_, s, len) == 0;
  }

  // "<meta" in any case, then a space or a slash.
  bool is_meta_start() const noexcept {
    if (n_ - pos_ < 6 || p_[pos_] != '<') return false;
    const char* meta = "meta";
    for (size_t i = 0; i < 4; ++i) {
      if (fold(p_[pos_ + 1 + i]) != static_cast<uint8_t>(meta[i])) return false;
    }
    return is_space(p_[pos_ + 5]) || p_[pos_ + 5] == '/';
  }

  // After '<': a letter, or '/' and a letter.
  bool is_tag_start() const noexcept {
    if (pos_ + 1 < n_ && is_letter(p_[pos_ + 1])) return true;
    return pos_ + 2 < n_ && p_[pos_ + 1] == '/' && is_letter(p_[pos_ + 2]);
  }

  // The attributes of a meta element, from just after "<meta": the
  // encoding it names, or null (with ran_out set when the bytes ended
  // inside the tag).
  const Encoding* meta(bool& ran_out) noexcept {
    bool seen_http_equiv = false, seen_content = false, seen_charset = false;
    bool got_pragma = false;
    enum class Need : uint8_t { Unset, No, Yes } need_pragma = Need::Unset;
    // Null until an attribute names an encoding or a label that names none
    // (`failed`), which are different outcomes.
    const Encoding* charset = nullptr;
    bool failed = false;
    for (;;) {
      const Got got = get_attribute();
      if (got == Got::OutOfBytes) {
        ran_out = true;
        return nullptr;
      }
      if (got == Got::Nothing) break;
      // A repeated attribute is ignored: only the first of each name counts.
      switch (attribute_.kind()) {
        case Name::HttpEquiv:
          if (seen_http_equiv) break;
          seen_http_equiv = true;
          if (attribute_.value_view() == "content-type") got_pragma = true;
          break;
        case Name::Content:
          if (seen_content) break;
          seen_content = true;
          if (charset == nullptr && !failed) {
            if (const Encoding* e = charset_from_meta_content(attribute_.value_view())) {
              charset = e;
              need_pragma = Need::Yes;
            }
          }
          break;
        case Name::Charset:
          if (seen_charset) break;
          seen_charset = true;
          charset = get_encoding(attribute_.value_view());
          failed = charset == nullptr;
          need_pragma = Need::No;
          break;
        case Name::Other:
          break;
      }
    }
    if (need_pragma == Need::Unset) return nullptr;
    if (need_pragma == Need::Yes && !got_pragma) return nullptr;
    if (charset == nullptr) return nullptr;
    if (charset->id == EncodingId::XUserDefined) return &encoding_of(EncodingId::Windows1252);
    return as_html_encoding(charset);
  }

  // Reads one attribute into attribute_, from pos_; pos_ is left on the
  // byte that ended it (or past a closing quote).
  Got get_attribute() noexcept {
    while (pos_ < n_ && (is_space(p_[pos_]) || p_[pos_] == '/')) ++pos_;
    if (pos_ >= n_) return Got::OutOfBytes;
    if (p_[pos_] == '>') return Got::Nothing;
    attribute_.clear();
    // The name.
    for (;; ++pos_) {
      if (pos_ >= n_) return Got::OutOfBytes;
      const uint8_t b = p_[pos_];
      if (b == '=' && attribute_.name_length != 0) {
        ++pos_;
        return value();
      }
      if (is_space(b)) break;
      if (b == '/' || b == '>') return Got::Attribute;
      attribute_.add_name(fold(b));
    }
    // Spaces after the name: then '=' and a value, or no value at all.
    while (pos_ < n_ && is_space(p_[pos_])) ++pos_;
    if (pos_ >= n_) return Got::OutOfBytes;
    if (p_[pos_] != '=') return Got::Attribute;
    ++pos_;
    return value();
  }

  Got value() noexcept {
    while (pos_ < n_ && is_space(p_[pos_])) ++pos_;
    if (pos_ >= n_) return Got::OutOfBytes;
    const uint8_t first = p_[pos_];
    if (first == '"' || first == '\'') {
      for (++pos_; pos_ < n_; ++pos_) {
        if (p_[pos_] == first) {
          ++pos_;
          return Got::Attribute;
        }
        attribute_.add_value(fold(p_[pos_]));
      }
      return Got::OutOfBytes;
    }
    if (first == '>') return Got::Attribute;
    for (; pos_ < n_; ++pos_) {
      const uint8_t b = p_[pos_];
      if (is_space(b) || b == '>') return Got::Attribute;
      attribute_.add_value(fold(b));
    }
    return Got::OutOfBytes;
  }

  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  Attribute attribute_;
};

// An encoding="..." in an XML declaration that starts the bytes.
const Encoding* xml_declaration_encoding(const uint8_t* p, size_t n) noexcept {
  if (n < 5 || std::memcmp(p, "<?xml", 5) != 0) return nullptr;
  size_t end = 5;
  while (end < n && p[end] != '>') ++end;
  if (end >= n) return nullptr;
  size_t i = 5;
  while (i + 8 <= end && std::memcmp(p + i, "encoding", 8) != 0) ++i;
  if (i + 8 > end) return nullptr;
  i += 8;
  while (i < n && p[i] <= 0x20) ++i;
  if (i >= n || p[i] != '=') return nullptr;
  ++i;
  while (i < n && p[i] <= 0x20) ++i;
  if (i >= n || (p[i] != '"' && p[i] != '\'')) return nullptr;
  const uint8_t quote = p[i++];
  size_t j = i;
  while (j < n && p[j] != quote) ++j;
  if (j >= n) return nullptr;
  for (size_t k = i; k < j; ++k) {
    if (p[k] <= 0x20) return nullptr;
  }
  return as_html_encoding(get_encoding(std::string_view(reinterpret_cast<const char*>(p + i), j - i)));
}

}  // namespace

const Encoding* charset_from_meta_content(std::string_view s) noexcept {
  size_t pos = 0;
  for (;;) {
    size_t k = pos;
    for (; k + 7 <= s.size(); ++k) {
      size_t m = 0;
      while (m < 7 && fold(static_cast<uint8_t>(s[k + m])) == static_cast<uint8_t>("charset"[m])) ++m;
      if (m == 7) break;
    }
    if (k + 7 > s.size()) return nullptr;
    size_t i = k + 7;
    while (i < s.size() && is_space(static_cast<uint8_t>(s[i]))) ++i;
    if (i >= s.size() || s[i] != '=') {
      // Not "charset=": look again from the byte after the spaces.
      pos = i;
      continue;
    }
    ++i;
    while (i < s.size() && is_space(static_cast<uint8_t>(s[i]))) ++i;
    if (i >= s.size()) return nullptr;
    const char c = s[i];
    if (c == '"' || c == '\'') {
      const size_t close = s.find(c, i + 1);
      if (close == std::string_view::npos) return nullptr;
      return get_encoding(s.substr(i + 1, close - i - 1));
    }
    size_t j = i;
    while (j < s.size() && !is_space(static_cast<uint8_t>(s[j])) && s[j] != ';') ++j;
    return get_encoding(s.substr(i, j - i));
  }
}

PrescanResult html_prescan(const uint8_t* bytes, size_t length, bool at_end) noexcept {
  const size_t n = length < kPrescanLength ? length : kPrescanLength;
  static constexpr uint8_t kUtf16Le[] = {0x3C, 0x00, 0x3F, 0x00, 0x78, 0x00};
  static constexpr uint8_t kUtf16Be[] = {0x00, 0x3C, 0x00, 0x3F, 0x00, 0x78};
  if (n >= 6 && std::memcmp(bytes, kUtf16Le, 6) == 0) {
    return {&encoding_of(EncodingId::Utf16Le), PrescanSource::Utf16XmlPrefix, true};
  }
  if (n >= 6 && std::memcmp(bytes, kUtf16Be, 6) == 0) {
    return {&encoding_of(EncodingId::Utf16Be), PrescanSource::Utf16XmlPrefix, true};
  }
  Scanner scanner(bytes, n);
  if (const Encoding* e = scanner.scan()) return {e, PrescanSource::Meta, true};
  const bool complete = at_end || length >= kPrescanLength;
  const Encoding* xml = xml_declaration_encoding(bytes, n);
  return {xml, xml != nullptr ? PrescanSource::XmlDeclaration : PrescanSource::None, complete};
}

}  // namespace whatwg::detect
