// Fault injection for the test builds `whatwg_transcode_inject` and
// `whatwg_transcode_stream_inject`: the same module sources, linked with
// -Wl,--wrap=<name> for every Node-API function the modules call and for
// malloc, calloc, realloc and free. Each wrapper below either makes the call
// fail with a chosen status or calls the runtime's function (__real_<name>),
// and books what the module created and released so that a test can check
// that nothing leaks.
//
// The plan: the environment variable WHATWG_INJECT, rules separated by ';':
//
//   <function>@<n>=<action>     act on the n-th call of <function>
//   <function>@*=<action>       act on every call of <function>
//
// where <action> is
//   a status number (1, 9, 22, 77, ...): the call fails with that status and
//                   the runtime's function is not called;
//   pending         a JavaScript Error (message "injected pending exception",
//                   code "INJECTED") is thrown first, then the runtime's
//                   function is called, so that it meets a pending exception;
//   oversize        (napi_create_external_buffer and the two external-string
//                   functions) the runtime's function is called with a length
//                   beyond the largest Buffer or string, so that the runtime
//                   itself refuses it.
//
// Counting: calls are counted per JavaScript thread, in windows. A window
// opens at every napi_get_cb_info call, which is the first Node-API call of
// every call of an exported function; it lasts until the next one. Calls made
// while a thread loads the module count in that thread's first window. The
// plan is read again from the environment at the start of every window, so a
// script may change process.env.WHATWG_INJECT between two calls (main thread
// only: a worker's process.env is its own copy). A call made by JavaScript
// that runs during a call (a toJSON that calls the module) opens a new window.
//
// Failures injected into napi_create_external_buffer follow what the runtime
// does with the bytes when it fails: with InvalidArg, PendingException and
// NoExternalBuffersAllowed it returns before taking them (the addon must free
// them); with any other status it has taken them, so the wrapper calls the
// finalizer at once, as the runtime would. For external strings only
// InvalidArg leaves the storage with the caller; other injected failures call
// the finalizer. (The runtime's real GenericFailure for a string beyond the
// longest string never calls it: "oversize" shows that, and the addon keeps
// such text off that path.)
//
// A napi_delete_reference of a reference the addon never created, or deleted
// already, is booked as an unknown delete and answered with InvalidArg
// without reaching the runtime, where it would be a use after free.
//
// The report: when WHATWG_INJECT_REPORT names a file, a JSON object is written
// there at process exit: calls, injected failures and real failures per
// function, references created and deleted, external Buffers and strings
// created, the net of the addon's napi_adjust_external_memory calls, and
// blocks allocated and freed by the addon's own malloc/free calls (output
// bytes, decoded text and their copies). Blocks of Buffers and strings still
// reachable at exit count as live: a script that checks for leaks drops its
// results and lets the collector and the finalizers run before it exits.
#include <node_api.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Every Node-API function the two modules call. The CMake targets pass the
// same list to the linker; the tests compare it with the production builds'
// undefined Node-API symbols.
#define INJECTED_FUNCTIONS(X)             \
  X(napi_call_function)                   \
  X(napi_create_array_with_length)        \
  X(napi_create_double)                   \
  X(napi_create_object)                   \
  X(napi_create_uint32)                   \
  X(napi_get_null)                        \
  X(napi_get_value_uint32)                \
  X(napi_set_element)                     \
  X(napi_coerce_to_object)                \
  X(napi_coerce_to_string)                \
  X(napi_create_buffer)                   \
  X(napi_create_buffer_copy)              \
  X(napi_create_error)                    \
  X(napi_create_external_buffer)          \
  X(napi_create_function)                 \
  X(napi_create_reference)                \
  X(napi_create_string_latin1)            \
  X(napi_create_string_utf16)             \
  X(napi_create_string_utf8)              \
  X(napi_delete_reference)                \
  X(napi_get_and_clear_last_exception)    \
  X(napi_get_cb_info)                     \
  X(napi_get_element)                     \
  X(napi_get_global)                      \
  X(napi_get_named_property)              \
  X(napi_get_node_version)                \
  X(napi_get_reference_value)             \
  X(napi_get_typedarray_info)             \
  X(napi_get_undefined)                   \
  X(napi_get_value_string_latin1)         \
  X(napi_get_value_string_utf16)          \
  X(napi_get_value_string_utf8)           \
  X(napi_is_arraybuffer)                  \
  X(napi_is_error)                        \
  X(napi_is_exception_pending)            \
  X(napi_reference_unref)                 \
  X(napi_set_named_property)              \
  X(napi_throw)                           \
  X(napi_typeof)                          \
  X(napi_adjust_external_memory)          \
  X(node_api_create_external_string_latin1) \
  X(node_api_create_external_string_utf16)

extern "C" {
// Newer than the Node-API version the addon is built for; declared weak, as
// the addon declares them, so that a runtime without them leaves them null.
__attribute__((weak)) napi_status NAPI_CDECL node_api_create_external_string_latin1(
    napi_env env, char* str, size_t length, napi_finalize finalize_callback, void* finalize_hint,
    napi_value* result, bool* copied);
__attribute__((weak)) napi_status NAPI_CDECL node_api_create_external_string_utf16(
    napi_env env, char16_t* str, size_t length, napi_finalize finalize_callback, void* finalize_hint,
    napi_value* result, bool* copied);

#define DECLARE_REAL(name) __attribute__((weak)) decltype(name) __real_##name;
INJECTED_FUNCTIONS(DECLARE_REAL)
#undef DECLARE_REAL
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
}

namespace {

enum Fn : int {
#define ENUM_ENTRY(name) k_##name,
  INJECTED_FUNCTIONS(ENUM_ENTRY)
#undef ENUM_ENTRY
      kFnCount
};

constexpr const char* kFnNames[] = {
#define NAME_ENTRY(name) #name,
    INJECTED_FUNCTIONS(NAME_ENTRY)
#undef NAME_ENTRY
};

enum class Action { None, Fail, Pending, Oversize };

struct Rule {
  int fn = 0;
  uint64_t nth = 0;  // 0: every call
  Action action = Action::Fail;
  int32_t status = 0;  // kept as a number: it may lie outside napi_status's range
};

// Everything shared between threads. Allocated once and never freed, so that
// the report at exit does not race static destructors.
struct State {
  std::mutex plan_mutex;
  std::string plan_text;
  std::vector<Rule> rules;

  std::mutex books_mutex;
  std::array<uint64_t, kFnCount> calls{};
  std::array<uint64_t, kFnCount> injected{};
  std::array<std::map<int, uint64_t>, kFnCount> real_failures;
  std::unordered_set<napi_ref> live_refs;
  uint64_t refs_created = 0;
  uint64_t refs_deleted = 0;
  uint64_t unknown_ref_deletes = 0;
  uint64_t external_buffers = 0;
  uint64_t external_strings = 0;
  int64_t external_memory = 0;  // the net of the addon's adjustments

  std::mutex heap_mutex;
  std::unordered_map<void*, size_t> live_blocks;
  uint64_t blocks_allocated = 0;
  uint64_t blocks_freed = 0;
  uint64_t unknown_frees = 0;
};

State& state() {
  static State* s = new State;
  return *s;
}

[[noreturn]] void bad_plan(const std::string& text, const char* why) {
  std::fprintf(stderr, "WHATWG_INJECT: %s in \"%s\"\n", why, text.c_str());
  std::abort();
}

std::vector<Rule> parse_plan(const std::string& text) {
  std::vector<Rule> rules;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    // Trim spaces.
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (item.empty()) continue;

    size_t at = item.find('@');
    size_t eq = item.find('=', at == std::string::npos ? 0 : at);
    if (at == std::string::npos || eq == std::string::npos) bad_plan(item, "expected function@n=action");
    std::string name = item.substr(0, at);
    std::string nth = item.substr(at + 1, eq - at - 1);
    std::string action = item.substr(eq + 1);

    Rule rule;
    rule.fn = -1;
    for (int i = 0; i < kFnCount; ++i) {
      if (name == kFnNames[i]) rule.fn = i;
    }
    if (rule.fn < 0) bad_plan(item, "not a wrapped Node-API function");
    if (nth == "*") {
      rule.nth = 0;
    } else {
      char* stop = nullptr;
      errno = 0;
      unsigned long long n = std::strtoull(nth.c_str(), &stop, 10);
      if (nth.empty() || *stop != '\0' || errno != 0 || n == 0) bad_plan(item, "bad call number");
      rule.nth = n;
    }
    if (action == "pending") {
      rule.action = Action::Pending;
    } else if (action == "oversize") {
      if (rule.fn != k_napi_create_external_buffer &&
          rule.fn != k_node_api_create_external_string_latin1 &&
          rule.fn != k_node_api_create_external_string_utf16) {
        bad_plan(item, "oversize needs napi_create_external_buffer or an external string");
      }
      rule.action = Action::Oversize;
    } else {
      char* stop = nullptr;
      errno = 0;
      long long s = std::strtoll(action.c_str(), &stop, 10);
      if (action.empty() || *stop != '\0' || errno != 0 || s == 0 ||
          s < std::numeric_limits<int32_t>::min() || s > std::numeric_limits<int32_t>::max()) {
        bad_plan(item, "bad status");
      }
      rule.action = Action::Fail;
      rule.status = static_cast<int32_t>(s);
    }
    rules.push_back(rule);
  }
  return rules;
}

// Takes the plan from the environment if it changed since it was last read.
void refresh_plan() {
  State& st = state();
  const char* env = std::getenv("WHATWG_INJECT");
  std::string text = env ? env : "";
  std::lock_guard<std::mutex> lock(st.plan_mutex);
  if (text == st.plan_text) return;
  st.rules = parse_plan(text);
  st.plan_text = std::move(text);
}

struct PlanReader {
  PlanReader() { refresh_plan(); }
} plan_reader;

thread_local std::array<uint64_t, kFnCount> window_counts{};

struct Decision {
  Action action = Action::None;
  int32_t status = 0;
};

Decision decide(int fn) {
  State& st = state();
  uint64_t n = ++window_counts[fn];
  Decision d;
  {
    std::lock_guard<std::mutex> lock(st.plan_mutex);
    for (const Rule& rule : st.rules) {
      if (rule.fn == fn && (rule.nth == 0 || rule.nth == n)) {
        d.action = rule.action;
        d.status = rule.status;
        break;
      }
    }
  }
  std::lock_guard<std::mutex> lock(st.books_mutex);
  ++st.calls[fn];
  if (d.action == Action::Fail) ++st.injected[fn];
  return d;
}

void book_real_status(int fn, napi_status s) {
  if (s == napi_ok) return;
  State& st = state();
  std::lock_guard<std::mutex> lock(st.books_mutex);
  ++st.real_failures[fn][static_cast<int>(s)];
}

// Leaves an Error pending in the environment, made with the runtime's own
// functions so that nothing of it is counted or injected.
void throw_pending(napi_env env) {
  static constexpr char kMessage[] = "injected pending exception";
  static constexpr char kCode[] = "INJECTED";
  napi_value message = nullptr;
  napi_value code = nullptr;
  napi_value error = nullptr;
  __real_napi_create_string_utf8(env, kMessage, sizeof kMessage - 1, &message);
  __real_napi_create_string_utf8(env, kCode, sizeof kCode - 1, &code);
  __real_napi_create_error(env, code, message, &error);
  __real_napi_throw(env, error);
}

// The common path of a wrapper: an injected failure, or the runtime's call.
template <class Real>
napi_status call(int fn, napi_env env, Real&& real) {
  Decision d = decide(fn);
  if (d.action == Action::Fail) return static_cast<napi_status>(d.status);
  if (d.action == Action::Pending) throw_pending(env);
  napi_status s = real();
  book_real_status(fn, s);
  return s;
}

void write_report() {
  const char* path = std::getenv("WHATWG_INJECT_REPORT");
  if (path == nullptr || *path == '\0') return;
  State& st = state();
  std::string out = "{";
  auto field = [&](const char* name, uint64_t value, bool comma = true) {
    out += "\"";
    out += name;
    out += "\":";
    out += std::to_string(value);
    if (comma) out += ",";
  };
  {
    std::lock_guard<std::mutex> lock(st.books_mutex);
    out += "\"functions\":[";
    for (int i = 0; i < kFnCount; ++i) {
      if (i) out += ",";
      out += "\"";
      out += kFnNames[i];
      out += "\"";
    }
    out += "],\"calls\":{";
    bool first = true;
    for (int i = 0; i < kFnCount; ++i) {
      if (st.calls[i] == 0) continue;
      if (!first) out += ",";
      first = false;
      field(kFnNames[i], st.calls[i], false);
    }
    out += "},\"injected\":{";
    first = true;
    for (int i = 0; i < kFnCount; ++i) {
      if (st.injected[i] == 0) continue;
      if (!first) out += ",";
      first = false;
      field(kFnNames[i], st.injected[i], false);
    }
    out += "},\"realFailures\":{";
    first = true;
    for (int i = 0; i < kFnCount; ++i) {
      if (st.real_failures[i].empty()) continue;
      if (!first) out += ",";
      first = false;
      out += "\"";
      out += kFnNames[i];
      out += "\":{";
      bool inner = true;
      for (const auto& [status, count] : st.real_failures[i]) {
        if (!inner) out += ",";
        inner = false;
        field(std::to_string(status).c_str(), count, false);
      }
      out += "}";
    }
    out += "},\"refs\":{";
    field("created", st.refs_created);
    field("deleted", st.refs_deleted);
    field("live", st.live_refs.size());
    field("unknownDeletes", st.unknown_ref_deletes, false);
    out += "},\"externalBuffers\":";
    out += std::to_string(st.external_buffers);
    out += ",\"externalStrings\":";
    out += std::to_string(st.external_strings);
    out += ",\"externalMemory\":";
    out += std::to_string(st.external_memory);
  }
  {
    std::lock_guard<std::mutex> lock(st.heap_mutex);
    uint64_t live_bytes = 0;
    for (const auto& [p, size] : st.live_blocks) live_bytes += size;
    out += ",\"blocks\":{";
    field("allocated", st.blocks_allocated);
    field("freed", st.blocks_freed);
    field("live", st.live_blocks.size());
    field("liveBytes", live_bytes);
    field("unknownFrees", st.unknown_frees, false);
    out += "}";
  }
  out += "}\n";
  if (FILE* f = std::fopen(path, "w")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
}

struct ReportAtExit {
  ReportAtExit() {
    state();
    std::atexit(write_report);
  }
} report_at_exit;

void book_block(void* p, size_t size) {
  if (p == nullptr) return;
  State& st = state();
  std::lock_guard<std::mutex> lock(st.heap_mutex);
  st.live_blocks[p] = size;
  ++st.blocks_allocated;
}

// True when the block was one of ours.
bool unbook_block(void* p) {
  if (p == nullptr) return false;
  State& st = state();
  std::lock_guard<std::mutex> lock(st.heap_mutex);
  if (st.live_blocks.erase(p) == 0) {
    ++st.unknown_frees;
    return false;
  }
  ++st.blocks_freed;
  return true;
}

}  // namespace

extern "C" {

// The addon's own heap blocks.
void* __wrap_malloc(size_t size) {
  void* p = __real_malloc(size);
  book_block(p, size);
  return p;
}

void* __wrap_calloc(size_t count, size_t size) {
  void* p = __real_calloc(count, size);
  book_block(p, count * size);
  return p;
}

void* __wrap_realloc(void* old, size_t size) {
  void* p = __real_realloc(old, size);
  if (p != nullptr || size == 0) {
    if (old != nullptr) unbook_block(old);
    book_block(p, size);
  }
  return p;
}

void __wrap_free(void* p) {
  if (p == nullptr) return;
  unbook_block(p);
  __real_free(p);
}

napi_status __wrap_napi_get_cb_info(napi_env env, napi_callback_info info, size_t* argc,
                                    napi_value* argv, napi_value* this_arg, void** data) {
  // A call of an exported function starts: a new window.
  window_counts.fill(0);
  refresh_plan();
  return call(k_napi_get_cb_info, env,
              [&] { return __real_napi_get_cb_info(env, info, argc, argv, this_arg, data); });
}

napi_status __wrap_napi_create_reference(napi_env env, napi_value value, uint32_t initial,
                                         napi_ref* result) {
  napi_status s = call(k_napi_create_reference, env,
                       [&] { return __real_napi_create_reference(env, value, initial, result); });
  if (s == napi_ok) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.books_mutex);
    ++st.refs_created;
    st.live_refs.insert(*result);
  }
  return s;
}

napi_status __wrap_napi_delete_reference(node_api_basic_env env, napi_ref ref) {
  State& st = state();
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(st.books_mutex);
    known = st.live_refs.count(ref) != 0;
    if (!known) ++st.unknown_ref_deletes;
  }
  // A reference the addon never created (or deleted already) must not reach
  // the runtime: deleting it twice would be a use after free there.
  if (!known) return napi_invalid_arg;
  napi_status s = call(k_napi_delete_reference, const_cast<napi_env>(env),
                       [&] { return __real_napi_delete_reference(env, ref); });
  if (s == napi_ok) {
    std::lock_guard<std::mutex> lock(st.books_mutex);
    ++st.refs_deleted;
    st.live_refs.erase(ref);
  }
  return s;
}

napi_status __wrap_napi_create_external_buffer(napi_env env, size_t length, void* data,
                                               napi_finalize finalize_cb, void* hint,
                                               napi_value* result) {
  Decision d = decide(k_napi_create_external_buffer);
  if (d.action == Action::Fail) {
    bool taken = d.status != napi_invalid_arg && d.status != napi_pending_exception &&
                 d.status != napi_no_external_buffers_allowed;
    if (taken && finalize_cb != nullptr) finalize_cb(env, data, hint);
    return static_cast<napi_status>(d.status);
  }
  if (d.action == Action::Pending) throw_pending(env);
  if (d.action == Action::Oversize) length = std::numeric_limits<size_t>::max() / 2;
  napi_status s = __real_napi_create_external_buffer(env, length, data, finalize_cb, hint, result);
  book_real_status(k_napi_create_external_buffer, s);
  if (s == napi_ok) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.books_mutex);
    ++st.external_buffers;
  }
  return s;
}

napi_status __wrap_napi_adjust_external_memory(node_api_basic_env env, int64_t change,
                                               int64_t* adjusted) {
  napi_status s = call(k_napi_adjust_external_memory, const_cast<napi_env>(env),
                       [&] { return __real_napi_adjust_external_memory(env, change, adjusted); });
  if (s == napi_ok) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.books_mutex);
    st.external_memory += change;
  }
  return s;
}

}  // extern "C"

namespace {

// An external string over the addon's storage. Injected failures other than
// InvalidArg are taken to have come after the runtime took the storage, as
// with external buffers; "oversize" passes a length beyond the longest string.
template <class Char, class Real>
napi_status external_string(int fn, napi_env env, Char* str, size_t length,
                            napi_finalize finalize_cb, void* hint, Real&& real) {
  Decision d = decide(fn);
  if (d.action == Action::Fail) {
    if (d.status != napi_invalid_arg && finalize_cb != nullptr) finalize_cb(env, str, hint);
    return static_cast<napi_status>(d.status);
  }
  if (d.action == Action::Pending) throw_pending(env);
  if (d.action == Action::Oversize) length = size_t{1} << 29;
  napi_status s = real(length);
  book_real_status(fn, s);
  if (s == napi_ok) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.books_mutex);
    ++st.external_strings;
  }
  return s;
}

}  // namespace

extern "C" {

napi_status __wrap_node_api_create_external_string_latin1(napi_env env, char* str, size_t length,
                                                          napi_finalize finalize_cb, void* hint,
                                                          napi_value* result, bool* copied) {
  if (&__real_node_api_create_external_string_latin1 == nullptr) return napi_generic_failure;
  return external_string(k_node_api_create_external_string_latin1, env, str, length, finalize_cb,
                         hint, [&](size_t n) {
                           return __real_node_api_create_external_string_latin1(
                               env, str, n, finalize_cb, hint, result, copied);
                         });
}

napi_status __wrap_node_api_create_external_string_utf16(napi_env env, char16_t* str,
                                                         size_t length, napi_finalize finalize_cb,
                                                         void* hint, napi_value* result,
                                                         bool* copied) {
  if (&__real_node_api_create_external_string_utf16 == nullptr) return napi_generic_failure;
  return external_string(k_node_api_create_external_string_utf16, env, str, length, finalize_cb,
                         hint, [&](size_t n) {
                           return __real_node_api_create_external_string_utf16(
                               env, str, n, finalize_cb, hint, result, copied);
                         });
}

// The rest only pass through.
napi_status __wrap_napi_create_array_with_length(napi_env env, size_t length, napi_value* result) {
  return call(k_napi_create_array_with_length, env,
              [&] { return __real_napi_create_array_with_length(env, length, result); });
}

napi_status __wrap_napi_create_double(napi_env env, double value, napi_value* result) {
  return call(k_napi_create_double, env, [&] { return __real_napi_create_double(env, value, result); });
}

napi_status __wrap_napi_create_object(napi_env env, napi_value* result) {
  return call(k_napi_create_object, env, [&] { return __real_napi_create_object(env, result); });
}

napi_status __wrap_napi_create_uint32(napi_env env, uint32_t value, napi_value* result) {
  return call(k_napi_create_uint32, env, [&] { return __real_napi_create_uint32(env, value, result); });
}

napi_status __wrap_napi_get_null(napi_env env, napi_value* result) {
  return call(k_napi_get_null, env, [&] { return __real_napi_get_null(env, result); });
}

napi_status __wrap_napi_get_value_uint32(napi_env env, napi_value value, uint32_t* result) {
  return call(k_napi_get_value_uint32, env, [&] { return __real_napi_get_value_uint32(env, value, result); });
}

napi_status __wrap_napi_set_element(napi_env env, napi_value object, uint32_t index, napi_value value) {
  return call(k_napi_set_element, env, [&] { return __real_napi_set_element(env, object, index, value); });
}

napi_status __wrap_napi_call_function(napi_env env, napi_value recv, napi_value func, size_t argc,
                                      const napi_value* argv, napi_value* result) {
  return call(k_napi_call_function, env,
              [&] { return __real_napi_call_function(env, recv, func, argc, argv, result); });
}

napi_status __wrap_napi_coerce_to_object(napi_env env, napi_value value, napi_value* result) {
  return call(k_napi_coerce_to_object, env,
              [&] { return __real_napi_coerce_to_object(env, value, result); });
}

napi_status __wrap_napi_get_element(napi_env env, napi_value object, uint32_t index, napi_value* result) {
  return call(k_napi_get_element, env, [&] { return __real_napi_get_element(env, object, index, result); });
}

napi_status __wrap_napi_coerce_to_string(napi_env env, napi_value value, napi_value* result) {
  return call(k_napi_coerce_to_string, env,
              [&] { return __real_napi_coerce_to_string(env, value, result); });
}

napi_status __wrap_napi_create_buffer(napi_env env, size_t length, void** data,
                                      napi_value* result) {
  return call(k_napi_create_buffer, env,
              [&] { return __real_napi_create_buffer(env, length, data, result); });
}

napi_status __wrap_napi_create_buffer_copy(napi_env env, size_t length, const void* data,
                                           void** result_data, napi_value* result) {
  return call(k_napi_create_buffer_copy, env, [&] {
    return __real_napi_create_buffer_copy(env, length, data, result_data, result);
  });
}

napi_status __wrap_napi_create_error(napi_env env, napi_value code, napi_value msg,
                                     napi_value* result) {
  return call(k_napi_create_error, env,
              [&] { return __real_napi_create_error(env, code, msg, result); });
}

napi_status __wrap_napi_create_function(napi_env env, const char* name, size_t length,
                                        napi_callback cb, void* data, napi_value* result) {
  return call(k_napi_create_function, env,
              [&] { return __real_napi_create_function(env, name, length, cb, data, result); });
}

napi_status __wrap_napi_create_string_latin1(napi_env env, const char* str, size_t length,
                                             napi_value* result) {
  return call(k_napi_create_string_latin1, env,
              [&] { return __real_napi_create_string_latin1(env, str, length, result); });
}

napi_status __wrap_napi_create_string_utf16(napi_env env, const char16_t* str, size_t length,
                                            napi_value* result) {
  return call(k_napi_create_string_utf16, env,
              [&] { return __real_napi_create_string_utf16(env, str, length, result); });
}

napi_status __wrap_napi_create_string_utf8(napi_env env, const char* str, size_t length,
                                           napi_value* result) {
  return call(k_napi_create_string_utf8, env,
              [&] { return __real_napi_create_string_utf8(env, str, length, result); });
}

napi_status __wrap_napi_get_and_clear_last_exception(napi_env env, napi_value* result) {
  return call(k_napi_get_and_clear_last_exception, env,
              [&] { return __real_napi_get_and_clear_last_exception(env, result); });
}

napi_status __wrap_napi_get_global(napi_env env, napi_value* result) {
  return call(k_napi_get_global, env, [&] { return __real_napi_get_global(env, result); });
}

napi_status __wrap_napi_get_named_property(napi_env env, napi_value object, const char* name,
                                           napi_value* result) {
  return call(k_napi_get_named_property, env,
              [&] { return __real_napi_get_named_property(env, object, name, result); });
}

napi_status __wrap_napi_get_reference_value(napi_env env, napi_ref ref, napi_value* result) {
  return call(k_napi_get_reference_value, env,
              [&] { return __real_napi_get_reference_value(env, ref, result); });
}

napi_status __wrap_napi_get_typedarray_info(napi_env env, napi_value typedarray,
                                            napi_typedarray_type* type, size_t* length,
                                            void** data, napi_value* arraybuffer,
                                            size_t* byte_offset) {
  return call(k_napi_get_typedarray_info, env, [&] {
    return __real_napi_get_typedarray_info(env, typedarray, type, length, data, arraybuffer,
                                           byte_offset);
  });
}

napi_status __wrap_napi_get_undefined(napi_env env, napi_value* result) {
  return call(k_napi_get_undefined, env, [&] { return __real_napi_get_undefined(env, result); });
}

napi_status __wrap_napi_get_value_string_latin1(napi_env env, napi_value value, char* buf,
                                                size_t bufsize, size_t* result) {
  return call(k_napi_get_value_string_latin1, env, [&] {
    return __real_napi_get_value_string_latin1(env, value, buf, bufsize, result);
  });
}

napi_status __wrap_napi_get_value_string_utf16(napi_env env, napi_value value, char16_t* buf,
                                               size_t bufsize, size_t* result) {
  return call(k_napi_get_value_string_utf16, env, [&] {
    return __real_napi_get_value_string_utf16(env, value, buf, bufsize, result);
  });
}

napi_status __wrap_napi_get_value_string_utf8(napi_env env, napi_value value, char* buf,
                                              size_t bufsize, size_t* result) {
  return call(k_napi_get_value_string_utf8, env, [&] {
    return __real_napi_get_value_string_utf8(env, value, buf, bufsize, result);
  });
}

napi_status __wrap_napi_is_arraybuffer(napi_env env, napi_value value, bool* result) {
  return call(k_napi_is_arraybuffer, env, [&] { return __real_napi_is_arraybuffer(env, value, result); });
}

napi_status __wrap_napi_is_error(napi_env env, napi_value value, bool* result) {
  return call(k_napi_is_error, env, [&] { return __real_napi_is_error(env, value, result); });
}

napi_status __wrap_napi_is_exception_pending(napi_env env, bool* result) {
  return call(k_napi_is_exception_pending, env,
              [&] { return __real_napi_is_exception_pending(env, result); });
}

napi_status __wrap_napi_reference_unref(napi_env env, napi_ref ref, uint32_t* result) {
  return call(k_napi_reference_unref, env,
              [&] { return __real_napi_reference_unref(env, ref, result); });
}

napi_status __wrap_napi_set_named_property(napi_env env, napi_value object, const char* name,
                                           napi_value value) {
  return call(k_napi_set_named_property, env,
              [&] { return __real_napi_set_named_property(env, object, name, value); });
}

napi_status __wrap_napi_throw(napi_env env, napi_value error) {
  return call(k_napi_throw, env, [&] { return __real_napi_throw(env, error); });
}

napi_status __wrap_napi_get_node_version(napi_env env, const napi_node_version** result) {
  return call(k_napi_get_node_version, env, [&] { return __real_napi_get_node_version(env, result); });
}

napi_status __wrap_napi_typeof(napi_env env, napi_value value, napi_valuetype* result) {
  return call(k_napi_typeof, env, [&] { return __real_napi_typeof(env, value, result); });
}

}  // extern "C"

// Each wrapper has exactly the type of the function it stands for.
#define CHECK_TYPE(name)                                                  \
  static_assert(std::is_same_v<decltype(&__wrap_##name), decltype(&name)>, \
                #name ": the wrapper's type differs");
INJECTED_FUNCTIONS(CHECK_TYPE)
#undef CHECK_TYPE

// The addon asks the runtime for the external-string functions by name, past
// the linker's wrapping: it is given the wrappers above wherever the runtime
// has the functions themselves.
namespace boundary {
void* runtime_function(const char* name) noexcept {
  if (std::strcmp(name, "node_api_create_external_string_latin1") == 0) {
    return &__real_node_api_create_external_string_latin1 == nullptr
               ? nullptr
               : reinterpret_cast<void*>(&__wrap_node_api_create_external_string_latin1);
  }
  if (std::strcmp(name, "node_api_create_external_string_utf16") == 0) {
    return &__real_node_api_create_external_string_utf16 == nullptr
               ? nullptr
               : reinterpret_cast<void*>(&__wrap_node_api_create_external_string_utf16);
  }
  return nullptr;
}
}  // namespace boundary
