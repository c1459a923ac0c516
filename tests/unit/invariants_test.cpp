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

#include "test_util.h"

using namespace ops5;

namespace {

// `less` comes first: its join is checked before the others that share
// its elements.  `block`'s not node shares counts (an unkeyed test of
// one slot); twin1 and twin2 tie in the conflict set.
const char* const program = R"(
(literalize a x y)
(literalize b x)
(literalize c v)
(p less (a ^x <x>) (b ^x > <x>) --> (write l))
(p join (a ^x <x>) (b ^x <x>) --> (write j))
(p block (a ^y <y>) - (c ^v <> <y>) --> (write n))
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
    gone_join = beta_nodes(prod("gone"))[0];
    feed("(excise gone)\n");
  }
  interp& in() { return t.in; }
  void feed(std::string text) {
    ops5_test::feed_commands(t.in, std::move(text));
  }
  production* prod(const char* name) {
    return ops5_test::production_named(t.in, name);
  }
  // The join, not and prod nodes of a production, in chain order.
  static std::vector<net_node*> beta_nodes(const production* p) {
    std::vector<net_node*> v;
    for (net_node* n = p->entry; n; n = n->next) {
      if (n->kind == node::join || n->kind == node::not_ ||
          n->kind == node::prod)
        v.push_back(n);
      if (n->kind == node::prod) break;
    }
    return v;
  }
  instantiation* member(const char* name) {
    for (instantiation* i = in().cs.first; i; i = i->next)
      if (i->prod == prod(name)) return i;
    return nullptr;
  }
  static token* token_with(token* list, time_tag first) {
    for (; list; list = list->link)
      if (list->elems[1]->tag == first) return list;
    return nullptr;
  }
  static mem_cell* cell_with(mem_cell* list, time_tag tag) {
    for (; list; list = list->link)
      if (list->elem->tag == tag) return list;
    return nullptr;
  }

  ops5_test::test_console t;
  net_node* gone_join = nullptr;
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
      {"conjunto de conflitos: membro fora do seu hash",
       [](Invariants& f) {
         instantiation* m = f.member("join");
         return set_for_now(m->member_hash, m->member_hash ^ 1);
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
      {"memoria: token com elemento que nao esta vivo",
       [](Invariants& f) {
         token* t = token_with(beta_nodes(f.prod("join"))[0]->left_mem, 1);
         return set_for_now(t->elems[1], &f.stranger);
       }},
      {"memoria direita com elemento que nao esta vivo",
       [](Invariants& f) {
         mem_cell* c = beta_nodes(f.prod("join"))[0]->right_mem;
         return set_for_now(c->elem, &f.stranger);
       }},
      {"juncao aposentada com memorias",
       [](Invariants& f) {
         token* some = beta_nodes(f.prod("join"))[0]->left_mem;
         return set_for_now(f.gone_join->left_mem, some);
       }},
      {"cadeia de identidade: registro fora da cadeia",
       [](Invariants& f) {
         hash_table& ids = beta_nodes(f.prod("join"))[0]->ix->ids;
         for (uint32_t i = 0; i <= ids.mask; ++i)
           if (ids.slots[i])
             return set_for_now(ids.slots[i], static_cast<void*>(nullptr));
         return std::function<void()>([] {});
       }},
      {"juncao incompleta: falta (1) + 3",
       [](Invariants& f) {
         token* t = token_with(beta_nodes(f.prod("join"))[0]->left_mem, 1);
         return set_for_now(t->children, static_cast<token*>(nullptr));
       }},
      {"juncao com par que falha: (1) + 4",
       [](Invariants& f) {
         // b 4 now holds 0 at ^x, in the element and in its cell: the pair
         // with a 1 no longer passes ^x > 1.
         net_node* j = beta_nodes(f.prod("less"))[0];
         mem_cell* c = cell_with(j->right_mem, 4);
         value_cell* zero = f.in().values.zero_cell;
         auto field = set_for_now(c->elem->fields[1], zero);
         auto cached = set_for_now(c->values[0], zero);
         return std::function<void()>([field, cached] {
           field();
           cached();
         });
       }},
      {"no negado: contagem de bloqueio 2 em vez de 1 para (1)",
       [](Invariants& f) {
         token* t = token_with(beta_nodes(f.prod("block"))[0]->left_mem, 1);
         return set_for_now(t->match_count, uint32_t{2});
       }},
      {"no negado: parte com outra contagem (1)",
       [](Invariants& f) {
         token* t = token_with(beta_nodes(f.prod("block"))[0]->left_mem, 1);
         return set_for_now(t->share->count, t->share->count + 1);
       }},
      {"rede: folhas da tabela diferem das bifurcacoes",
       [](Invariants& f) {
         std::vector<net_node*>& leaves = f.in().net.root->succ->leaves;
         return swap_back(leaves.front(), leaves.back());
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
  EXPECT_NE(invariant_fault(in()).find("sem token igual no no da regra"),
            std::string::npos)
      << invariant_fault(in());
  cs_remove_record(in(), popped);  // frees the member: popped itself
  EXPECT_EQ(invariant_fault(in()), "");
}

}  // namespace
