// Run timing (/X): clock readings and counters of the last run.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "platform/platform.h"

namespace ops5 {

struct match_ctx;

struct timing_state {
  bool on = false;  // /X turns it on
  // (profile on): each firing's actions are timed, for profile.  Off by
  // default: two clock readings a firing cost the fastest programs about
  // a tenth of their time.
  bool actions = false;
  clock_reading run_start, run_total, net_start, net_total;
  // 64 bits: one long run passes 2^31 firings in minutes.
  int64_t net_calls = 0;
  int64_t timed_firings = 0;
};

void timing_reset_totals(match_ctx& in);
void timing_reset_counts(match_ctx& in);
void start_run_clock(match_ctx& in);
void stop_run_clock(match_ctx& in);
void start_net_clock(match_ctx& in);
void stop_net_clock(match_ctx& in);
void count_firing(match_ctx& in);
float reading_seconds(const clock_reading& r);

}  // namespace ops5
