// The East Asian indexes (filled in with their codecs).
export default function generate() {
  return {
    'cjk_tables.h': '#pragma once\n',
    'cjk_tables.cc': '#include "encoding/cjk_tables.h"\n',
  };
}
