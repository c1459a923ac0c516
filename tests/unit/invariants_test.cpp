// The invariant checker: silent on the states the engine makes, and for
// each kind of damage the engine could do (a member without its match, a
// token on a released element, a lost chain entry, a join that missed a
// pair, a wrong blocking count...) it names the invariant that broke.
#include "match/invariants.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "match/alpha.h"
#include "match/beta.h"
#include "test_util.h"

using namespace ops5;

namespace {

// twin1 and twin2 tie in the conflict set and share their node; `block`
// has a not node without equality.
const char* const program = R"(
(literalize a x y)
(literalize b x)
(literalize c v)
(p less (a ^x <x>) (b ^x > <x>) --> (write l))
(p join (a ^x <x>) (b ^x <x>) --> (write j))
(p block (a ^y <y>) - (c ^v > <y>) --> (write n))
(p twin1 (a ^x 1) --> (write t))
(p twin2 (a ^x 1) --> (write t))
(p gone (a) (b) --> (write g))
(make a ^x 1 ^y 2)
(make a ^x 2 ^y 3)
(make b ^x 1)
(make b ^x 2)
(make c ^v 3)
)";

class Invariants : public ::testing::Test {
 public:
  void SetUp() override {
    start_interp(t.in);
    feed(program);
    feed("(excise gone)\n");
  }
  interp& in() { return t.in; }
  void feed(std::string text) {
    ops5_test::feed_commands(t.in, std::move(text));
  }
  production* prod(const char* name) {
    return ops5_test::production_named(t.in, name);
  }
  // A production's node number k of its chain (0: its first).
  bnode* node_of(const char* name, size_t k) {
    return prod(name)->match->chain[k];
  }
  // The partial match of a node whose element, or whose parent's, has
  // this time tag.
  pmatch* match_with(bnode* n, time_tag tag) {
    std::vector<pmatch*> held;
    matches_of(n, held);
    for (pmatch* m : held) {
      const pmatch* e = m->w ? m : m->parent;
      if (e->w->tag == tag) return m;
    }
    return nullptr;
  }
  instantiation* member(const char* name) {
    for (instantiation* i = in().cs.first; i; i = i->next)
      if (i->prod == prod(name)) return i;
    return nullptr;
  }

  ops5_test::test_console t;
  wme stranger{};  // no element of working memory
};

// Damages the state, expects the checker to name `broken`, repairs it and
// expects silence again.
struct damage {
  const char* broken;
  // Returns the repair.
  std::function<std::function<void()>(Invariants&)> apply;
};

TEST_F(Invariants, HoldOnTheEnginesStates) {
  EXPECT_EQ(invariant_fault(in()), "");
  // Firings, a blocker that comes and goes, history undone, a redefinition.
  feed(
      "(run 2)\n(make c ^v 9)\n(remove 6)\n(back 1)\n"
      "(p join (a ^x <x>) (b) --> (write k))\n(remove 3)\n(run)\n");
  EXPECT_EQ(invariant_fault(in()), "");
}

template <class T>
std::function<void()> swap_back(T& a, T& b) {
  std::swap(a, b);
  return [&a, &b] { std::swap(a, b); };
}
template <class T>
std::function<void()> set_for_now(T& field, T value) {
  T old = field;
  field = value;
  return [&field, old] { field = old; };
}

TEST_F(Invariants, EachDamageIsNamed) {
  const std::vector<damage> table = {
      {"conjunto de conflitos: fora de ordem",
       [](Invariants& f) {
         return swap_back(f.member("twin1")->seq, f.member("twin2")->seq);
       }},
      {"conjunto de conflitos: arvore sem pai ou heap",
       [](Invariants& f) {
         instantiation* r = f.in().cs.root;
         instantiation* c = r->left ? r->left : r->right;
         return set_for_now(c->priority, r->priority + 1);
       }},
      {"conjunto de conflitos: membro fora da lista do seu casamento",
       [](Invariants& f) {
         pmatch* t = f.member("join")->net;
         return set_for_now(t->insts, static_cast<instantiation*>(nullptr));
       }},
      {"memoria de trabalho: elemento retirado fora do historico",
       [](Invariants& f) {
         return set_for_now(find_wme(f.in(), 5)->live, uint8_t{0});
       }},
      {"indice de etiquetas",
       [](Invariants& f) {
         for (wme*& w : f.in().wm.by_tag.slots)
           if (w && w->tag == 3)
             return set_for_now(w, static_cast<wme*>(nullptr));
         return std::function<void()>([] {});
       }},
      {"no: casamento com elemento errado",
       [](Invariants& f) {
         pmatch* m = f.match_with(f.node_of("join", 0), 1);
         return set_for_now(m->w, &f.stranger);
       }},
      {"memoria alfa: celula de elemento que nao esta vivo",
       [](Invariants& f) {
         acell* c = alpha_list(f.node_of("join", 1)->amem);
         return set_for_now(c->w, &f.stranger);
       }},
      {"memoria alfa: contagem de celulas errada",
       [](Invariants& f) {
         alpha_mem* a = f.node_of("join", 1)->amem;
         return set_for_now(a->count, a->count + 1);
       }},
      {"memoria alfa: celula fora do seu hash",
       [](Invariants& f) {
         // b 4 now holds 0 at ^x: its cell is under the hash of 2.
         value_cell* zero = f.in().values.zero_cell;
         return set_for_now(find_wme(f.in(), 4)->fields[1], zero);
       }},
      {"no: indice com outra contagem",
       [](Invariants& f) {
         hash_table& t = f.node_of("join", 0)->outs[0].table;
         return set_for_now(t.count, t.count + 1);
       }},
      {"no negado: contagem de bloqueios errada",
       [](Invariants& f) {
         pmatch* m = f.match_with(f.node_of("block", 1), 1);
         return set_for_now(m->count, uint32_t{2});
       }},
      {"no: contagem errada",
       [](Invariants& f) {
         pmatch* m = f.match_with(f.node_of("join", 0), 1);
         return set_for_now(m->child, static_cast<pmatch*>(nullptr));
       }},
      {"rede: blocos em uso diferem dos registros",
       [](Invariants& f) {
         uint32_t& n = f.in().network.live_blocks;
         return set_for_now(n, n + 1);
       }},
      {"rede: no com usuarios errados",
       [](Invariants& f) {
         bnode* n = f.node_of("twin1", 0);
         return set_for_now(n->users, n->users + 1);
       }},
  };
  ASSERT_EQ(invariant_fault(in()), "");
  for (const damage& d : table) {
    SCOPED_TRACE(d.broken);
    std::function<void()> repair = d.apply(*this);
    EXPECT_NE(invariant_fault(in()).find(d.broken), std::string::npos)
        << invariant_fault(in());
    repair();
    EXPECT_EQ(invariant_fault(in()), "");
  }
}

// The fault `back` once made: an instantiation put back although a negated
// element now blocks its match, so that its production's node no longer
// holds the token.
TEST_F(Invariants, AMemberWithoutItsMatchIsNamed) {
  instantiation* popped = nullptr;
  while (instantiation* i = cs_pop(in())) {
    if (i->prod == prod("block") && !popped) {
      popped = i;
      continue;
    }
    free_instantiation(in(), i);
  }
  ASSERT_NE(popped, nullptr);
  feed("(make c ^v 9)\n");  // blocks a 2
  EXPECT_EQ(invariant_fault(in()), "");
  ASSERT_TRUE(cs_reinsert(in(), popped));
  EXPECT_NE(invariant_fault(in()).find("que a rede nao tem"),
            std::string::npos)
      << invariant_fault(in());
  cs_remove_record(in(), popped);  // frees the member: popped itself
  EXPECT_EQ(invariant_fault(in()), "");
}

}  // namespace
