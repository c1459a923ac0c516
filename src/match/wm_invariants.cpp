// Invariants of working memory: the list of elements and its tag index.
#include <string>

#include "core/poison.h"
#include "core/values.h"
#include "match/context.h"
#include "match/invariant_checker.h"
#include "match/wm.h"

namespace ops5::invariant_check {

// The poison test comes before `refs` and `tag` are read, so the contents of a released cell are
// never taken for a count or a type.
bool checker::value_alive(const value_cell* v) const {
  if (!v || is_poisoned(v) || v->refs < 1) return false;
  return v->tag == code::atom || v->tag == code::integer || v->tag == code::flt;
}

// Besides checking, fills the checker's `listed` and `live` sets; `listed` must start empty, as
// its size is compared with the index.
bool checker::check_wm() {
  const wm_state& s = in.wm;
  const wme* prev = nullptr;
  time_tag last = 0;
  for (const wme* w = s.head; w; w = w->next) {
    // A second visit fails the insert, so a cycle ends the walk instead of looping forever.
    if (listed.size() >= walk_limit || !listed.insert(w).second)
      return fail("memoria de trabalho: lista em ciclo");
    if (is_poisoned(w))
      return fail("memoria de trabalho: elemento liberado na lista");
    if (w->prev != prev)
      return fail("memoria de trabalho: ligacoes da lista inconsistentes");
    auto id = [w] { return " (elemento " + std::to_string(w->tag) + ")"; };
    // Tags rise strictly from 1 but may have gaps: 1, 4, 9 pass when the next tag is 10; 4, 4
    // fails.
    if (w->tag <= last || w->tag >= s.next_time_tag)
      return fail("memoria de trabalho: etiquetas fora de ordem" + id());
    last = w->tag;
    if (w->live > 1 || !w->fields || w->count < 1 || w->count > max_field + 1)
      return fail("memoria de trabalho: elemento malformado" + id());
    for (int i = 0; i < w->count; ++i)
      if (!value_alive(w->fields[i]))
        return fail("memoria de trabalho: elemento com valor liberado" + id());
    if (w->live) live.insert(w);
    prev = w;
  }
  // For an empty list `prev` is still null, and so must the tail be.
  if (s.tail != prev)
    return fail("memoria de trabalho: fim da lista inconsistente");
  // The tag index.
  const wm_tag_index& x = s.by_tag;
  const size_t n = x.slots.size();
  // At most half the slots may be taken, so probing always meets a null one: 5 elements need 16
  // slots, as 8 is less than 10. No elements means no slots.
  if (x.count != listed.size() || (n & (n - 1)) != 0 || x.count * 2 > n ||
      (x.count == 0) != (n == 0))
    return fail("indice de etiquetas: tamanho difere da memoria de trabalho");
  size_t filled = 0;
  for (const wme* w : x.slots)
    if (w) {
      ++filled;
      if (!listed.count(w))
        return fail("indice de etiquetas: elemento fora da lista");
    }
  if (filled != listed.size())
    return fail("indice de etiquetas: entradas diferem da lista");
  // Catches what the counts miss, such as one element held twice in place of another, or one its
  // probe cannot reach.
  for (const wme* w = s.head; w; w = w->next)
    if (find_wme(in, w->tag) != w)
      return fail("indice de etiquetas: elemento " + std::to_string(w->tag) +
                  " nao achado pela etiqueta");
  return true;
}

}  // namespace ops5::invariant_check
