// Recognize-act cycle, watch, breakpoints and the firing history ring.
//
// Invariants: a popped instantiation is owned by the cycle until it is
// recorded in its history slot or freed; every firing, also one stopped
// by a run-time error, is cleaned up (temporaries, term results) and
// recorded or released before the cycle decides whether to go on; the
// elements removed by a firing stay allocated, not live, until their
// history slot is reused (or at once after the firing without history).
#include "match/cycle.h"

#include "interp.h"
#include "platform/platform.h"

namespace ops5 {

namespace {

// Releases the removed elements of a list and gives its cells back.
void release_removed(interp& in, mem_cell* list) {
  for (mem_cell* c = list; c; c = c->link) release_wme(in, c->elem);
  free_mem_cells(in, list);
}

void empty_slot(interp& in, history_slot& s) {
  release_removed(in, s.removed);
  free_mem_cells(in, s.made);
  if (s.inst) free_instantiation(in, s.inst);
  s = history_slot{};
}

void end_firing(interp& in, instantiation* inst) {
  cycle_state& cy = in.cycle;
  sweep_temporaries(in);
  release_temporaries(in);
  if (in.opt.history_on) {
    history_slot& s = cy.ring[cy.ring_index];
    s.removed = cy.removed_list;
    s.inst = inst;
    cy.ring_index = (cy.ring_index + 1) % history_size;
  } else {
    release_removed(in, cy.removed_list);
    free_instantiation(in, inst);
  }
  cy.removed_list = nullptr;
}

// A count or level argument: a number token (a float truncated); false
// when the token is no number (it is then left in place).
bool number_arg(interp& in, int32_t& out) {
  if (!token_is_number(in)) return false;
  out = token_number(in);
  return true;
}

// A person cannot tell a stop after 5 ms from one at once, while a poll
// after every firing costs system calls that can outweigh the firing.
constexpr int64_t key_poll_ms = 5;

// Keeps the run flag, the interrupt key and the keyboard's mode set exactly
// while the cycle runs, also when a fatal error leaves it.
struct running_scope {
  interp& in;
  explicit running_scope(interp& i) : in(i) {
    in.out.running = true;
    in.host.arm_interrupt();
    in.cycle.keys = in.host.keyboard_open();
    in.cycle.next_key_poll = 0;  // the first firing looks at once
  }
  ~running_scope() {
    in.host.keyboard_close();
    in.cycle.keys = false;
    in.host.disarm_interrupt();
    in.out.running = false;
  }
  running_scope(const running_scope&) = delete;
  running_scope& operator=(const running_scope&) = delete;
};

}  // namespace

int run_cycle(interp& in, int32_t n) {
  cycle_state& cy = in.cycle;
  output_state& o = in.out;
  o.halt_requested = false;
  o.action_error = false;
  for (;;) {
    if (n == 0) return 1;
    if (n > 0) --n;
    if (in.host.firing_budget == 0) return 1;
    if (in.host.firing_budget > 0) --in.host.firing_budget;
    instantiation* inst = cs_pop(in);
    if (!inst) return 1;
    production* p = inst->prod;
    ++cy.firing_count;
    if (o.watch_level >= 1) {
      fprintf(o.trace_stream, "%5d: ", cy.firing_count);
      print_symbol(in, o.trace_stream, p->name);
      fputs(", ", o.trace_stream);
      print_token(in, o.trace_stream, inst->tok);
    }
    if (in.opt.history_on) empty_slot(in, cy.ring[cy.ring_index]);
    if (in.opt.timing_on) count_firing(in);
    restore_bindings(in, p->vars);
    restore_bindings(in, p->evars);
    bool ok = o_act(in, p->actions, inst->tok);
    end_firing(in, inst);
    if (!ok) {
      fprintf(in.con_err, "regra: %s\n", symbol_name(in, p->name));
      return 0;
    }
    if (cy.break_count > 0 && holds_int(cy.break_list, p->name)) return 1;
    if (key_interrupt(in) || o.halt_requested) return 1;
  }
}

int set_watch(interp& in, int level) {
  if (level < 0)
    fprintf(in.out.write_stream, "%d\n", in.out.watch_level);
  else
    in.out.watch_level = static_cast<int16_t>(level);
  return 1;
}

int toggle_breaks(interp& in, list_cell* names) {
  cycle_state& cy = in.cycle;
  if (!names) {
    for (list_cell* c = cy.break_list; c; c = c->next) {
      print_symbol(in, in.out.write_stream, static_cast<symbol_id>(c->i));
      fputs("\n", in.out.write_stream);
    }
    return 1;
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
  return 1;
}

int key_interrupt(interp& in) {
  bool stop = take_stop(in.host);
  cycle_state& cy = in.cycle;
  if (stop || !cy.keys) return stop ? 1 : 0;
  int64_t now = platform::monotonic_ms();
  if (now < cy.next_key_poll) return 0;
  cy.next_key_poll = now + key_poll_ms;
  while (in.host.key_waiting()) {
    int c = in.host.read_key();
    if (static_cast<int8_t>(c) < 32) stop = true;
    if (stop) break;
  }
  return stop ? 1 : 0;
}

int cmd_run(interp& in) {
  int32_t count = -1;
  next_token(in);
  if (number_arg(in, count)) {
    if (count < 0) {
      report_error_token(in, 28);
      return 0;
    }
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) return 0;
  if (in.opt.timing_on) {
    timing_reset_totals(in);
    timing_reset_counts(in);
    start_run_clock(in);
  }
  int r;
  {
    running_scope scope(in);
    r = run_cycle(in, count);
  }
  if (in.opt.timing_on) stop_run_clock(in);
  return r;
}

int cmd_step(interp& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return 0;
  running_scope scope(in);
  return run_cycle(in, 1);
}

int cmd_watch(interp& in) {
  int32_t level = -1;
  next_token(in);
  if (number_arg(in, level)) {
    if (level < 0 || level > 3) {
      report_error_token(in, 16);
      return 0;
    }
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) return 0;
  return set_watch(in, level);
}

int cmd_pbreak(interp& in) {
  list_cell* names = nullptr;
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    symbol_id name = intern_token(in);
    if (!find_production(in, name)) {
      report_error_token(in, 15);
      free_list(in, names);
      return 0;
    }
    names = append_int(in, names, name);
    next_token(in);
  }
  int ok = expect_token(in, code::rparen);
  if (ok) toggle_breaks(in, names);
  free_list(in, names);
  return ok;
}

}  // namespace ops5
