// Statistics: program size, memory use by kind of data, run timing.
//
// Figures come from the counters their owners keep; byte figures use this
// build's real record sizes.
#include "program/info.h"

#include "compiler/tree.h"
#include "core/area.h"
#include "core/symbols.h"
#include "match/beta.h"
#include "match/timing.h"
#include "platform/platform.h"
#include "program/context.h"

namespace ops5 {

namespace {

void write_banner(FILE* st) {
  fputs("\nOPS5\t\tinterpretador de sistemas de producao\n", st);
  fputs("1.0\tops5: interpretador interativo da linguagem OPS5\n", st);
  fputs("2026-12-22\tescrito em C++20\n", st);
  fputs("\t\tprojeto ops5\n", st);
  fputs("\t\tredes RETE, estrategias LEX e MEA\n", st);
}

}  // namespace

void write_info(program_ctx& in, FILE* st) {
  write_banner(st);
  fprintf(st, "\nPROGRAMA:\tRegras             : %4d\n", in.prods.count);
  fprintf(st, "\t\tClasses            : %4d\n", in.decls.class_count);
  fprintf(st, "\t\tAtributos          : %4d\n", in.decls.attr_count);
  fprintf(st, "\t\tVariaveis          : %4d\n", in.vars.var_def_count);
  fprintf(st, "\t\tAtomos simbolicos  : %4d\n", in.symbols.atom_count);

  const tree_state& t = in.trees;
  long main_used = area_used(in.main_area);
  long string_used = area_used(in.string_area);
  long symtab = symbols_bytes(in);
  // The compiled network's nodes and the match network's own records
  // (beside the main area).
  const long matching = static_cast<long>(network_bytes(in));
  long network = static_cast<long>(in.net.node_count) *
                     static_cast<long>(sizeof(net_node)) +
                 matching;
  // The tree cells of the name tables and the stored condition and
  // action code.
  long rules = static_cast<long>(t.full_cells) * tree_cell_size(7) +
               static_cast<long>(t.two_ptr_cells) * tree_cell_size(2) +
               static_cast<long>(t.one_ptr_cells) * tree_cell_size(1) +
               static_cast<long>(t.no_ptr_cells) * tree_cell_size(0) +
               static_cast<long>(in.prods.condition_code_bytes) +
               static_cast<long>(in.prods.action_code_bytes);
  long others = main_used + matching - (network + rules);
  long code_bytes = platform::code_size();
  long total = code_bytes + symtab + string_used + main_used + matching;
  fprintf(st, "\nUSO DE\t\tcodigo             : %8ld bytes\n", code_bytes);
  fprintf(st, "MEMORIA:\ttabela de simbolos : %8ld bytes\n", symtab);
  fprintf(st, "\t\trede               : %8ld bytes\n", network);
  fprintf(st, "\t\tregras             : %8ld bytes\n", rules);
  fprintf(st, "\t\tsequencias         : %8ld bytes\n", string_used);
  fprintf(st, "\t\toutros             : %8ld bytes\n", others);
  fprintf(st, "\n\t\ttotal              : %8ld bytes\n", total);

  const timing_state& tm = in.timing;
  if (in.timing.on && tm.timed_firings > 0) {
    float T = reading_seconds(tm.run_total);
    float R = reading_seconds(tm.net_total);
    // A run shorter than the clock's resolution has no meaningful rate.
    double rate = T > 0 ? tm.timed_firings / static_cast<double>(T) : 0.0;
    double share = T > 0 ? R * 100.0 / T : 0.0;
    fputs("\nTEMPO DE", st);
    fprintf(st, "\tDisparos = %lld, ",
            static_cast<long long>(tm.timed_firings));
    fprintf(st, "tempo total  = %5.2f, ", T);
    fprintf(st, "disparos/segundo = %5.2f\n", rate);
    fputs("EXECUCAO:", st);
    fprintf(st, "\tTempo RETE = %5.2f segundos, %lld chamadas, ", R,
            static_cast<long long>(tm.net_calls));
    fprintf(st, "percentagem = %5.2f\n\n", share);
  }
}

}  // namespace ops5
