// Run timing (/X): clock readings and counters of the last run.
//
// Readings keep the hour as well, so field-by-field sums stay right across
// the hour; within the hour they equal the minute/second/hundredth sums.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace ops5 {

struct clock_reading {
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t hundredths = 0;
};

struct timing_state {
  clock_reading run_start, run_total, net_start, net_total;
  int32_t net_calls = 0;
  int32_t timed_firings = 0;
};

void timing_reset_totals(interp& in);
void timing_reset_counts(interp& in);
void start_run_clock(interp& in);
void stop_run_clock(interp& in);
void start_net_clock(interp& in);
void stop_net_clock(interp& in);
void count_firing(interp& in);
float reading_seconds(const clock_reading& r);

}  // namespace ops5
