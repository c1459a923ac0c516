// The C interface's JSON trace: ops5_trace_json.
#include <string>

#include "api/handle.h"
#include "interp.h"
#include "match/json_trace.h"

using namespace ops5;

// A null path closes the trace and still returns OPS5_OK. A path that json_trace_open refuses is
// named in the message, with OPS5_ERROR_FILE returned.
extern "C" int ops5_trace_json(ops5_interp* h, const char* path) {
  return guarded(h, [&] {
    interp& in = *h->in;
    if (!path) {
      json_trace_close(in);
      return OPS5_OK;
    }
    if (json_trace_open(in, path)) return OPS5_OK;
    api_message(h,
                std::string(">>> erro: nao pode ser aberto: ") + path + "\n");
    return OPS5_ERROR_FILE;
  });
}
