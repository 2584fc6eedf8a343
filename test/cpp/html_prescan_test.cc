// The HTML prescan over whole inputs and over prefixes of a stream. The
// html5lib encoding tests run against it through the JavaScript suite; these
// cases are the ones that show the scanner's own edges.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/detect/html_prescan.h"

namespace {

using whatwg::detect::charset_from_meta_content;
using whatwg::detect::html_prescan;
using whatwg::detect::kPrescanLength;
using whatwg::detect::PrescanResult;
using whatwg::detect::PrescanSource;

// The scan over a copy of exactly these bytes, so that a read past their end
// is a heap overflow the sanitizer builds report.
PrescanResult scan(const std::string& s, bool at_end = true) {
  std::vector<uint8_t> bytes(s.begin(), s.end());
  return html_prescan(bytes.data(), bytes.size(), at_end);
}

std::string name_of(const PrescanResult& r) { return r.encoding == nullptr ? "" : std::string(r.encoding->name); }

struct Case {
  const char* what;
  std::string input;
  const char* encoding;  // "" for none
  PrescanSource source;
};

TEST(HtmlPrescan, Cases) {
  using S = PrescanSource;
  const Case cases[] = {
      {"meta charset", "<meta charset=shift_jis>", "Shift_JIS", S::Meta},
      {"upper case, slash before the attribute", "<META/CHARSET='EUC-JP'>", "EUC-JP", S::Meta},
      {"pragma after content", "<meta content='text/html; charset=koi8-r' http-equiv=Content-Type>", "KOI8-R", S::Meta},
      {"content without the pragma", "<meta content='text/html; charset=koi8-r'>", "", S::None},
      {"the first of two charset attributes", "<meta charset=gbk charset=big5>", "GBK", S::Meta},
      {"charset wins over content", "<meta http-equiv=content-type content='charset=big5' charset=gbk>", "GBK", S::Meta},
      {"a label no encoding has, then a good meta", "<meta charset=nonsense><meta charset=big5>", "Big5", S::Meta},
      {"UTF-16 in a meta means UTF-8", "<meta charset=utf-16le>", "UTF-8", S::Meta},
      {"x-user-defined in a meta means windows-1252", "<meta charset=x-user-defined>", "windows-1252", S::Meta},
      {"a replacement label", "<meta charset=iso-2022-kr>", "replacement", S::Meta},
      {"meta in a comment", "<!-- <meta charset=big5> --><meta charset=gbk>", "GBK", S::Meta},
      {"the comment's end may reuse its opening dashes", "<!--><meta charset=gbk>", "GBK", S::Meta},
      {"a meta in another tag's attribute value", "<div title='<meta charset=big5>'><meta charset=gbk>", "GBK", S::Meta},
      {"<! ... >, </ ... > and <? ... >", "<!doctype html><?php x ?></ ><meta charset=gbk>", "GBK", S::Meta},
      {"no closing '>' on the meta", "<meta charset=gbk", "", S::None},
      {"an unclosed comment hides the rest", "<!-- <meta charset=gbk>", "", S::None},
      {"XML declaration", "<?xml version='1.0' encoding='windows-1251'?><p>", "windows-1251", S::XmlDeclaration},
      {"XML declaration naming UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "UTF-8", S::XmlDeclaration},
      {"a meta comes before the XML declaration", "<?xml version='1.0' encoding='big5'?><meta charset=gbk>", "GBK", S::Meta},
      {"XML declaration not at the start", " <?xml version='1.0' encoding='big5'?>", "", S::None},
      {"XML encoding with a space inside the quotes", "<?xml encoding='big 5'?>", "", S::None},
      {"UTF-16LE <?x", std::string("<\0?\0x\0m\0l\0", 10), "UTF-16LE", S::Utf16XmlPrefix},
      {"UTF-16BE <?x", std::string("\0<\0?\0x\0m\0l", 10), "UTF-16BE", S::Utf16XmlPrefix},
      {"empty", "", "", S::None},
  };
  for (const Case& c : cases) {
    const PrescanResult r = scan(c.input);
    EXPECT_EQ(name_of(r), c.encoding) << c.what;
    EXPECT_EQ(r.source, c.source) << c.what;
    EXPECT_TRUE(r.complete) << c.what;
  }
}

// Only the first 1024 bytes count: a meta whose '>' is the last of them is
// read, one that needs a byte more is not, and the bytes after them are never
// looked at.
TEST(HtmlPrescan, FirstKilobyteOnly) {
  const std::string meta = "<meta charset=big5>";
  const std::string fits = std::string(kPrescanLength - meta.size(), ' ') + meta;
  EXPECT_EQ(name_of(scan(fits)), "Big5");
  EXPECT_EQ(name_of(scan(fits + "<meta charset=gbk>")), "Big5");
  const std::string over = " " + fits;
  EXPECT_EQ(name_of(scan(over)), "");
  EXPECT_EQ(name_of(scan(std::string(kPrescanLength, ' ') + meta)), "");
  const PrescanResult r = scan(over, false);
  EXPECT_EQ(r.source, PrescanSource::None);
  EXPECT_TRUE(r.complete) << "1024 bytes decide, however many follow";
}

// A prefix of a stream: an answer is final only when no later byte could
// change it.
TEST(HtmlPrescan, PrefixOfAStream) {
  EXPECT_TRUE(scan("<meta charset=gbk>", false).complete);
  EXPECT_FALSE(scan("<meta charset=gbk", false).complete);
  EXPECT_FALSE(scan("<p>hello", false).complete);
  // An XML declaration may still be overruled by a meta after it.
  const PrescanResult xml = scan("<?xml version='1.0' encoding='big5'?>", false);
  EXPECT_EQ(name_of(xml), "Big5");
  EXPECT_FALSE(xml.complete);
  EXPECT_FALSE(scan(std::string("<\0?\0", 4), false).complete);
}

// The streams decide on a prefix as soon as the scan says its answer is
// complete: on markup made of the tokens the scan acts on, every complete
// answer on a prefix must be the answer on the whole input.
TEST(HtmlPrescan, CompleteAnswersOnPrefixesHold) {
  const char* tokens[] = {"<meta", "<META", " charset=", "charset", "=", "utf-8", "koi8-r", "utf-16", "'", "\"",
                          "<!--", "-->", ">", "<", "/", " http-equiv=content-type", " content=", "text/html;",
                          ";", "x", " ", "<?", "<!", "</", "<a", "<?xml version='1.0' encoding='big5'?>",
                          nullptr};  // the last stands for a run of spaces
  const std::string spaces(300, ' ');
  std::mt19937 random(24);
  for (int round = 0; round < 3000; ++round) {
    std::string doc;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      const size_t t = random() % std::size(tokens);
      doc += t + 1 == std::size(tokens) ? spaces : std::string(tokens[t]);
    }
    const PrescanResult whole = scan(doc);
    for (size_t cut = 0; cut <= doc.size(); cut += 1 + random() % 7) {
      const PrescanResult part = scan(doc.substr(0, cut), false);
      if (!part.complete) continue;
      ASSERT_EQ(name_of(part), name_of(whole)) << doc << " cut at " << cut;
      ASSERT_EQ(part.source, whole.source) << doc << " cut at " << cut;
    }
  }
}

TEST(HtmlPrescan, MetaContent) {
  const struct {
    const char* content;
    const char* encoding;
  } cases[] = {
      {"text/html; charset=shift_jis", "Shift_JIS"},
      {"text/html;charset = \"euc-kr\" ", "EUC-KR"},
      {"charset='big5", ""},  // an unmatched quote names nothing
      {"charsetcharset=gbk", "GBK"},
      {"charset", ""},
      {"charset=", ""},
      {"text/html; charset=koi8-r;x=y", "KOI8-R"},
      {"text/html; charset=bogus", ""},
  };
  for (const auto& c : cases) {
    const whatwg::Encoding* e = charset_from_meta_content(c.content);
    EXPECT_EQ(e == nullptr ? std::string() : std::string(e->name), c.encoding) << c.content;
  }
}

}  // namespace
