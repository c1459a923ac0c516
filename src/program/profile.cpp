// profile: where a run went, by production and by node.
//
// The counters live in the network's records (match/network.h) and are
// kept always: a few increments on records the matcher touches anyway.
// Only the time of the actions waits for (profile on) (match/timing.h);
// a production never timed shows "-" for it.
// A node's activations are the inputs handed to it (match/network.h); a
// production's share is the sum over the nodes of its chain against the
// sum over all nodes, so the shares of productions that share nodes add
// up to more than 100%.  Nodes are named as the network drawing names
// them (program/network_dot.h).
#include "program/profile.h"

#include <algorithm>
#include <cinttypes>
#include <string>
#include <vector>

#include "compiler/productions.h"
#include "core/symbols.h"
#include "match/network.h"
#include "program/context.h"
#include "program/network_dot.h"

namespace ops5 {

namespace {

constexpr size_t busiest_shown = 10;
// Productions named beside a node before "e mais N".
constexpr size_t holders_named = 3;

// Rows of cells in columns three blanks apart, each column aligned as
// `align` says: 'l' to the left, 'r' to the right.
void write_table(FILE* f, const char* align,
                 const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> width;
  for (const auto& r : rows)
    for (size_t k = 0; k < r.size(); ++k) {
      if (width.size() <= k) width.push_back(0);
      width[k] = std::max(width[k], r[k].size());
    }
  for (const auto& r : rows) {
    std::string line;
    for (size_t k = 0; k < r.size(); ++k) {
      const size_t pad = width[k] - r[k].size();
      if (k) line += "   ";
      const bool left = align[k] == 'l';
      if (!left) line.append(pad, ' ');
      line += r[k];
      if (left && k + 1 < r.size()) line.append(pad, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    fprintf(f, "%s\n", line.c_str());
  }
}

std::string number(uint64_t n) { return std::to_string(n); }

std::string share(uint64_t part, uint64_t whole) {
  char text[32];
  snprintf(text, sizeof text, "%.1f%%",
           whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole)
                 : 0.0);
  return text;
}

std::string milliseconds(int64_t ns, bool timed) {
  if (!timed && !ns) return "-";
  char text[32];
  snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e6);
  return text;
}

}  // namespace

void write_profile(program_ctx& in, FILE* f) {
  const network_state& s = in.network;
  auto name = [&](const prod_match* m) {
    return std::string(symbol_name(in, m->prod->name),
                       static_cast<size_t>(symbol_length(in, m->prod->name)));
  };
  uint64_t total = 0, firings = 0;
  int64_t ns = 0;
  for (const bnode* n : s.nodes) total += n->activations;
  std::vector<std::vector<std::string>> rows{
      {"regra", "disparos", "tempo ms", "ativacoes"}};
  for (const prod_match* m : s.prods) {
    uint64_t own = 0;
    for (const bnode* n : m->chain) own += n->activations;
    firings += m->firings;
    ns += m->action_ns;
    rows.push_back({name(m), number(m->firings),
                    milliseconds(m->action_ns, in.timing.actions),
                    share(own, total)});
  }
  const std::string time = in.timing.actions || ns
                               ? milliseconds(ns, true) + " ms"
                               : "nao medido (profile on)";
  fprintf(f, "REGRAS: %zu, disparos %" PRIu64 ", tempo das acoes %s, "
             "ativacoes %" PRIu64 "\n",
          s.prods.size(), firings, time.c_str(), total);
  write_table(f, "lrrr", rows);
  std::vector<const bnode*> busy(s.nodes.begin(), s.nodes.end());
  // Ties in network order, so the listing is the same run after run.
  std::stable_sort(busy.begin(), busy.end(), [](const bnode* a, const bnode* b) {
    return a->activations > b->activations;
  });
  if (busy.size() > busiest_shown) busy.resize(busiest_shown);
  fprintf(f, "\nNOS MAIS ATIVOS:\n");
  rows = {{"no", "ativacoes", "testes", "parciais", "regras"}};
  for (const bnode* n : busy) {
    std::string holders;
    size_t held = 0;
    for (const prod_match* m : s.prods)
      if (std::find(m->chain.begin(), m->chain.end(), n) != m->chain.end()) {
        if (held++ < holders_named) holders += (held > 1 ? " " : "") + name(m);
      }
    if (held > holders_named)
      holders += " e mais " + std::to_string(held - holders_named);
    rows.push_back({node_label(s, n) + " " + node_kind_name(n),
                    number(n->activations), number(n->tests_made),
                    number(n->count), holders});
  }
  write_table(f, "lrrrl", rows);
}

void reset_profile(program_ctx& in) {
  network_state& s = in.network;
  for (alpha_mem* a : s.alphas) a->activations = 0;
  for (bnode* n : s.nodes) n->activations = n->tests_made = 0;
  for (prod_match* m : s.prods) {
    m->firings = 0;
    m->action_ns = 0;
  }
}

}  // namespace ops5
