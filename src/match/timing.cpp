// Run timing (/X): clock readings and counters of the last run.
//
// Totals accumulate field-by-field differences with no carry; only
// reading_seconds gives them meaning.  The readings keep the hour, so an
// interval that crosses the hour still sums to the elapsed time.
#include "match/timing.h"

#include "match/context.h"
#include "platform/platform.h"

namespace ops5 {

namespace {

void add_elapsed(clock_reading& total, const clock_reading& start) {
  clock_reading now;
  platform::read_clock(now);
  total.hours += now.hours - start.hours;
  total.minutes += now.minutes - start.minutes;
  total.seconds += now.seconds - start.seconds;
  total.hundredths += now.hundredths - start.hundredths;
}

}  // namespace

void timing_reset_totals(match_ctx& in) {
  in.timing.run_total = {};
  in.timing.net_total = {};
}

void timing_reset_counts(match_ctx& in) {
  in.timing.net_calls = 0;
  in.timing.timed_firings = 0;
}

void start_run_clock(match_ctx& in) {
  platform::read_clock(in.timing.run_start);
}

void stop_run_clock(match_ctx& in) {
  add_elapsed(in.timing.run_total, in.timing.run_start);
}

void start_net_clock(match_ctx& in) {
  platform::read_clock(in.timing.net_start);
}

void stop_net_clock(match_ctx& in) {
  add_elapsed(in.timing.net_total, in.timing.net_start);
  ++in.timing.net_calls;
}

void count_firing(match_ctx& in) {
  ++in.timing.timed_firings;
}

float reading_seconds(const clock_reading& r) {
  return static_cast<float>(r.hours * 3600 + r.minutes * 60 + r.seconds) +
         static_cast<float>(r.hundredths) / 100.0f;
}

}  // namespace ops5
