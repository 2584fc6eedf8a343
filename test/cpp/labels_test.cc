// Label resolution, checked against the standard's own label table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "encoding/converter.h"
#include "test_support.h"

namespace {

using whatwg::EncodingId;
using whatwg::get_encoding;

// encodings.json is a list of groups of {"labels": [...], "name": "..."};
// the labels of each encoding come just before its name.
std::map<std::string, std::string> labels_from_json(const std::string& dir) {
  std::ifstream in(dir + "/encodings.json");
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::map<std::string, std::string> label_to_name;
  std::regex entry(R"re("labels"\s*:\s*\[([^\]]*)\]\s*,\s*"name"\s*:\s*"([^"]+)")re");
  std::regex quoted(R"re("([^"]+)")re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
    std::string labels = (*it)[1], name = (*it)[2];
    for (auto q = std::sregex_iterator(labels.begin(), labels.end(), quoted); q != std::sregex_iterator(); ++q) {
      label_to_name[(*q)[1]] = name;
    }
  }
  return label_to_name;
}

TEST(Labels, TableMatchesTheStandard) {
  REQUIRE_DATA_DIR(dir);
  auto expected = labels_from_json(dir);
  ASSERT_EQ(expected.size(), 228u);
  std::set<std::string> names;
  for (const auto& [label, name] : expected) {
    const whatwg::Encoding* e = get_encoding(label);
    ASSERT_NE(e, nullptr) << label;
    EXPECT_EQ(e->name, name) << label;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), whatwg::kEncodingCount);
  whatwg::LabelTable table = whatwg::all_labels();
  ASSERT_EQ(table.size, expected.size());
  for (size_t i = 0; i < table.size; ++i) {
    EXPECT_TRUE(expected.count(std::string(table.entries[i].label))) << table.entries[i].label;
  }
}

TEST(Labels, EveryLabelOfAnEncodingGivesTheSameDescriptor) {
  whatwg::LabelTable table = whatwg::all_labels();
  for (size_t i = 0; i < table.size; ++i) {
    const whatwg::Encoding* expected = &whatwg::encoding_of(table.entries[i].encoding);
    const std::string label(table.entries[i].label);
    EXPECT_EQ(get_encoding(label), expected);
    // Folded eight bytes at a time: every letter in upper case, at every
    // place in the key's words, and the label as the start of a longer
    // string (nothing read past its end counts).
    std::string upper = label;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    EXPECT_EQ(get_encoding(upper), expected) << upper;
    const std::string longer = upper + "Zz";
    EXPECT_EQ(get_encoding(std::string_view(longer).substr(0, upper.size())), expected) << upper;
    // A letter with its high bit set is another byte, not that letter.
    for (size_t k = 0; k < label.size(); ++k) {
      if (upper[k] < 'A' || upper[k] > 'Z') continue;
      std::string high = upper;
      high[k] = static_cast<char>(high[k] | 0x80);
      EXPECT_EQ(get_encoding(high), nullptr) << label << " " << k;
    }
  }
}

TEST(Labels, TrimsAsciiWhitespaceAndFoldsAsciiCase) {
  struct Case {
    std::string label;
    EncodingId expected;
  };
  const Case cases[] = {
      {"utf-8", EncodingId::Utf8},
      {"UTF8", EncodingId::Utf8},
      {"uTf-8", EncodingId::Utf8},
      {" \t\r\n\futf-8 \t\r\n\f", EncodingId::Utf8},
      {"LATIN1", EncodingId::Windows1252},
      {"iso_8859-1:1987", EncodingId::Windows1252},
      {"US-ASCII", EncodingId::Windows1252},
      {"latin5", EncodingId::Windows1254},
      {"tis-620", EncodingId::Windows874},
      {"iso-8859-11", EncodingId::Windows874},
      {"utf-16", EncodingId::Utf16Le},
      {"ucs-2", EncodingId::Utf16Le},
      {"unicodefffe", EncodingId::Utf16Be},
      {"gb2312", EncodingId::Gbk},
      {"big5-hkscs", EncodingId::Big5},
      {"windows-31j", EncodingId::ShiftJis},
      {"ks_c_5601-1987", EncodingId::EucKr},
      {"koi8-ru", EncodingId::Koi8U},
      {"x-mac-ukrainian", EncodingId::XMacCyrillic},
      {"visual", EncodingId::Iso8859_8},
      {"logical", EncodingId::Iso8859_8I},
      {"hz-gb-2312", EncodingId::Replacement},
      {"cseucpkdfmtjapanese", EncodingId::EucJp},
  };
  for (const Case& c : cases) {
    const whatwg::Encoding* e = get_encoding(c.label);
    ASSERT_NE(e, nullptr) << c.label;
    EXPECT_EQ(e->id, c.expected) << c.label;
  }
}

TEST(Labels, RejectsWhatTheTableDoesNotList) {
  const std::string rejected[] = {
      "",
      "   ",
      "utf 8",
      "utf-8 x",
      "latin-1",
      "utf_8",
      "utf-32",
      "utf-7",
      "cseucpkdfmtjapanesex",
      std::string("\x0butf-8"),          // VT is not ASCII whitespace
      std::string("\xc2\xa0utf-8"),      // nor is NO-BREAK SPACE
      std::string("utf-8\0", 6),         // a trailing NUL is part of the label
      std::string("\xe2\x84\xaaoi8-r"),  // KELVIN SIGN does not fold to k
  };
  for (const std::string& label : rejected) EXPECT_EQ(get_encoding(label), nullptr) << label;
}

TEST(Labels, OutputEncodings) {
  using whatwg::encoding_of;
  for (EncodingId id : {EncodingId::Utf16Le, EncodingId::Utf16Be, EncodingId::Replacement}) {
    EXPECT_EQ(&whatwg::get_output_encoding(encoding_of(id)), &encoding_of(EncodingId::Utf8));
  }
  for (EncodingId id : {EncodingId::Utf8, EncodingId::ShiftJis, EncodingId::Windows1252, EncodingId::XUserDefined}) {
    EXPECT_EQ(&whatwg::get_output_encoding(encoding_of(id)), &encoding_of(id));
  }
}

}  // namespace
