// The handle behind the C interface: one interpreter with what the library
// keeps beside it (registered functions, loaded extensions, the console
// ends it made, the state of the handle).
//
// Invariants: `registrations` and `registries` only grow and never move an
// element, so the entry points installed in the interpreter may point at
// them; `inside` counts the external functions and console callbacks of
// this interpreter that are running (a call on the handle is refused
// meanwhile); once `life` is dead nothing touches the interpreter again
// but its destruction.
#pragma once

#include <locale.h>

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "ops5.h"

namespace ops5 {
struct interp;
}

struct ops5_registry {
  ops5_interp* owner;
  bool open;  // only while the extension's entry point runs
  // A fatal condition met while registering, thrown again once the entry
  // point has returned.
  std::exception_ptr pending;
};

struct ops5_call {
  ops5_interp* owner;
  const char* name;
  bool reported = false;  // ops5_error was called
  // A fatal condition met by a result call, thrown again once the function
  // has returned (never through its frames).
  std::exception_ptr pending;
};

struct ops5_interp {
  enum class life { fresh, started, dead };

  // The console end the handle made itself (a callback, an empty input,
  // output thrown away); the caller's own FILE* is never closed.
  struct console_end {
    ops5_interp* owner = nullptr;  // whose calls its callbacks must not make
    ops5_read_fn read = nullptr;
    ops5_write_fn write = nullptr;
    void* data = nullptr;
    FILE* own = nullptr;
  };

  struct registration {
    std::string name;
    ops5_function fn;
    void* data;
  };

  struct cleanup {
    void (*fn)(void*);
    void* data;
  };

  std::unique_ptr<ops5::interp> in;
  // Atomic: ops5_interrupt reads it from any thread.
  std::atomic<life> state{life::fresh};
  int inside = 0;
  std::deque<registration> registrations;
  // Each registration by its name: a host may register very many.
  std::unordered_map<std::string, registration*> by_name;
  std::deque<ops5_registry> registries;
  std::vector<cleanup> cleanups;
  std::vector<void*> libraries;  // dlopen handles, in loading order
  // One per console stream: OPS5_OUTPUT, OPS5_ERRORS and the input.
  std::unique_ptr<console_end> input, output, errors;
  locale_t c_locale = nullptr;
  locale_t host_locale = nullptr;  // the caller's, during a call
  // The last call that read forms or ran.
  int32_t fired = 0;
  bool halted = false;
  bool run_error = false;
  // The first error that call reported (ops5_last_error); calls that make
  // or remove elements count as such calls.
  struct reported {
    bool seen = false;
    int number = 0;
    std::string line;
  } first_error;

  ops5_interp();
  ~ops5_interp();
  ops5_interp(const ops5_interp&) = delete;
  ops5_interp& operator=(const ops5_interp&) = delete;
};

namespace ops5 {

// Adds (or replaces) a function of the handle and, once the function table
// has been filled, puts it there at once.
int add_function(ops5_interp* h, const char* name, ops5_function fn,
                 void* data);
// Writes a message on the handle's error stream (not counted as an error).
void api_message(ops5_interp* h, const std::string& text);
// Loads an extension and runs its entry point (extensions.cpp); a failure
// is written on the error stream and gives OPS5_ERROR_FILE.
int load_extension(ops5_interp* h, const char* path);

// Runs body(data) as every entry point runs its work: refused on a dead
// handle and from inside the interpreter's own functions, in the C locale,
// with what would end the program turned into a status.
int guarded_call(ops5_interp* h, int (*body)(void*), void* data);
template <class F>
int guarded(ops5_interp* h, F&& body) {
  return guarded_call(
      h,
      [](void* f) { return (*static_cast<std::remove_reference_t<F>*>(f))(); },
      &body);
}
// Builds the interpreter's tables at the first call that needs them.
void start_handle(ops5_interp* h);

}  // namespace ops5
