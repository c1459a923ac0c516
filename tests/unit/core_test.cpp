// Core data: storage areas, symbol table, value cells, list cells, tree cells.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "test_util.h"

using namespace ops5;
using ops5_test::init_core;
using ops5_test::test_console;

namespace {

// The fatal path and run_error live in other modules; until they are
// built, the texts they write cannot be checked here.
bool fatal_writes() {
  // fatal leaves by throwing program_exit, so the probe has to catch it before it can look at the
  // error stream.
  test_console t;
  try {
    fatal(t.in, "x", 1);
  } catch (const program_exit&) {
  }
  // The comparison is exact: a fatal that writes nothing, or adds anything to the text, makes this
  // false, and ConstCompRefusesOtherCodes then skips its message check.
  return t.err() == "x";
}

// Judges run_error by the flag it raises, not by its text. AccessorsRaiseRunErrors skips itself
// when this returns false.
bool run_error_writes() {
  test_console t;
  run_error(t.in, "x");
  return t.in.eval.action_error;
}

// ---------------------------------------------------------------- areas

TEST(Area, ChunkRules) {
  // Follows the byte count of 1000-byte chunks through exact requests. The counts depend on each
  // other: 1000 - 1 = 999, then 999 - 6 = 993, then 993 - 983 = 10, since every string takes one
  // byte more than its text. Changing one size shifts all the later numbers.
  test_console t;
  interp& in = t.in;
  area& s = in.string_area;
  char* a = string_alloc(in, 0);  // one byte: takes the first chunk
  EXPECT_EQ(s.chunks_taken, 1);
  EXPECT_EQ(s.bytes_left, 999);
  char* b = string_alloc(in, 5);  // text of 5 plus its zero byte
  // The area for strings does not align: the second string starts right after the single byte of
  // the first.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(s.bytes_left, 993);
  string_alloc(in, 982);  // leaves exactly 10
  ASSERT_EQ(s.bytes_left, 10);
  // The boundary case: a request equal to what is left must still fit. A comparison that demanded
  // spare room would open a second chunk here.
  string_alloc(in, 9);  // 10 bytes: served from the current chunk
  EXPECT_EQ(s.chunks_taken, 1);
  EXPECT_EQ(s.bytes_left, 0);
  // Both fields have to be rewound together, because the next allocation relies on the pointer and
  // the remaining count describing the same spot.
  s.bytes_left = 10;  // pretend 10 are left again; an 11-byte request
  s.current -= 10;    // abandons them for a new chunk
  string_alloc(in, 10);
  EXPECT_EQ(s.chunks_taken, 2);
  EXPECT_EQ(s.bytes_left, 989);
  // Used bytes are worked out from whole chunks less the rest of the current one, so the 10
  // abandoned bytes count as used: 2000 - 989 = 1011.
  EXPECT_EQ(area_used(s), 2 * 1000 - 989);
}

// Requests to the main area are rounded up to multiples of 8, so 3 and 2 bytes cost 8 each and
// leave 984. Without the rounding the second block would start at an address unfit for pointers.
TEST(Area, MainAreaKeepsAlignment) {
  test_console t;
  interp& in = t.in;
  auto* a = static_cast<uint8_t*>(area_alloc(in, 3));
  auto* b = static_cast<uint8_t*>(area_alloc(in, 2));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_EQ(b, a + 8);
  EXPECT_EQ(in.main_area.bytes_left, 1000 - 16);
}

TEST(Area, OversizedRequestGetsItsOwnChunk) {
  test_console t;
  interp& in = t.in;
  area_alloc(in, 8);
  // 4000 bytes exceed a whole chunk, so the request cannot be split or served from the 992 bytes
  // still left in the first one.
  auto* big = static_cast<uint8_t*>(area_alloc(in, 4000));
  std::memset(big, 0xab, 4000);  // the whole block is ours (ASan checks)
  EXPECT_EQ(in.main_area.chunks_taken, 2);
  // Nothing is left on record after the big block, which forces the next request into a fresh
  // chunk; the rest of the first chunk is not returned to.
  EXPECT_EQ(in.main_area.bytes_left, 0);
  area_alloc(in, 8);  // next request starts a normal chunk
  EXPECT_EQ(in.main_area.chunks_taken, 3);
  EXPECT_EQ(in.main_area.bytes_left, 992);
}

// area_used needs nothing but the two counters, so a bare area without memory will do: 3 * 1000 -
// 250 = 2750.
TEST(Area, UsedBytes) {
  area a;
  a.chunks_taken = 3;
  a.bytes_left = 250;
  EXPECT_EQ(area_used(a), 2750);
}

// --------------------------------------------------------------- symbols

TEST(Symbols, SlotCounts) {
  // The probe step must share no factor with the slot count, or some slots are never visited. With
  // 17 slots a step of 17 would land on the same slot each time, hence the step of 1 for sizes 12
  // to 14. Other counts keep 17, even smaller ones such as 13, where it acts as a step of 4.
  struct {
    int32_t size, slots, step;
  } cases[] = {{2000, 2411, 17}, {8500, 10211, 17}, {54601, 65521, 17},
               {10, 13, 17},     {1, 2, 17},        {2, 2, 17},
               {3, 3, 17},       {12, 17, 1},       {13, 17, 1},
               {14, 17, 1},      {15, 19, 17}};
  for (auto& c : cases) {
    // Each row gets a fresh interpreter, so no table is set up on top of an earlier one.
    test_console t;
    symbols_init(t.in, c.size);
    EXPECT_EQ(t.in.symbols.slot_count, c.slots) << c.size;
    EXPECT_EQ(t.in.symbols.step, c.step) << c.size;
  }
  // The largest slot capacity is the last one whose slots all have 16-bit
  // image ids other than the image's "no atom", 0xffff; a larger /T keeps
  // its slots.
  EXPECT_LT(symbol_slot_count(max_slot_capacity), 0xffff);
  // One more in capacity moves the slot count past 0xffff, so this pair of checks pins the limit
  // from both sides.
  EXPECT_GT(symbol_slot_count(max_slot_capacity + 1), 0xffff);
  test_console t;
  // An absurd size is clamped rather than refused: both the slot count and the recorded size stop
  // at the maximum.
  symbols_init(t.in, INT32_MAX);
  EXPECT_EQ(t.in.symbols.slot_count, 65521);
  EXPECT_EQ(t.in.symbols.symtab_size, max_slot_capacity);
}

TEST(Symbols, Hash) {
  // The value agrees with adding the text up as little-endian 16-bit words: "ni" is 26990, the odd
  // "l" is 108, and 27098 mod 2411 is 577. Later tests use 577 as the slot of nil.
  EXPECT_EQ(symbol_hash("nil", 3, 2411), 577u);
  EXPECT_EQ(symbol_hash("", 0, 2411), 0u);
  // Only the first 10 bytes of an even text, 11 of an odd one, count.
  EXPECT_EQ(symbol_hash("abcdefghijXY", 12, 2411),
            symbol_hash("abcdefghijZW", 12, 2411));
  // The length is odd here, so the eleventh byte takes part as well. The pair after this one
  // differs in just that byte, k against l, and must hash apart.
  EXPECT_EQ(symbol_hash("abcdefghijkXY", 13, 2411),
            symbol_hash("abcdefghijkZW", 13, 2411));
  EXPECT_NE(symbol_hash("abcdefghijkXY", 13, 2411),
            symbol_hash("abcdefghijlXY", 13, 2411));
  // The odd byte is sign-extended: 0xff adds -1.
  EXPECT_EQ(symbol_hash("\xff", 1, 2411), 65535u % 2411);
}

TEST(Symbols, NilIsFirstAndInterningIsIdempotent) {
  test_console t;
  interp& in = t.in;
  init_core(in);
  EXPECT_EQ(in.symbols.atom_count, 1);
  // init_core interns nil into an empty table, so it gets its home slot, and the slot number is
  // the atom's id.
  EXPECT_EQ(in.values.nil_cell->atom, 577);
  EXPECT_STREQ(symbol_name(in, 577), "nil");
  symbol_id a = intern_symbol(in, "alpha");
  EXPECT_EQ(intern_symbol(in, "alpha", 5), a);
  EXPECT_EQ(in.symbols.atom_count, 2);
  EXPECT_EQ(find_symbol(in, "alpha", 5), a);
  EXPECT_EQ(find_symbol(in, "beta", 4), no_symbol);
  EXPECT_EQ(in.symbols.atom_count, 2);  // find never stores
  EXPECT_EQ(symbol_length(in, a), 5);
  // The empty text hashes to 0 and takes id 0. Zero is therefore a valid id, and a missing symbol
  // has to be recognised by comparing with no_symbol.
  EXPECT_EQ(intern_symbol(in, "", 0), 0);  // the empty text is an atom too
  EXPECT_EQ(symbol_length(in, 0), 0);
}

TEST(Symbols, CollisionProbesSeventeenLowerAndWraps) {
  test_console t;
  interp& in = t.in;
  symbols_init(in, 2000);
  // The two texts differ only after their tenth byte, so they share a home slot and the second one
  // has to probe.
  auto home = static_cast<int32_t>(symbol_hash("abcdefghijXY", 12, 2411));
  symbol_id a = intern_symbol(in, "abcdefghijXY");
  symbol_id b = intern_symbol(in, "abcdefghijZW");
  EXPECT_EQ(a, home);
  // Adding 2411 before the modulo keeps the operand from going negative when the home slot is
  // below 17.
  EXPECT_EQ(b, (home - 17 + 2411) % 2411);
  // A home slot below 17 wraps to the top: the empty text lives in slot 0.
  intern_symbol(in, "", 0);
  // A single zero byte adds nothing to the hash, so it collides with the empty text. The stored
  // length is what tells the two apart; a comparison that stopped at the zero byte would merge
  // them.
  std::string other(1, '\0');  // not the empty text, hashes to slot 0 too
  symbol_id c = intern_symbol(in, other.data(), 1);
  EXPECT_EQ(c, 2411 - 17);
  EXPECT_EQ(find_symbol(in, other.data(), 1), c);
}

TEST(Symbols, SmallTablesWrapModuloSlotCount) {
  test_console t;
  interp& in = t.in;
  symbols_init(in, 10);  // 13 slots: the step wraps to 4 lower
  symbol_id a = intern_symbol(in, "abcdefghijXY");
  symbol_id b = intern_symbol(in, "abcdefghijZW");
  const int home = static_cast<int>(a);
  // In C++ the remainder of a negative number is negative or zero, so 13 is added and the modulo
  // taken again: home 0 gives -17 % 13 = -4, then 9, which is 4 below 0 in a ring of 13.
  EXPECT_EQ(b, static_cast<symbol_id>(((home - 17) % 13 + 13) % 13));
}

// Fills a table to capacity; every atom gets its own slot and is found
// again (a probe that skipped slots would loop or fail here).
TEST(Symbols, EverySlotReachable) {
  for (int32_t size : {1, 2, 3, 5, 12, 13, 14, 20}) {
    test_console t;
    interp& in = t.in;
    symbols_init(in, size);
    // A table places size + 1 atoms in slots unless it has fewer slots than that: size 1 fills
    // both of its 2 slots, while size 2 also has 2 slots and so takes 2 atoms, not 3.
    int32_t fit = std::min(size + 1, in.symbols.slot_count);
    std::set<symbol_id> ids;
    for (int i = 0; i < fit; ++i) {
      // The common ten-byte prefix forces collisions: names with a two-digit suffix have even
      // length, so they all hash alike and must be placed by probing.
      std::string name = "abcdefghij" + std::to_string(i * 7);
      ids.insert(intern_symbol(in, name.c_str()));
    }
    // The set drops repeated ids, so a full-sized set proves that no two names were given the same
    // one.
    EXPECT_EQ(static_cast<int32_t>(ids.size()), fit) << size;
    for (int i = 0; i < fit; ++i) {
      std::string name = "abcdefghij" + std::to_string(i * 7);
      EXPECT_NE(find_symbol(in, name.data(), static_cast<int>(name.size())),
                no_symbol);
    }
  }
}

// Past the slot capacity the table goes on: the next atoms take the ids
// after the slots, in order, and every atom is found again; only then can
// the table no longer be imaged.
TEST(Symbols, AtomsBeyondTheCapacityTakeIdsPastTheSlots) {
  struct {
    int32_t size;
    // The smaller of size + 1 and the slot count. Size 2000 stops at 2001 although it has 2411
    // slots, so the 2002nd atom gets id 2411 while slots are still free.
    int fits;  // atoms holding a slot id
  } cases[] = {{1, 2}, {2, 2}, {3, 3}, {5, 6}, {12, 13}, {2000, 2001}};
  for (auto& c : cases) {
    test_console t;
    interp& in = t.in;
    symbols_init(in, c.size);
    const auto slots = static_cast<symbol_id>(in.symbols.slot_count);
    for (int i = 0; i < c.fits; ++i)
      EXPECT_LT(intern_symbol(in, ("a" + std::to_string(i)).c_str()), slots);
    // Checked at the brim, before the next atom goes in: a table filled exactly to capacity can
    // still be imaged, and one more atom ends that for good in this run.
    EXPECT_TRUE(symbols_fit_slots(in)) << c.size;
    EXPECT_EQ(intern_symbol(in, "new"), slots) << c.size;
    EXPECT_EQ(intern_symbol(in, "newer"), slots + 1) << c.size;
    // Looking up old atoms after the overflow shows that neither kind is moved or stored twice;
    // the count below still has just the two extra atoms.
    EXPECT_EQ(intern_symbol(in, "a0"), find_symbol(in, "a0", 2));
    EXPECT_EQ(intern_symbol(in, "new"), slots);
    EXPECT_STREQ(symbol_name(in, slots + 1), "newer");
    EXPECT_EQ(in.symbols.atom_count, c.fits + 2);
    EXPECT_FALSE(symbols_fit_slots(in)) << c.size;
    // Running past the capacity is not an error and prints no warning.
    EXPECT_EQ(t.err(), "");
  }
}

// Far past the old ceiling of 54602 atoms, without /T: every atom keeps
// its own id and is found by its text, the index grown as it went.
TEST(Symbols, GrowsWithoutCeiling) {
  test_console t;
  interp& in = t.in;
  symbols_init(in, 2000);
  // Far more than the 2411 slots and than 16 bits can number, so ids must be wider than the image
  // format allows.
  const int n = 300000;
  std::vector<symbol_id> ids(n);
  for (int i = 0; i < n; ++i)
    ids[i] = intern_symbol(in, ("order-" + std::to_string(i)).c_str());
  EXPECT_EQ(in.symbols.atom_count, n);
  EXPECT_EQ(std::set<symbol_id>(ids.begin(), ids.end()).size(),
            static_cast<size_t>(n));
  // Stepping by 997 samples about 300 atoms from the whole range, early ones and late ones, which
  // keeps the test quick.
  for (int i = 0; i < n; i += 997) {
    std::string name = "order-" + std::to_string(i);
    EXPECT_EQ(find_symbol(in, name.data(), static_cast<int>(name.size())),
              ids[i]);
    EXPECT_EQ(symbol_name(in, ids[i]), name);
  }
  EXPECT_EQ(find_symbol(in, "order-x", 7), no_symbol);
  // The index stays at most half full: 300000 atoms need at least 600000 entries, so a probe for
  // an absent text soon meets an empty one.
  EXPECT_GE(in.symbols.index.size(), 2u * n);
}

TEST(Symbols, CompareOrder) {
  test_console t;
  interp& in = t.in;
  symbols_init(in, 100);
  // Interning is in the order of use, so ids do not follow the alphabet and the comparison has to
  // go by the texts.
  auto id = [&](const char* s) { return intern_symbol(in, s); };
  // Plain byte order without case folding: B is 66 and a is 97.
  EXPECT_LT(compare_symbols(in, id("B"), id("a")), 0);
  EXPECT_LT(compare_symbols(in, id("ab"), id("abc")), 0);
  EXPECT_GT(compare_symbols(in, id("abc"), id("ab")), 0);
  EXPECT_EQ(compare_symbols(in, id("ab"), id("ab")), 0);
  // As a signed char 0xe9 would be -23 and sort before z; as an unsigned byte it is 233 and sorts
  // after it.
  EXPECT_GT(compare_symbols(in, id("\xe9"), id("z")), 0);  // unsigned bytes
}

TEST(Symbols, PrintJustification) {
  struct {
    int16_t width;
    // A width larger than the text pads on the left; a narrower one never cuts the text, so width
    // 2 still prints all three letters.
    const char* text;
    int result;
  } cases[] = {{6, "   abc", 6}, {2, "abc", 3}, {3, "abc", 3}, {0, "abc", 3}};
  for (auto& c : cases) {
    test_console t;
    interp& in = t.in;
    symbols_init(in, 100);
    symbol_id abc = intern_symbol(in, "abc");
    // Starting at column 10 shows that the column is advanced by what was written, padding
    // included: 16 for the first row, 13 for the others.
    in.out.output_column = 10;
    in.out.justify_width = c.width;
    EXPECT_EQ(print_symbol(in, in.con_out, abc), c.result);
    EXPECT_EQ(t.out(), c.text);
    EXPECT_EQ(in.out.output_column, 10 + c.result);
    // The width serves one print and is then cleared, so a caller must set it again for the next
    // value.
    EXPECT_EQ(in.out.justify_width, 0);
  }
}

TEST(Symbols, StoreAtSlotForImages) {
  test_console t;
  interp& in = t.in;
  init_core(in, 2000);
  // A slot is acceptable if it is free or already holds the same text. Another text in it, or an
  // id outside 0 to 2410, is refused, and symbol_fits is asked before store_symbol_at.
  EXPECT_TRUE(symbol_fits(in, 577, "nil", 3));  // already there: fine
  EXPECT_FALSE(symbol_fits(in, 577, "other", 5));
  EXPECT_FALSE(symbol_fits(in, 2411, "x", 1));
  EXPECT_FALSE(symbol_fits(in, -1, "x", 1));
  ASSERT_TRUE(symbol_fits(in, 40, "x", 1));
  store_symbol_at(in, 40, "x", 1);
  // Storing nil again in its own slot is harmless and does not raise the count, which covers nil
  // and x alone.
  store_symbol_at(in, 577, "nil", 3);
  EXPECT_EQ(in.symbols.atom_count, 2);
  EXPECT_STREQ(symbol_name(in, 40), "x");
}

// ----------------------------------------------------------- value cells

struct cells {
  // Operands for the comparison table. f30 and f30b are separate cells with the same number, so
  // their equality has to come from the value and not from the pointer.
  value_cell *i2, *i3, *i4, *i5, *im5, *f25, *f30, *f30b, *a, *b;
  explicit cells(interp& in)
      : i2(int_cell(in, 2)),
        i3(int_cell(in, 3)),
        i4(int_cell(in, 4)),
        i5(int_cell(in, 5)),
        im5(int_cell(in, -5)),
        f25(float_cell(in, 2.5)),
        f30(float_cell(in, 3.0)),
        f30b(float_cell(in, 3.0)),
        a(atom_cell(in, intern_symbol(in, "a"))),
        b(atom_cell(in, intern_symbol(in, "b"))) {}
};

TEST(Values, ConstComp) {
  test_console t;
  interp& in = t.in;
  init_core(in);
  cells c(in);
  struct {
    // Numbers compare by value across integer and float. Atoms know only equality: an ordering
    // test with an atom on either side yields 0, even "less or equal" of an atom with itself. Atom
    // and number are unequal, not an error. For same_type, integer and float count as one type.
    token_code code;
    value_cell *x, *y;
    int expected;
  } cases[] = {
      {code::eq, c.i3, c.f30, 1},      {code::lt, c.i2, c.f25, 1},
      {code::eq, c.f30, c.f30b, 1},    {code::eq, c.i3, c.i3, 1},
      {code::ne, c.i3, c.i4, 1},       {code::ne, c.a, c.i5, 1},
      {code::eq, c.a, c.i5, 0},        {code::eq, c.a, c.a, 1},
      {code::eq, c.a, c.b, 0},         {code::ne, c.a, c.b, 1},
      {code::ne, c.a, c.a, 0},         {code::lt, c.a, c.b, 0},
      {code::le, c.a, c.a, 0},         {code::gt, c.b, c.a, 0},
      {code::ge, c.a, c.a, 0},         {code::lt, c.i5, c.a, 0},
      {code::ge, c.a, c.i5, 0},        {code::lt, c.im5, c.i3, 1},
      {code::gt, c.im5, c.i3, 0},      {code::le, c.i3, c.i3, 1},
      {code::ge, c.i3, c.f30, 1},      {code::gt, c.f30, c.f25, 1},
      {code::le, c.f30, c.f25, 0},     {code::same_type, c.i4, c.f25, 1},
      {code::same_type, c.a, c.i4, 0}, {code::same_type, c.i4, c.a, 0},
      {code::same_type, c.a, c.b, 1},
  };
  for (auto& k : cases)
    EXPECT_EQ(o_const_comp(in, k.code, k.x, k.y), k.expected)
        << std::hex << int(k.code);
  // Integers beyond 16 bits compare exactly, with each other and with a
  // float: 2^24 + 1 is not rounded to the float's 2^24.
  value_cell* wide = int_cell(in, 16777217);
  value_cell* f24 = float_cell(in, 16777216.0);
  // Comparing by subtraction would fail here: 2147483647 + 2147483647 does not fit in 32 bits and
  // would wrap to -2, turning "greater" into "less".
  value_cell* big = int_cell(in, 2147483647);
  value_cell* low = int_cell(in, -2147483647);
  EXPECT_EQ(o_const_comp(in, code::gt, wide, f24), 1);
  EXPECT_EQ(o_const_comp(in, code::eq, wide, f24), 0);
  EXPECT_EQ(o_const_comp(in, code::lt, f24, wide), 1);
  EXPECT_EQ(o_const_comp(in, code::gt, big, low), 1);
  EXPECT_EQ(o_const_comp(in, code::lt, big, low), 0);
}

TEST(Values, ConstCompRefusesOtherCodes) {
  test_console t;
  interp& in = t.in;
  init_core(in);
  value_cell* one = int_cell(in, 1);
  try {
    // The call must not return. Reaching the next line means the unknown code was accepted, so
    // that line reports the failure.
    o_const_comp(in, 0x87, one, one);
    ADD_FAILURE() << "no internal error";
  } catch (const program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  if (fatal_writes()) {
    EXPECT_EQ(t.err(), ">>> erro interno: o_const_comp\n");
  }
}

TEST(Values, SharedCells) {
  test_console t;
  interp& in = t.in;
  init_core(in);
  // The cells for 0 and 1 are shared, so repeated requests give the same pointer; 2 already gets a
  // new cell each time. Code that changes a cell in place would therefore alter every user of a
  // shared one.
  EXPECT_EQ(int_cell(in, 1), int_cell(in, 1));
  EXPECT_EQ(int_cell(in, 0), in.values.zero_cell);
  EXPECT_NE(int_cell(in, 2), int_cell(in, 2));
  symbol_id a = intern_symbol(in, "a");
  value_cell* first = atom_cell(in, a);
  EXPECT_EQ(atom_cell(in, a), first);
  EXPECT_EQ(atom_cell(in, in.values.nil_cell->atom), in.values.nil_cell);
  // From here on atom cells are made afresh at every request, even for an atom that was shared
  // before. Equality of atoms must then be read from the atom id, not from the pointer.
  end_atom_sharing(in);
  value_cell* later = atom_cell(in, a);
  EXPECT_NE(later, first);
  EXPECT_NE(atom_cell(in, a), later);
  EXPECT_EQ(later->tag, code::atom);
  EXPECT_EQ(later->atom, a);
}

TEST(Values, ReleaseFreesAtZero) {
  test_console t;
  interp& in = t.in;
  init_core(in);
  value_cell* c = int_cell(in, 7);
  // Two holds need two releases: the first leaves the cell intact and the second brings the count
  // to zero and frees it.
  hold_cell(c);
  hold_cell(c);
  release_cell(in, c);
  EXPECT_EQ(c->tag, code::integer);
  release_cell(in, c);
  EXPECT_TRUE(ops5_test::cell_freed(c));
  EXPECT_EQ(in.values.free.head, c);
  // The free list works as a stack, so the cell freed last is handed out next. Any pointer kept
  // past the last release would soon see another value.
  EXPECT_EQ(new_cell(in), c);  // reused first
  // Shared cells survive an unbalanced release.
  release_cell(in, in.values.nil_cell);
  // Neither cell was held before this release, yet both must stay alive, because other code keeps
  // using them through in.values.
  release_cell(in, int_cell(in, 1));
  EXPECT_EQ(in.values.nil_cell->tag, code::atom);
  EXPECT_EQ(in.values.one_cell->tag, code::integer);
  EXPECT_NE(new_cell(in), in.values.nil_cell);
  EXPECT_EQ(in.values.temporaries, nullptr);  // recorded only while running
}

TEST(Values, SweepKeepsSharedAtoms) {
  test_console t;
  interp& in = t.in;
  init_core(in);
  // New cells are recorded as temporaries while this flag is set, so it must be on before the atom
  // cell is made; otherwise the sweep would have nothing to examine.
  in.eval.running = true;
  value_cell* a = atom_cell(in, intern_symbol(in, "a"));
  sweep_temporaries(in);
  in.eval.running = false;
  EXPECT_EQ(a->tag, code::atom);
  EXPECT_EQ(atom_cell(in, intern_symbol(in, "a")), a);
}

// A holder that lets go of a shared atom (a constant of a top-level call
// before any element exists) leaves it in the sharing table: the next
// use of the atom must get a live cell, not a freed one.
TEST(Values, ReleaseKeepsSharedAtoms) {
  test_console t;
  interp& in = t.in;
  init_core(in);
  symbol_id id = intern_symbol(in, "a");
  value_cell* a = atom_cell(in, id);
  hold_cell(a);
  release_cell(in, a);
  EXPECT_EQ(a->tag, code::atom);
  EXPECT_EQ(atom_cell(in, id), a);
  // Had the release put the cell on the free list, it would be the first one reused and this would
  // fail.
  EXPECT_NE(new_cell(in), a);
}

TEST(Values, SweepFreesUnstoredCellsOnce) {
  test_console t;
  interp& in = t.in;
  init_core(in);
  // Needed so that the cells here follow the ordinary rules of counting and sweeping, without the
  // protection of the sharing table.
  end_atom_sharing(in);
  in.eval.running = true;
  value_cell* loose = int_cell(in, 7);
  value_cell* kept = float_cell(in, 1.5);
  hold_cell(kept);
  // Freed and made again within the firing: listed twice.
  value_cell* again = int_cell(in, 8);
  hold_cell(again);
  release_cell(in, again);
  // The new 9 takes over the cell just freed by the 8, so the same address is recorded a second
  // time.
  EXPECT_EQ(int_cell(in, 9), again);
  // Four entries for three cells: 7, 1.5, and the reused cell twice. The sweep must cope with the
  // repeat, as freeing that cell twice would link the free list into a loop.
  EXPECT_EQ(list_length(in.values.temporaries), 4);
  sweep_temporaries(in);
  in.eval.running = false;
  EXPECT_EQ(in.values.temporaries, nullptr);
  EXPECT_TRUE(ops5_test::cell_freed(loose));
  EXPECT_TRUE(ops5_test::cell_freed(again));
  EXPECT_EQ(kept->tag, code::flt);
  // The sweep spares a held cell without touching its count, so one release is still enough to
  // free it below.
  EXPECT_EQ(kept->refs, 1);
  // The free list holds each swept cell exactly once.
  std::set<value_cell*> seen;
  for (value_cell* f : ops5_test::free_records(
           in.values.free.head, [](value_cell* c) { return c->next_free; }))
    EXPECT_TRUE(seen.insert(f).second);
  EXPECT_EQ(seen, (std::set<value_cell*>{loose, again}));
  EXPECT_EQ(ops5_test::free_list_cells(in), 4);  // the list cells came back
  release_cell(in, kept);
  EXPECT_TRUE(ops5_test::cell_freed(kept));
}

TEST(Values, Accessors) {
  test_console t;
  interp& in = t.in;
  init_core(in);
  // Conversion to an integer cuts toward zero, so -2.7 becomes -2 and not -3.
  EXPECT_EQ(int_value(in, float_cell(in, 2.7)), 2);
  EXPECT_EQ(int_value(in, float_cell(in, -2.7)), -2);
  EXPECT_EQ(int_value(in, float_cell(in, 40000.0)), 40000);
  // The lowest 32-bit integer is still in range; the limit check must not reject it.
  EXPECT_EQ(int_value(in, float_cell(in, -2147483648.0)), INT32_MIN);
  EXPECT_FALSE(in.eval.action_error);
  EXPECT_EQ(int_value(in, int_cell(in, -12)), -12);
  EXPECT_FLOAT_EQ(float_value(in, int_cell(in, 3)), 3.0f);
  EXPECT_FLOAT_EQ(float_value(in, float_cell(in, 0.1)), 0.1f);
  symbol_id a = intern_symbol(in, "a");
  EXPECT_EQ(atom_value(in, atom_cell(in, a)), a);
  EXPECT_FALSE(in.eval.action_error);
  // Must come before the failing call: captured output accumulates, and the later check expects
  // the error message to be all there is.
  EXPECT_EQ(t.out(), "");
  EXPECT_EQ(int_value(in, float_cell(in, 3e9)), 0);  // beyond 32 bits
  EXPECT_TRUE(in.eval.action_error);
  EXPECT_EQ(t.out(), "*** erro de execucao: fora do limite\n");
}

TEST(Values, AccessorsRaiseRunErrors) {
  if (!run_error_writes()) GTEST_SKIP() << "run_error not built yet";
  struct {
    int which;
    const char* message;
  } cases[] = {{0, "*** erro de execucao: esperado numero\n"},
               {1, "*** erro de execucao: esperado numero\n"},
               {2, "*** erro de execucao: esperado atomo\n"}};
  for (auto& c : cases) {
    test_console t;
    interp& in = t.in;
    init_core(in);
    value_cell* atom = in.values.nil_cell;
    int got = c.which == 0   ? int_value(in, atom)
              : c.which == 1 ? static_cast<int>(float_value(in, atom))
                             : atom_value(in, int_cell(in, 5));
    // A wrong kind of cell does not stop the caller: the accessor prints the message, raises
    // action_error and returns 0. Since 0 is also a legal result, callers have to look at the
    // flag.
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(in.eval.action_error);
    EXPECT_EQ(t.out(), c.message);
  }
}

TEST(Values, Print) {
  struct {
    int kind;  // 0 integer, 1 float, 2 atom, 3 freed
    double v;
    int16_t width;
    const char* text;
    int result;
  } cases[] = {
      {0, -45, 6, "   -45", 6},  {0, -45, 3, "-45", 3},
      {0, 12345, 0, "12345", 5}, {1, 2.5, 0, "2.5", 3},
      {1, 2.5, 5, "  2.5", 5},   {1, 1e10, 0, "1e+10", 5},
      {1, 0.1, 0, "0.1", 3},     {2, 0, 5, "  nil", 5},
      {3, 0, 4, "#", 1},
  };
  for (auto& c : cases) {
    test_console t;
    interp& in = t.in;
    init_core(in);
    value_cell* cell = c.kind == 0   ? int_cell(in, static_cast<int16_t>(c.v))
                       : c.kind == 1 ? float_cell(in, c.v)
                       : c.kind == 2 ? in.values.nil_cell
                                     : new_cell(in);
    in.out.output_column = 1;
    // Set after the cell is made and just before printing, so that the checks below see the effect
    // of print_value alone.
    in.out.justify_width = c.width;
    EXPECT_EQ(print_value(in, in.con_out, cell), c.result) << c.text;
    EXPECT_EQ(t.out(), c.text);
    if (c.kind == 3) {  // a freed cell changes nothing else
      EXPECT_EQ(in.out.output_column, 1);
      EXPECT_EQ(in.out.justify_width, c.width);
    } else {
      EXPECT_EQ(in.out.output_column, 1 + c.result);
      EXPECT_EQ(in.out.justify_width, 0);
    }
  }
}

// ------------------------------------------------------------ list cells

std::vector<int32_t> ints(list_cell* l) {
  // Walks a list of integers: next_int stores the element in x and returns the following cell, so
  // l is already advanced when x is saved. A null list gives an empty vector.
  std::vector<int32_t> v;
  int32_t x = 0;
  while (l) {
    l = next_int(l, x);
    v.push_back(x);
  }
  return v;
}

TEST(Lists, AppendPrependIterate) {
  test_console t;
  interp& in = t.in;
  list_cell* a = nullptr;
  list_cell* p = nullptr;
  for (int v : {1, 2, 3}) {
    // Both calls return the head, which the caller must store: a null list becomes its first cell,
    // and prepending changes the head each time.
    a = append_int(in, a, v);
    p = prepend_int(in, p, v);
  }
  EXPECT_EQ(ints(a), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(ints(p), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_TRUE(holds_int(a, 2));
  EXPECT_FALSE(holds_int(a, 4));
  // At the end of a list next_int returns null and leaves its output alone, so a loop must test
  // the list and not the variable.
  int32_t untouched = 99;
  EXPECT_EQ(next_int(nullptr, untouched), nullptr);
  EXPECT_EQ(untouched, 99);
  // A pair list alternates integers and pointers.
  int x = 0;
  list_cell* pairs = append_ptr(in, append_int(in, nullptr, 5), &x);
  int32_t pos = 0;
  int* ptr = nullptr;
  // The readers must be called in the order the pair was built: next_int steps over the 5 and
  // hands the pointer cell to next_ptr_as.
  list_cell* rest = next_ptr_as(next_int(pairs, pos), ptr);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(ptr, &x);
  EXPECT_EQ(rest, nullptr);
  void* first = nullptr;
  EXPECT_EQ(first_ptr(pairs->next, first), &x);
  EXPECT_EQ(first_ptr(nullptr, first), nullptr);
}

TEST(Lists, RemoveInt) {
  struct {
    // Covers the middle, the head, the tail and a missing value.
    int32_t v;
    std::vector<int32_t> left;
  } cases[] = {{2, {1, 3}}, {1, {2, 3}}, {3, {1, 2}}, {4, {1, 2, 3}}};
  for (auto& c : cases) {
    test_console t;
    interp& in = t.in;
    list_cell* l = nullptr;
    for (int v : {1, 2, 3}) l = append_int(in, l, v);
    list_cell* second = l->next;
    list_cell* head = remove_int(in, l, c.v);
    EXPECT_EQ(ints(head), c.left) << c.v;
    if (c.v == 1) {
      // Removing the head returns the old second cell itself; the rest of the list is not copied.
      EXPECT_EQ(head, second);
    }
    // A removed cell goes straight back to the free list, and a failed search gives back none.
    EXPECT_EQ(ops5_test::free_list_cells(in), c.v == 4 ? 0 : 1);
  }
}

TEST(Lists, RemovePtr) {
  test_console t;
  interp& in = t.in;
  // Both integers are 0, so the removal must go by address; comparing what they point to would
  // take the wrong one.
  int a = 0, b = 0;
  list_cell* l = append_ptr(in, append_ptr(in, nullptr, &a), &b);
  l = remove_ptr(in, l, &b);
  EXPECT_EQ(list_length(l), 1);
  EXPECT_EQ(l->p, &a);
  EXPECT_EQ(remove_ptr(in, l, &b), l);
}

TEST(Lists, FreeListReturnsChainInOrder) {
  test_console t;
  interp& in = t.in;
  list_cell* l = nullptr;
  for (int v : {1, 2, 3}) l = append_int(in, l, v);
  std::vector<list_cell*> cells = {l, l->next, l->next->next};
  free_cell(in, nullptr);  // ignored
  free_list(in, l);
  EXPECT_EQ(in.lists.free.head, cells[0]);
  // Three new elements get the three old cells, first to last, so the chain was put on the free
  // list whole and in order, and no memory was taken from a new chunk.
  for (list_cell* c : cells) EXPECT_EQ(int_element(in, 0), c);
  EXPECT_EQ(in.main_area.chunks_taken, 1);
}

TEST(Lists, FreeListRefusesNonList) {
  test_console t;
  interp& in = t.in;
  list_cell* l = nullptr;
  for (int v : {1, 2, 3}) l = append_int(in, l, v);
  // Spoils the middle cell, so a check of the first cell alone would miss it.
  l->next->tag = code::atom;
  free_list(in, l);
  EXPECT_EQ(t.out(), "liberacao de nao-lista: 202\n");
  EXPECT_TRUE(in.eval.action_error);
  // The list is examined to its end before anything is freed. Freeing along the way would already
  // have given up the first cell, leaving the caller with a half-released list.
  EXPECT_EQ(in.lists.free.head, nullptr);
  EXPECT_EQ(list_length(l), 3);
}

TEST(Lists, FindByKey) {
  struct rec {
    // list_find_by_key is not told the record type, so the key has to sit where it expects it: at
    // the start of the record.
    symbol_id key;
    int payload;
  } r1{7, 1}, r2{9, 2}, r3{9, 3};
  test_console t;
  interp& in = t.in;
  list_cell* l = nullptr;
  for (rec* r : {&r1, &r2, &r3}) l = append_ptr(in, l, r);
  // Two records share key 9, and the one nearer the head wins.
  EXPECT_EQ(list_find_by_key(l, 9), &r2);
  EXPECT_EQ(list_find_by_key(l, 7), &r1);
  EXPECT_EQ(list_find_by_key(l, 8), nullptr);
  EXPECT_EQ(list_find_by_key(nullptr, 7), nullptr);
}

// ------------------------------------------------------------ tree cells

TEST(Trees, CompactCopyKeepsShapeInSmallestForms) {
  test_console t;
  interp& in = t.in;
  int v1 = 0, v2 = 0, v3 = 0;
  // root(v1) -left-> halt leaf (no value); root -right-> mid(v2) -right->
  // end(v3); mid -left-> wrapper (no value) -right-> leaf(v1)
  tree_cell* root = new_tree_cell(in, 0x10, &v1);
  tree_cell* halt = new_tree_cell(in, code::kw_halt, nullptr);
  tree_cell* mid = new_tree_cell(in, code::constant, &v2);
  tree_cell* end = new_tree_cell(in, code::constant, &v3);
  tree_cell* wrap = new_tree_cell(in, 0x11, nullptr);
  tree_cell* leaf = new_tree_cell(in, 0x12, &v1);
  set_left(root, halt);
  append_right(root, mid);
  // append_right goes down the chain of right links and adds at its end, so end hangs below mid
  // and does not replace it.
  append_right(root, end);
  set_right(wrap, leaf);
  set_left(mid, wrap);
  EXPECT_EQ(tc_right(mid), end);
  EXPECT_EQ(in.trees.full_cells, 6);
  // Releasing a null tree is allowed and does nothing.
  release_tree(in, nullptr);

  tree_cell* c = compact_copy(in, root);
  // The form says which of the three links a cell has room for: 0 none, 1 value, 2 value and left,
  // 3 value and right, 4 left, 5 right, 6 left and right, 7 all. These are not bit flags, so they
  // cannot be combined or tested with masks.
  EXPECT_EQ(c->form, 7);
  EXPECT_EQ(c->kind, 0x10);
  EXPECT_EQ(tc_value(c), &v1);
  tree_cell* h = tc_left(c);
  EXPECT_EQ(h->form, 0);
  EXPECT_EQ(h->kind, code::kw_halt);
  tree_cell* m = tc_right(c);
  EXPECT_EQ(m->form, 7);  // value, left and right
  EXPECT_EQ(tc_value(m), &v2);
  tree_cell* e = tc_right(m);
  EXPECT_EQ(e->form, 1);
  EXPECT_EQ(tc_value(e), &v3);
  EXPECT_EQ(tc_left(e), nullptr);
  EXPECT_EQ(tc_right(e), nullptr);
  tree_cell* w = tc_left(m);
  EXPECT_EQ(w->form, 5);
  // The wrapper has room for a right link only. The accessors return null for links that a form
  // lacks, so readers need not know the form, while direct access to the fields would go wrong.
  EXPECT_EQ(tc_value(w), nullptr);
  EXPECT_EQ(tc_left(w), nullptr);
  tree_cell* l = tc_right(w);
  EXPECT_EQ(l->form, 1);
  EXPECT_EQ(tc_value(l), &v1);
  // Six cells built by hand plus the copies of root and mid, which have all three links and so
  // stay full size. The copied halt leaf has no link; end, wrapper and leaf have one each.
  EXPECT_EQ(in.trees.full_cells, 8);
  EXPECT_EQ(in.trees.no_ptr_cells, 1);
  EXPECT_EQ(in.trees.one_ptr_cells, 3);
  EXPECT_EQ(in.trees.two_ptr_cells, 0);

  // A value with a right sibling takes form 3; its left reads null.
  tree_cell* a = new_tree_cell(in, code::constant, &v1);
  set_right(a, new_tree_cell(in, code::constant, &v2));
  tree_cell* ca = compact_copy(in, a);
  EXPECT_EQ(ca->form, 3);
  EXPECT_EQ(tc_left(ca), nullptr);
  EXPECT_EQ(tc_value(tc_right(ca)), &v2);
  EXPECT_EQ(in.trees.two_ptr_cells, 1);
  // Value and left: form 2; left and right: form 6; left alone: form 4.
  tree_cell* b = new_tree_cell(in, 1, &v1);
  set_left(b, new_tree_cell(in, 2, &v2));
  EXPECT_EQ(compact_copy(in, b)->form, 2);
  tree_cell* d = new_tree_cell(in, 1, nullptr);
  set_left(d, new_tree_cell(in, 2, &v2));
  EXPECT_EQ(compact_copy(in, d)->form, 4);
  // The copy left d itself unchanged, so it can be extended and copied again in its new shape.
  set_right(d, new_tree_cell(in, 2, &v3));
  tree_cell* cd = compact_copy(in, d);
  EXPECT_EQ(cd->form, 6);
  EXPECT_EQ(tc_value(tc_left(cd)), &v2);
  EXPECT_EQ(tc_value(tc_right(cd)), &v3);
}

TEST(Trees, ReleasedCellsAreReused) {
  test_console t;
  interp& in = t.in;
  tree_cell* root = new_tree_cell(in, 1, nullptr);
  set_left(root, new_tree_cell(in, 2, nullptr));
  set_right(root, new_tree_cell(in, 3, nullptr));
  std::set<tree_cell*> first = {root, tc_left(root), tc_right(root)};
  release_tree(in, root);
  // The order of the two tests matters: the cell's memory is read only if it is not poisoned.
  EXPECT_TRUE(is_poisoned(root) || root->kind == 0);
  std::set<tree_cell*> second;
  for (int i = 0; i < 3; ++i) {
    tree_cell* c = new_tree_cell(in, 9, nullptr);
    // A reused cell must come back with its links cleared, or the old children would reappear in
    // the new tree.
    EXPECT_EQ(tc_left(c), nullptr);
    EXPECT_EQ(tc_right(c), nullptr);
    second.insert(c);
  }
  // The same three addresses return; comparing sets leaves the order of reuse open.
  EXPECT_EQ(first, second);
  // The counter tells how many full cells were ever made, so handing out released ones does not
  // raise it.
  EXPECT_EQ(in.trees.full_cells, 3);
  EXPECT_EQ(in.trees.free.heads[0], nullptr);
}

struct named {
  symbol_id name;
};
// The tables store bare record pointers and get the name through this callback, so insert, lookup
// and remove on one table must all be given the same one.
symbol_id name_of(const void* r) {
  return static_cast<const named*>(r)->name;
}

TEST(Trees, OrderedTable) {
  test_console t;
  interp& in = t.in;
  symbols_init(in, 100);
  const char* names[] = {"m", "t", "c", "x", "p", "a", "e", "r"};
  std::vector<named> recs;
  // All records are in place before any is inserted: the table keeps their addresses, and a later
  // push_back could move the vector's contents and leave those pointers dangling.
  for (const char* n : names) recs.push_back({intern_symbol(in, n)});
  tree_cell* root = nullptr;
  for (named& r : recs) root = table_insert(in, root, code::kw_p, &r, name_of);
  EXPECT_EQ(root->kind, code::kw_p);
  EXPECT_EQ(tc_value_as<named>(root), &recs[0]);
  // Greater names to the left.
  EXPECT_EQ(tc_value(tc_left(root)), &recs[1]);
  EXPECT_EQ(tc_value(tc_right(root)), &recs[2]);
  named dup{recs[3].name};
  int before = in.trees.full_cells;
  // A duplicate name changes nothing: same root, no new cell, and the lookups below still find the
  // first record rather than dup.
  EXPECT_EQ(table_insert(in, root, code::kw_p, &dup, name_of), root);
  EXPECT_EQ(in.trees.full_cells, before);
  for (named& r : recs) EXPECT_EQ(table_lookup(in, root, r.name, name_of), &r);
  EXPECT_EQ(table_lookup(in, root, intern_symbol(in, "zz"), name_of), nullptr);
  EXPECT_EQ(table_lookup(in, nullptr, recs[0].name, name_of), nullptr);
}

TEST(Trees, TableRemove) {
  // Names inserted in order; each case removes one and checks the rest.
  const char* names[] = {"m", "t", "c", "x", "p", "a", "e", "r"};
  struct {
    // The insertion order gives m at the root, t to its left with x and p below it, c to its right
    // with e and a, and r to the left of p. The kinds of removal listed here depend on that shape.
    const char* gone;
    const char* new_root;
  } cases[] = {
      {"m", "t"},  // two subtrees at the root
      {"t", "m"},  // two subtrees below the root
      {"c", "m"},  // two subtrees on the smaller side
      {"x", "m"},  // leaf
      {"p", "m"},  // one subtree
      {"q", "m"},  // absent
  };
  for (auto& c : cases) {
    test_console t;
    interp& in = t.in;
    symbols_init(in, 100);
    std::vector<named> recs;
    for (const char* n : names) recs.push_back({intern_symbol(in, n)});
    tree_cell* root = nullptr;
    for (named& r : recs)
      root = table_insert(in, root, code::kw_p, &r, name_of);
    // Interning q yields a valid id with no record in the table, so the absent case tests a failed
    // search and not a bad id.
    symbol_id gone = intern_symbol(in, c.gone);
    root = table_remove(in, root, gone, name_of);
    EXPECT_EQ(name_of(tc_value(root)), intern_symbol(in, c.new_root)) << c.gone;
    // Looks up every record after each removal, since a wrongly hung subtree would lose names far
    // from the one removed.
    for (named& r : recs)
      EXPECT_EQ(table_lookup(in, root, r.name, name_of),
                r.name == gone ? nullptr : &r)
          << c.gone << " lost " << symbol_name(in, r.name);
  }
  // The smaller subtree hangs below the smallest name of the greater one.
  test_console t;
  interp& in = t.in;
  symbols_init(in, 100);
  std::vector<named> recs;
  for (const char* n : names) recs.push_back({intern_symbol(in, n)});
  tree_cell* root = nullptr;
  for (named& r : recs) root = table_insert(in, root, code::kw_p, &r, name_of);
  // The greater subtree, headed by t, moves up to the root. Its smallest name is p, reached by one
  // step to the right, and c is attached there: all of c's names are below m and so below p, which
  // keeps the order intact.
  root = table_remove(in, root, recs[0].name, name_of);  // m
  tree_cell* p = tc_right(root);                         // t -> p
  ASSERT_EQ(tc_value(p), &recs[4]);
  EXPECT_EQ(tc_value(tc_right(p)), &recs[2]);  // p -> c
}

}  // namespace

namespace {

// The helpers other suites build on.
TEST(TestUtil, RunsTheProgram) {
  // With empty input the program prints its prompt once, meets the end of input and leaves with
  // status 0.
  ops5_test::run_result r = ops5_test::run_ops5("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ops5: ");
  EXPECT_EQ(r.err, "");
  // A bad option is refused before the prompt appears: standard output stays empty, and the
  // message goes to the error stream with status 1.
  r = ops5_test::run_ops5("", {"/T0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ">>> erro: fora limites: 0\n");
}

TEST(TestUtil, ConsoleCapturesBothStreams) {
  test_console t("abc");
  EXPECT_EQ(fgetc(t.in.con_in), 'a');
  fputs("out", t.in.con_out);
  fputs("err", t.in.con_err);
  EXPECT_EQ(t.out(), "out");
  EXPECT_EQ(t.err(), "err");
  fputs("+", t.in.con_out);
  // Reading the captured text does not consume it, so later checks see everything written so far
  // and not just the new part.
  EXPECT_EQ(t.out(), "out+");
}

}  // namespace
