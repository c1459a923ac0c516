// Recognize-act cycle, watch and breakpoints.
//
// Invariants: a popped instantiation is owned by the cycle until the
// history records it or it is freed; every firing, also one stopped by a
// run-time error, is cleaned up (temporaries, term results) and recorded
// or released before the cycle decides whether to go on.
#include "run/cycle.h"

#include <cassert>

#include "actions/act.h"
#include "actions/results.h"
#include "compiler/productions.h"
#include "core/lists.h"
#include "core/output.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/cs.h"
#include "match/history.h"
#include "match/json_trace.h"
#include "match/network.h"
#include "match/timing.h"
#include "match/tokens.h"
#include "platform/platform.h"
#include "run/context.h"

namespace ops5 {

namespace {

void end_firing(run_ctx& in, instantiation* inst) {
  sweep_temporaries(in);
  release_temporaries(in);
  history_end_firing(in, inst);
}

// A person cannot tell a stop after 5 ms from one at once, while a poll
// after every firing costs system calls that can outweigh the firing.
constexpr int64_t key_poll_ms = 5;

// Keeps the run flag, the interrupt key and the keyboard's mode set exactly
// while the cycle runs, also when a fatal error leaves it.
struct running_scope {
  run_ctx& in;
  explicit running_scope(run_ctx& i) : in(i) {
    in.eval.running = true;
    in.host.arm_interrupt();
    in.cycle.keys = in.host.keyboard_open();
    in.cycle.next_key_poll = 0;  // the first firing looks at once
  }
  ~running_scope() {
    in.host.keyboard_close();
    in.cycle.keys = false;
    in.host.disarm_interrupt();
    in.eval.running = false;
  }
  running_scope(const running_scope&) = delete;
  running_scope& operator=(const running_scope&) = delete;
};

}  // namespace

bool run_cycle(run_ctx& in, int32_t n) {
  cycle_state& cy = in.cycle;
  output_state& o = in.out;
  in.act.halt_requested = false;
  in.eval.action_error = false;
  for (;;) {
    if (n == 0) return true;
    if (n > 0) --n;
    if (in.host.firing_budget == 0) return true;
    if (in.host.firing_budget > 0) --in.host.firing_budget;
    instantiation* inst = cs_pop(in);
    if (!inst) return true;
    production* p = inst->prod;
    ++in.history.firing_count;
    if (in.watch.level >= 1) {
      fprintf(o.trace_stream, "%5lld: ",
              static_cast<long long>(in.history.firing_count));
      print_symbol(in, o.trace_stream, p->name);
      fputs(", ", o.trace_stream);
      print_token(in, o.trace_stream, inst->tok);
    }
    if (in.json.file) json_trace_fire(in, p, inst->tok);
    history_begin_firing(in);
    if (in.timing.on) count_firing(in);
    restore_bindings(in, p->vars);
    restore_bindings(in, p->evars);
    const bool timed = in.timing.actions;
    const int64_t began = timed ? platform::monotonic_ns() : 0;
    bool ok = run_actions(in, *p->actions, inst->tok);
    // (An action may have excised the production: its chain is gone.)
    if (prod_match* m = p->match) {
      ++m->firings;
      if (timed) m->action_ns += platform::monotonic_ns() - began;
    }
    end_firing(in, inst);
    if (in.json.file) json_trace_fired(in, in.act.halt_requested);
    if (!ok) {
      fprintf(in.con_err, "regra: %s\n", symbol_name(in, p->name));
      return false;
    }
    if (cy.break_count > 0 && holds_int(cy.break_list, p->name)) return true;
    if (key_interrupt(in) || in.act.halt_requested) return true;
  }
}

bool run_firings(run_ctx& in, int32_t n) {
  if (in.timing.on) {
    timing_reset_totals(in);
    timing_reset_counts(in);
    start_run_clock(in);
  }
  bool ok;
  {
    running_scope scope(in);
    ok = run_cycle(in, n);
  }
  if (in.timing.on) stop_run_clock(in);
  return ok;
}

bool step_firing(run_ctx& in) {
  running_scope scope(in);
  return run_cycle(in, 1);
}

void write_watch_level(run_ctx& in, FILE* stream) {
  fprintf(stream, "%d\n", in.watch.level);
}

void set_watch_level(run_ctx& in, int level) {
  assert(level >= 0 && level <= 3);
  in.watch.level = static_cast<int16_t>(level);
}

void toggle_breaks(run_ctx& in, list_cell* names) {
  cycle_state& cy = in.cycle;
  if (!names) {
    for (list_cell* c = cy.break_list; c; c = c->next) {
      print_symbol(in, in.out.write_stream, static_cast<symbol_id>(c->i));
      fputs("\n", in.out.write_stream);
    }
    return;
  }
  while (names) {
    int32_t name = 0;
    names = next_int(names, name);
    if (holds_int(cy.break_list, name)) {
      cy.break_list = remove_int(in, cy.break_list, name);
      --cy.break_count;
    } else {
      cy.break_list = append_int(in, cy.break_list, name);
      ++cy.break_count;
    }
  }
}

bool key_interrupt(run_ctx& in) {
  bool stop = take_stop(in.host);
  cycle_state& cy = in.cycle;
  if (stop || !cy.keys) return stop;
  int64_t now = platform::monotonic_ms();
  if (now < cy.next_key_poll) return false;
  cy.next_key_poll = now + key_poll_ms;
  while (in.host.key_waiting()) {
    int c = in.host.read_key();
    if (static_cast<int8_t>(c) < 32) stop = true;
    if (stop) break;
  }
  return stop;
}

}  // namespace ops5
