// The outcome of the last call into the WebAssembly module, which the glue
// reads from linear memory (wt_outcome() gives its address): a status, the
// address and length of the output (bytes, text in `form`, or a failure's
// reason as UTF-8) and up to two numbers (a position, a code point). The
// output stays valid until wt_release() or the next call.
#pragma once

#include <cstdint>
#include <string>

#include "encoding/text.h"

#define WT_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace wasm_module {

enum Status : uint32_t {
  kOk = 0,
  kFailed = 1,     // data/size hold the reason
  kNull = 2,       // malformed input in fatal mode (a whole decode)
  kPosition = 3,   // number (and extra) hold where a fatal error stopped
};

struct Outcome {
  uint32_t status;
  uint32_t data;  // an address in linear memory
  uint32_t size;  // bytes
  uint32_t form;  // text only: 0 Latin-1, 1 UTF-16LE
  double number;
  double extra;
};
static_assert(sizeof(Outcome) == 32);

extern Outcome outcome;
extern whatwg::Block held;  // owns the output, unless it views the input

uint32_t address(const void* p);
void set_bytes(whatwg::Bytes bytes);
void set_failure(std::string text);
void set_text(whatwg::Text text);
void set_numbers(Status status, double number, double extra);

}  // namespace wasm_module
