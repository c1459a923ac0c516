// Match engine: working memory, tokens, the network on compiled
// productions, the conflict set and run timing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interp.h"
#include "match/invariants.h"
#include "match/pump.h"
#include "test_util.h"

using namespace ops5;

namespace {

class MatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_f = open_memstream(&out_buf, &out_len);
    err_f = open_memstream(&err_buf, &err_len);
    in_f = fmemopen(const_cast<char*>(""), 0, "r");
    ip = std::make_unique<interp>(in_f, out_f, err_f);
    start_interp(*ip);
    end_atom_sharing(*ip);  // cells here are made and freed freely
    ip->out.write_stream = out_f;
    ip->out.trace_stream = out_f;
  }
  void TearDown() override {
    ip.reset();
    fclose(in_f);
    fclose(out_f);
    fclose(err_f);
    free(out_buf);
    free(err_buf);
  }

  // Output written since the last call.
  std::string out() {
    // A memory stream brings out_buf and out_len up to date only on a flush or close, and the
    // buffer may move as it grows. Flushing must therefore come before both are read, and no
    // pointer into the buffer is kept between calls.
    fflush(out_f);
    std::string s(out_buf + seen, out_len - seen);
    seen = out_len;
    return s;
  }

  interp& in() { return *ip; }
  symbol_id sym(const char* s) {
    return intern_symbol(in(), s, static_cast<int>(strlen(s)));
  }
  value_cell* atom(const char* s) { return atom_cell(in(), sym(s)); }
  value_cell* num(int v) { return int_cell(in(), static_cast<int16_t>(v)); }

  production* prod(const char* name, int tests = 0) {
    production* p = area_new<production>(in());
    p->name = sym(name);
    p->test_count = static_cast<uint8_t>(tests);
    return p;
  }
  // Compiles a production from its text.
  void compile(const char* text) {
    in().decls.declarations_open = false;
    ops5_test::feed_commands(in(), std::string(text) + "\n");
  }

  // An element with the given fields (position 0 first), pumped in.
  wme* make(std::initializer_list<value_cell*> fields, bool pump = true) {
    std::vector<field_value> written;
    int p = 0;
    for (value_cell* v : fields) written.push_back({p++, v});
    wme* w = make_wme(in(), written, p - 1);
    if (pump) propagate_change(in(), code::add, w);
    return w;
  }
  void remove(wme* w) {
    propagate_change(in(), code::del, w);
    release_wme(in(), w);
  }
  std::string cs() {
    print_cs(in(), out_f);
    return out();
  }

  // The tests compare two readings of this count, so a token that is neither on a list nor given
  // back shows up as a difference.
  int free_tokens() {
    int n = 0;
    for (token* t = in().tokens.free.head; t; t = t->link) ++n;
    return n;
  }

  FILE* in_f = nullptr;
  FILE* out_f = nullptr;
  FILE* err_f = nullptr;
  char* out_buf = nullptr;
  char* err_buf = nullptr;
  size_t out_len = 0, err_len = 0, seen = 0;
  std::unique_ptr<interp> ip;
};

// ---- working memory ------------------------------------------------------

TEST_F(MatchTest, ElementsGetFreshTagsAndNilFill) {
  wme* a = make({atom("foo"), nullptr, nullptr, num(3)}, false);
  EXPECT_EQ(a->tag, 1);
  EXPECT_EQ(a->count, 4);
  EXPECT_EQ(a->fields[1], in().values.nil_cell);
  // Position 9 lies past the four fields of the element; reading there gives nil and not an error.
  EXPECT_EQ(wme_value(in(), a, 9), in().values.nil_cell);
  wme* b = make({atom("foo")}, false);
  EXPECT_EQ(b->tag, 2);
  release_wme(in(), a);
  EXPECT_EQ(make({atom("foo")}, false)->tag, 3);  // 1 is not reused
  in().wm.next_time_tag = 12;
  print_wme(in(), out_f, make({atom("foo"), nullptr, num(3)}, false));
  EXPECT_EQ(out(), "12: (foo nil 3)\n");
  print_wme(in(), out_f, nullptr);
  EXPECT_EQ(out(), "NULL\n");
}

TEST_F(MatchTest, PositionGivenTwiceKeepsFirstWritten) {
  const field_value written[] = {{1, atom("b")}, {1, atom("a")}};
  wme* w = make_wme(in(), written, 1);
  print_wme(in(), out_f, w);
  EXPECT_EQ(out(), "1: (nil b)\n");
}

TEST_F(MatchTest, CopyWidensAndMovesReferences) {
  value_cell* v = num(7);
  value_cell* x = num(8);
  wme* old = make({atom("foo"), v, nullptr}, false);
  EXPECT_EQ(v->refs, 1);
  const field_value written[] = {{1, x}, {5, x}};
  wme* w = copy_wme(in(), old, written, 5);
  EXPECT_EQ(w->count, 6);
  EXPECT_EQ(w->fields[3], in().values.nil_cell);
  EXPECT_EQ(w->fields[4], in().values.nil_cell);
  EXPECT_EQ(v->refs, 1);  // held by old only
  EXPECT_EQ(x->refs, 2);
  EXPECT_EQ(old->fields[1], v);
  print_wme(in(), out_f, w);
  EXPECT_EQ(out(), "2: (foo 8 nil nil nil 8)\n");
}

TEST_F(MatchTest, ReleaseKeepsListAndWalkSound) {
  wme* a = make({atom("a")}, false);
  wme* b = make({atom("b")}, false);
  wme* c = make({atom("c")}, false);
  b->live = 0;  // removed by a firing, awaiting release
  std::vector<time_tag> seen_tags;
  for (wme* w : live_elements(in())) {
    seen_tags.push_back(w->tag);
    release_wme(in(), w);  // the walk may release what it returned
  }
  EXPECT_EQ(seen_tags, (std::vector<time_tag>{1, 3}));
  EXPECT_EQ(in().wm.head, b);
  EXPECT_EQ(in().wm.tail, b);
  EXPECT_EQ(last_wme(in()), b);
  release_wme(in(), b);
  EXPECT_EQ(in().wm.head, nullptr);
  EXPECT_EQ(in().wm.tail, nullptr);
  (void)a;
  (void)c;
  // Records and arrays are reused, not allocated again.
  value_cell* va = atom("a");
  hold_cell(va);
  int32_t used = area_used(in().main_area);
  make({va}, false);
  EXPECT_EQ(area_used(in().main_area), used);
}

// Walks keep their own places: a walk inside a walk (every pair of
// elements) leaves the outer one where it was.
TEST_F(MatchTest, LiveWalksNest) {
  make({atom("a")}, false);
  wme* b = make({atom("b")}, false);
  make({atom("c")}, false);
  make({atom("d")}, false);
  b->live = 0;
  std::vector<std::pair<time_tag, time_tag>> pairs;
  for (wme* w : live_elements(in()))
    for (wme* v : live_elements(in())) pairs.emplace_back(w->tag, v->tag);
  std::vector<std::pair<time_tag, time_tag>> expected;
  for (time_tag x : {1, 3, 4})
    for (time_tag y : {1, 3, 4}) expected.emplace_back(x, y);
  EXPECT_EQ(pairs, expected);
  EXPECT_FALSE(live_elements(in()).empty());
}

// The tag index against a model of wm_list through waves of making and
// releasing in a scrambled order (which exercises the backward shift on
// long probe chains); its table shrinks back when the elements go.
TEST_F(MatchTest, TagIndexFollowsWorkingMemory) {
  value_cell* va = atom("a");
  hold_cell(va);
  std::vector<wme*> held;
  uint32_t r = 7;
  // A fixed seed gives the same order of releases in every run. The unsigned product wraps by
  // definition, and the shift drops the low bits, which repeat after few steps in a generator of
  // this kind.
  auto rnd = [&r](size_t n) {
    r = r * 1103515245u + 12345u;
    return static_cast<size_t>((r >> 8) % n);
  };
  time_tag highest = 0;
  for (int wave = 0; wave < 4; ++wave) {
    for (int i = 0; i < 3000; ++i) held.push_back(make({va}, false));
    highest = held.back()->tag;
    // Three quarters of the elements go in each wave: 2250 of the first 3000, which leaves 750,
    // then 2812 of 3750, and so on, with 997 left after the fourth. Old and new tags therefore
    // share the table while it is checked.
    for (size_t n = held.size() * 3 / 4; n > 0; --n) {
      size_t k = rnd(held.size());
      if (rnd(3) == 0) held[k]->live = 0;  // held for the history: still found
      release_wme(in(), held[k]);
      // The last pointer fills the gap, so a removal costs the same wherever k falls; the order of
      // held does not matter here.
      held[k] = held.back();
      held.pop_back();
    }
    // Two more places than the highest tag cover tag 0 and the next tag not yet given out, and
    // both must be reported as missing.
    std::vector<bool> present(static_cast<size_t>(highest) + 2, false);
    for (wme* w : held) present[static_cast<size_t>(w->tag)] = true;
    for (time_tag t = 0; t <= highest + 1; ++t) {
      wme* w = find_wme(in(), t);
      ASSERT_EQ(w != nullptr, present[static_cast<size_t>(t)]) << t;
      if (w) {
        EXPECT_EQ(w->tag, t);
      }
    }
  }
  EXPECT_EQ(in().wm.by_tag.count, held.size());
  // An element marked as not live is still in the index until its release: find_wme returns it and
  // find_live does not.
  held.back()->live = 0;
  EXPECT_EQ(find_wme(in(), held.back()->tag), held.back());
  EXPECT_EQ(find_live(in(), held.back()->tag), nullptr);
  size_t peak = in().wm.by_tag.slots.size();
  while (held.size() > 10) {
    release_wme(in(), held.back());
    held.pop_back();
  }
  EXPECT_LT(in().wm.by_tag.slots.size(), peak / 8);
  for (wme* w : held) EXPECT_EQ(find_live(in(), w->tag), w->live ? w : nullptr);
  // Releasing the last ten must leave no slots at all, and a lookup in the empty table has to
  // return null.
  for (wme* w : held) release_wme(in(), w);
  EXPECT_TRUE(in().wm.by_tag.slots.empty());
  EXPECT_EQ(find_wme(in(), 1), nullptr);
}

TEST_F(MatchTest, ClassFormNamesAttributesAndSkipsNil) {
  attr_def* cor = create_attr(in(), sym("cor"), attr_state::vector);
  attr_def* peso = create_attr(in(), sym("peso"), attr_state::vector);
  // The field numbers are set by hand because no declaration is read here. In the second element
  // field 1 is nil and is left out with its name, field 2 prints as ^peso 4, and field 4, which
  // has no attribute, prints as the bare value x.
  cor->index = 1;
  peso->index = 2;
  list_cell* attrs = nullptr;
  attrs = append_ptr(in(), attrs, cor);
  attrs = append_ptr(in(), attrs, peso);
  create_class(in(), sym("bloco"), attrs);
  in().wm.next_time_tag = 7;
  print_wme(in(), out_f, make({atom("bloco"), atom("azul"), nullptr}, false));
  EXPECT_EQ(out(), "7: (bloco ^cor azul)\n");
  print_wme(in(), out_f,
            make({atom("bloco"), nullptr, num(4), nullptr, atom("x")}, false));
  EXPECT_EQ(out(), "8: (bloco ^peso 4 x)\n");
}

// ---- tokens and memories --------------------------------------------------

struct fake_elems {
  // Tokens keep pointers into this vector, so it is filled once in the constructor, must not grow
  // afterwards, and has to outlive every token made from it. Only the tags are set, which is
  // enough for code that does not read fields.
  std::vector<wme> w;
  explicit fake_elems(std::initializer_list<int> tags) {
    for (int t : tags) {
      wme e{};
      e.tag = t;
      w.push_back(e);
    }
  }
};

// Builds a token over all the elements in order. token_extend returns a new token and leaves the
// shorter one to the caller, so {3, 5, 9} makes (3), (3 5) and (3 5 9) and frees the first two.
// The list must hold at least one element.
token* tok_of(interp& in, fake_elems& e, uint8_t dir = code::add) {
  token* t = token_of(in, dir, &e.w[0]);
  for (size_t i = 1; i < e.w.size(); ++i) {
    token* u = token_extend(in, dir, t, &e.w[i]);
    token_free(in, t);
    t = u;
  }
  return t;
}

TEST_F(MatchTest, TokenExtendEqualityAndPrinting) {
  fake_elems e{3, 5, 9};
  token* t = tok_of(in(), e);
  EXPECT_EQ(t->count, 3);
  EXPECT_EQ(t->tag_sum, 17u);
  print_token(in(), out_f, t);
  print_token(in(), out_f, nullptr);
  EXPECT_EQ(out(), "(3 5 9)\n()\n");
  fake_elems ab{4, 6}, ba{6, 4};
  token* x = tok_of(in(), ab);
  token* y = tok_of(in(), ba);
  EXPECT_EQ(x->tag_sum, y->tag_sum);
  EXPECT_FALSE(token_equal(x, y));
  token* z = token_copy(in(), code::del, x);
  EXPECT_TRUE(token_equal(x, z));
  EXPECT_EQ(z->direction, code::del);
  for (token* k : {t, x, y, z}) token_free(in(), k);
  // Freed records come back before the area is touched.
  int32_t used = area_used(in().main_area);
  token_free(in(), tok_of(in(), e));
  EXPECT_EQ(area_used(in().main_area), used);
}

// ---- conflict set ---------------------------------------------------------

struct inst_case {
  // The vectors give the tags in the order of the condition elements, the spec fields the test
  // count of each production, and expected the result of dominates(a, b): 1, 0 or -1.
  const char* name;
  token_code strategy;
  std::vector<int> a;
  int spec_a;
  std::vector<int> b;
  int spec_b;
  int expected;
};

TEST_F(MatchTest, Dominance) {
  const inst_case cases[] = {
      {"lex second tag", code::kw_lex, {9, 4}, 0, {9, 3, 2}, 0, 1},
      {"lex order-free", code::kw_lex, {4, 9}, 0, {2, 3, 9}, 0, 1},
      {"lex longer wins", code::kw_lex, {9, 4}, 0, {9, 4, 1}, 0, -1},
      {"lex specificity", code::kw_lex, {7, 5}, 3, {7, 5}, 5, -1},
      {"lex equal", code::kw_lex, {5, 7}, 2, {7, 5}, 2, 0},
      {"lex most recent", code::kw_lex, {2, 9}, 0, {5, 3}, 0, 1},
      {"mea first ce", code::kw_mea, {2, 9}, 0, {5, 3}, 0, -1},
      {"mea then rest", code::kw_mea, {5, 3, 9}, 0, {5, 9, 1}, 0, 1},
  };
  for (const inst_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The strategy is set before the insertions because a member gets its sort key when it is
    // inserted and keeps it. Under LEX {2, 9} beats {5, 3}, since 9 is above 5; under MEA the
    // first tags decide and 2 loses to 5. In the last row the first tags are equal, and the rest,
    // 9 3 against 9 1, decides.
    in().cs.strategy = c.strategy;
    // The vectors get their full size at once, because the tokens built below point at their
    // elements.
    std::vector<wme> ea(c.a.size()), eb(c.b.size());
    token* ta = nullptr;
    token* tb = nullptr;
    for (size_t i = 0; i < c.a.size(); ++i) {
      ea[i].tag = c.a[i];
      token* u = i ? token_extend(in(), code::add, ta, &ea[i])
                   : token_of(in(), code::add, &ea[i]);
      token_free(in(), ta);
      ta = u;
    }
    for (size_t i = 0; i < c.b.size(); ++i) {
      eb[i].tag = c.b[i];
      token* u = i ? token_extend(in(), code::add, tb, &eb[i])
                   : token_of(in(), code::add, &eb[i]);
      token_free(in(), tb);
      tb = u;
    }
    production* pa = prod("pa", c.spec_a);
    production* pb = prod("pb", c.spec_b);
    cs_insert(in(), pa, ta);
    cs_insert(in(), pb, tb);
    instantiation* i1 = cs_pop(in());
    instantiation* i2 = cs_pop(in());
    ASSERT_NE(i2, nullptr);
    // The pop order depends on the case, so the two records are matched to a and b by their
    // production. Swapping the arguments must flip the sign of the result, or the order of the set
    // would depend on which side is asked.
    instantiation* ia = i1->prod == pa ? i1 : i2;
    instantiation* ib = i1->prod == pa ? i2 : i1;
    EXPECT_EQ(dominates(ia, ib), c.expected);
    EXPECT_EQ(dominates(ib, ia), -c.expected);
    // Ties: the one inserted later (b) comes first.
    EXPECT_EQ(i1, c.expected > 0 ? ia : ib);
    free_instantiation(in(), i1);
    free_instantiation(in(), i2);
  }
}

TEST_F(MatchTest, ConflictSetOperations) {
  fake_elems e{2, 9, 5, 3};
  production* r1 = prod("r1");
  production* r2 = prod("r2");
  auto tok2 = [&](int i, int j) {
    token* t = token_of(in(), code::add, &e.w[i]);
    token* u = token_extend(in(), code::add, t, &e.w[j]);
    token_free(in(), t);
    return u;
  };
  EXPECT_EQ(cs(), "\n");
  write_strategy(in(), in().out.write_stream);
  EXPECT_EQ(out(), "a estrategia e' lex\n");
  cs_insert(in(), r1, tok2(0, 1));  // (2 9), LEX key 9 2
  set_strategy(in(), code::kw_mea);
  write_strategy(in(), in().out.write_stream);
  EXPECT_EQ(out(), "a estrategia e' mea\n");
  // Under MEA (5 3) would beat (2 9); the member keeps its LEX key.
  cs_insert(in(), r2, tok2(2, 3));
  EXPECT_EQ(cs(), "r1, (2 9)\nr2, (5 3)\n\n");
  // Equal key, inserted later: goes first among equals.
  cs_insert(in(), r1, tok2(2, 3));
  EXPECT_EQ(cs(), "r1, (2 9)\nr1, (5 3)\nr2, (5 3)\n\n");

  // Removal finds the member by name and token; t is freed either way.
  production* r2_again = prod("r2");
  token* t = tok2(2, 3);
  int before = free_tokens();
  cs_remove(in(), r2_again, t);
  EXPECT_EQ(free_tokens(), before + 2);  // the member's token and t
  EXPECT_EQ(cs(), "r1, (2 9)\nr1, (5 3)\n\n");
  t = tok2(0, 1);
  before = free_tokens();
  cs_remove(in(), r2, t);
  EXPECT_EQ(free_tokens(), before + 1);

  instantiation* top = cs_pop(in());
  EXPECT_EQ(cs(), "r1, (5 3)\n\n");
  EXPECT_TRUE(cs_reinsert(in(), top));
  EXPECT_EQ(cs(), "r1, (2 9)\nr1, (5 3)\n\n");
  instantiation* dup = area_new<instantiation>(in());
  dup->prod = prod("r1");
  dup->tok = tok2(2, 3);
  EXPECT_FALSE(cs_reinsert(in(), dup));
  cs_remove_record(in(), dup);
  EXPECT_EQ(cs(), "r1, (2 9)\n\n");
  token_free(in(), dup->tok);
  EXPECT_EQ(cs_pop(in()), top);
  EXPECT_EQ(cs_pop(in()), nullptr);
  free_instantiation(in(), top);
}

// ---- the network ----------------------------------------------------------

// (p r (a) - (b))
TEST_F(MatchTest, NegationWithTwoBlockers) {
  compile("(p r (a) - (b) --> (halt))");
  in().watch.level = 3;
  wme* a = make({atom("a")});
  EXPECT_EQ(out(), "\t+ 1: (a)\n\t+ r, (1)\n");
  wme* b1 = make({atom("b")});
  EXPECT_EQ(out(), "\t+ 2: (b)\n\t- r, (1)\n");
  wme* b2 = make({atom("b")});
  EXPECT_EQ(out(), "\t+ 3: (b)\n");
  remove(b1);
  EXPECT_EQ(out(), "\t- 2: (b)\n");
  EXPECT_EQ(cs(), "\n");
  remove(b2);
  EXPECT_EQ(out(), "\t- 3: (b)\n\t+ r, (1)\n");
  EXPECT_EQ(cs(), "r, (1)\n\n");
  remove(a);
  EXPECT_EQ(out(), "\t- 1: (a)\n\t- r, (1)\n");
  EXPECT_EQ(cs(), "\n");
  // A blocked partial match leaving the memory passes nothing on.
  in().watch.level = 0;
  make({atom("b")});
  wme* a2 = make({atom("a")});
  remove(a2);
  EXPECT_EQ(cs(), "\n");
  EXPECT_EQ(invariant_fault(in()), "");
}

// (p r (a) (a)): one element joins with itself; the set lists the
// matches as the compiled network made them.
TEST_F(MatchTest, SelfJoinAndResultOrder) {
  compile("(p r (a) (a) --> (halt))");
  wme* a1 = make({atom("a")});
  EXPECT_EQ(cs(), "r, (1 1)\n\n");
  make({atom("a")});
  EXPECT_EQ(cs(), "r, (2 2)\nr, (1 2)\nr, (2 1)\nr, (1 1)\n\n");
  remove(a1);
  EXPECT_EQ(cs(), "r, (2 2)\n\n");
}

// A join on an equality and an order against the same bound value.
TEST_F(MatchTest, JoinTests) {
  compile("(p r (a <x>) (b <x> > <x>) --> (halt))");
  make({atom("a"), num(1)});          // 1
  make({atom("a"), num(2)});          // 2
  make({atom("b"), num(1), num(5)});  // 3: joins 1
  make({atom("b"), num(2), num(2)});  // 4: fails 2 > 2
  make({atom("b"), num(2)});          // 5: nil is no number
  make({atom("b"), num(2), num(3)});  // 6: joins 2
  EXPECT_EQ(cs(), "r, (2 6)\nr, (1 3)\n\n");
}

// << x y >> at field 1.
TEST_F(MatchTest, DisjunctionPassesOnce) {
  compile("(p r (a << x y >>) --> (halt))");
  make({atom("a"), atom("x")});
  make({atom("a"), atom("y")});
  make({atom("a"), atom("z")});
  EXPECT_EQ(cs(), "r, (2)\nr, (1)\n\n");
}

// An excised production leaves nothing in the network: its members go,
// and with its last reader the memory of (a) and its cells.
TEST_F(MatchTest, ExcisedProductionLeavesNothing) {
  compile("(p r (a) --> (halt))");
  wme* a = make({atom("a")});
  EXPECT_EQ(cs(), "r, (1)\n\n");
  ops5_test::feed_commands(in(), "(excise r)\n");
  EXPECT_EQ(cs(), "\n");
  EXPECT_EQ(in().network.live_blocks, 0u);
  EXPECT_TRUE(in().network.alphas.empty());
  remove(a);
  make({atom("a")});
  EXPECT_EQ(cs(), "\n");
}

// Elements made before a production was compiled are unknown to its
// memories; removing them must not disturb the counts of later matches.
TEST_F(MatchTest, ElementsOlderThanTheNetwork) {
  wme* b_old = make({atom("b")});
  wme* a_old = make({atom("a")});
  compile("(p r (a) - (b) --> (halt))");
  in().watch.level = 3;
  make({atom("a")});  // 3: b_old is not in its memory
  EXPECT_EQ(out(), "\t+ 3: (a)\n\t+ r, (3)\n");
  remove(b_old);
  remove(a_old);
  EXPECT_EQ(out(), "\t- 1: (b)\n\t- 2: (a)\n");
  make({atom("b")});  // now blocks 3
  EXPECT_EQ(out(), "\t+ 4: (b)\n\t- r, (3)\n");
  EXPECT_EQ(cs(), "\n");
}

// Every partial match, cell and instantiation given back is reused: a
// steady stream of changes does not grow the main area.
TEST_F(MatchTest, SteadyChurnAllocatesNothing) {
  compile("(p r (a) (a) - (b) --> (halt))");
  value_cell* va = atom("a");
  value_cell* vb = atom("b");
  hold_cell(va);
  hold_cell(vb);
  int32_t used = 0;
  for (int round = 0; round < 50; ++round) {
    wme* a1 = make({va});
    wme* a2 = make({va});
    wme* b = make({vb});
    remove(b);
    instantiation* fired = cs_pop(in());
    free_instantiation(in(), fired);
    remove(a1);
    remove(a2);
    EXPECT_EQ(cs(), "\n");
    if (round == 0) used = area_used(in().main_area);
  }
  EXPECT_EQ(area_used(in().main_area), used);
  EXPECT_EQ(in().network.live_blocks, 0u);
}

// ---- timing ---------------------------------------------------------------

TEST_F(MatchTest, TimingCountsPushesOnlyWhenOn) {
  make({atom("a")});
  EXPECT_EQ(in().timing.net_calls, 0);
  in().timing.on = true;
  make({atom("a")});
  make({atom("a")});
  EXPECT_EQ(in().timing.net_calls, 2);
  // The total may be zero, since two short pushes can fall within one step of the clock.
  EXPECT_GE(reading_seconds(in().timing.net_total), 0.0f);
  timing_reset_counts(in());
  EXPECT_EQ(in().timing.net_calls, 0);
}

TEST(Timing, ReadingSeconds) {
  struct row {
    clock_reading r;
    float seconds;
  };
  // The fields are hours, minutes, seconds and hundredths, and they need not be in range or
  // positive. The last row gives 3600 - 3540 - 59 - 0.80 = 0.20 seconds, so differences can be
  // summed field by field without borrowing.
  const row rows[] = {
      {{0, 1, 2, 50}, 62.5f},
      {{1, 2, 3, 50}, 3723.5f},
      // 0:59:59.90 to 1:00:00.10, summed field by field
      {{1, -59, -59, -80}, 0.2f},
  };
  for (const row& r : rows) EXPECT_NEAR(reading_seconds(r.r), r.seconds, 1e-3);
}

// ---- working-memory commands (no classes, declarations closed) ----------

TEST(WmCommands, ParsingErrorsAndEffects) {
  struct row {
    const char* input;
    const char* out;  // after the prompts are taken out
    const char* err;
  };
  // Some results to keep in mind: (make) makes nothing and uses no tag; when a position is given
  // twice the first value stays, while the values that follow count on from it, so 2.5 lands in
  // field 2; position 126 is accepted and 127 is not; and a failed command does not keep the next
  // from running.
  const row rows[] = {
      // The '(' right after ')' is the discarded lookahead.
      {"(make foo bar)(wm)\n", "", ">>> erro 6: falta '(': \n"},
      {"(make foo bar)\n(make baz)\n(wm)\n", "1: (foo bar)\n2: (baz)\n", ""},
      {"(make)\n(make a)\n(wm)\n", "1: (a)\n", ""},
      {"(make a ^3 x ^1 y)\n(wm)\n", "1: (a y nil x)\n", ""},
      {"(make a ^1 x ^1 y 2.5)\n(wm)\n", "1: (a x 2.5)\n", ""},
      {"(make a ^0 b)\n(wm)\n", "1: (a)\n", ""},
      {"(make a ^126 b)\n(wm)\n", "1: (a b)\n", ""},
      {"(make a ^127 b)\n(wm)\n", "", ">>> erro 31: fora do limite: 127\n"},
      {"(make a ^1e9 b)\n", "", ">>> erro 31: fora do limite: 1e9\n"},
      {"(make a ^x b)\n", "", ">>> erro 21: atributo inexistente: x\n"},
      {"(make a ^<v> b)\n", "", ">>> erro 34: deve ser atomo ou numero: <v>\n"},
      {"(make a <v>)\n", "", ">>> erro 34: deve ser atomo ou numero: <v>\n"},
      {"(make a ^1 b\n", "", ">>> erro 7: falta ')': \n"},
      {"(make a)\n(make b)\n(remove 2 1 7)\n(wm)\n", "", ""},
      {"(make a)\n(make b)\n(remove 1 -2)\n(wm)\n", "1: (a)\n2: (b)\n",
       ">>> erro 28: nao pode ser negativo: -2\n"},
      {"(make a)\n(make b)\n(remove * 1)\n(wm 2 1 2)\n",
       "2: (b)\n1: (a)\n2: (b)\n", ">>> erro 7: falta ')': \n"},
      {"(make a)\n(make b)\n(remove *)\n(make c)\n(wm)\n", "3: (c)\n", ""},
      {"(make a)\n(wm *)\n", "", ">>> erro 7: falta ')': \n"},
      {"(make a b)\n(make a c)\n(make b)\n(ppwm a c)\n(ppwm ^1 b)\n",
       "2: (a c)\n1: (a b)\n", ""},
      {"(make a b)\n(ppwm)\n(ppwm ^1 b ^0 a)\n", "1: (a b)\n1: (a b)\n", ""},
      {"(make a b)\n(ppwm a b c)\n(ppwm a b nil)\n", "1: (a b)\n", ""},
  };
  // Each row gets a fresh interpreter, so tags start at 1. A remove with a bad tag removes
  // nothing, not even the valid tags before it, whereas an unknown tag such as 7 is passed over
  // silently. In ppwm a field the element does not have matches nil.
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    ops5_test::test_console t(r.input);
    start_interp(t.in);
    t.in.decls.declarations_open = false;
    main_loop(t.in);
    EXPECT_EQ(ops5_test::without_prompts(t.out()), r.out);
    EXPECT_EQ(t.err(), r.err);
  }
}

// A pattern of many values is read in time in proportion to its length
// (it was its square: this one took minutes).
TEST(WmCommands, PatternsOfManyValues) {
  std::string values, zeros;
  for (int i = 0; i < 300000; ++i) {
    values += " ^1 " + std::to_string(i % 7);
    zeros += " ^1 0";
  }
  auto r =
      ops5_test::run_ops5("(p r (a) --> (halt))\n(make a" + values +
                          ")\n(ppwm a" + zeros + ")\n(ppwm a" + values + ")\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ops5_test::without_prompts(r.out), "1: (a 0)\n");
}

}  // namespace

namespace {

// An attribute only literalize named, in a program that uses literal, has
// no field: a pattern naming it is refused instead of hitting field 0.
TEST(WmCommands, PatternRefusesUnnumberedAttribute) {
  const std::string program =
      "(literal c = 1)\n(literalize a x)\n(p r (a) --> (halt))\n";
  struct {
    const char* form;
    const char* err;
  } cases[] = {
      {"(make a ^x 5)\n", ">>> erro 31: fora do limite: x\n"},
      {"(make a ^c 5 ^x 6)\n", ">>> erro 31: fora do limite: x\n"},
      {"(ppwm a ^x a)\n", ">>> erro 31: fora do limite: x\n"},
      {"(make a ^c 5)\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    auto r =
        ops5_test::run_ops5(program + "(make a ^c 7)\n" + c.form + "(wm)\n");
    EXPECT_EQ(r.err, c.err);
    std::string listing = "1: (a 7)\n";
    // A refused make leaves no element behind, even when an earlier pair such as ^c 5 was valid.
    // Only the accepted form adds element 2.
    if (!*c.err) listing += "2: (a 5)\n";
    // Six commands are read, so six prompts precede the listing of the last one, and the seventh
    // prompt meets the end of input. Error text goes to the other stream and leaves this count
    // alone.
    EXPECT_EQ(r.out,
              "ops5: ops5: ops5: ops5: ops5: ops5: " + listing + "ops5: ");
  }
}

}  // namespace
