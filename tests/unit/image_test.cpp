// Program image, save and info: byte layout, round trips, refusals.
#include "program/image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/action_code.h"
#include "compiler/condition_code.h"
#include "interp.h"
#include "match/beta.h"
#include "program/info.h"
#include "program/info_commands.h"
#include "reader/lexer.h"
#include "shell/shell.h"
#include "test_files.h"
#include "test_util.h"

using namespace ops5;
using ops5_test::without_prompts;

namespace {

// One interpreter on memory streams.  `run` feeds console input through
// the whole program; `fresh` only starts it up.
struct console {
  // The input stream reads this buffer in place, so the string has to stay put and unchanged for
  // as long as in_f is open.
  std::string input;
  // open_memstream allocates these two output buffers and updates each pointer and length when its
  // stream is flushed or closed. Before that the values may be stale, so go through out() and
  // err() instead of reading them directly.
  char* out_buf = nullptr;
  size_t out_len = 0;
  char* err_buf = nullptr;
  size_t err_len = 0;
  FILE* in_f = nullptr;
  FILE* out_f = nullptr;
  FILE* err_f = nullptr;
  std::unique_ptr<interp> in;
  // Stays -1 until run has stored what run_main returned. A case that uses only fresh never sets
  // it.
  int status = -1;

  // The added newline ends the last command. It also keeps the buffer at one byte or more when the
  // text is empty, since some C libraries refuse a memory stream of size zero.
  explicit console(std::string text) : input(std::move(text) + "\n") {
    in_f = fmemopen(input.data(), input.size(), "r");
    out_f = open_memstream(&out_buf, &out_len);
    err_f = open_memstream(&err_buf, &err_len);
    in = std::make_unique<interp>(in_f, out_f, err_f);
  }
  // The arguments are command-line switches such as /P, without a program name. run_main starts
  // the interpreter up itself, so a case calls either run or fresh on one console, not both.
  void run(std::vector<const char*> args = {}) {
    status = run_main(*in, static_cast<int>(args.size()), args.data());
  }
  // The size is set before start_interp because the symbol table is laid out at start-up. An image
  // stores slot numbers, so the default here has to be the size small_image was pinned under:
  // 2000, which gives 2411 slots.
  void fresh(int32_t symtab_size = 2000) {
    in->opt.symtab_size = symtab_size;
    start_interp(*in);
  }
  // The flush brings out_buf and out_len up to date. The result is a copy, so it stays valid when
  // later output makes the stream move its buffer.
  std::string out() {
    fflush(out_f);
    return {out_buf, out_len};
  }
  std::string err() {
    fflush(err_f);
    return {err_buf, err_len};
  }
  ~console() {
    // The interpreter goes first because it was built on the three streams. The buffers are freed
    // last, since fclose on a memory stream still writes to its buffer and the caller owns that
    // buffer afterwards.
    in.reset();
    fclose(in_f);
    fclose(out_f);
    fclose(err_f);
    free(out_buf);
    free(err_buf);
  }
};

using ops5_test::file_text;
using ops5_test::temp_dir;

// Gives an empty vector when the file cannot be opened, so a missing file shows up in a comparison
// as zero bytes.
std::vector<uint8_t> file_bytes(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// What a program state looks like from outside, for "nothing changed".
struct program_shape {
  // Atoms and occupied slots are kept apart on purpose. A refused read that left an atom in the
  // table but put the count back would show only in used_slots.
  int32_t atoms, used_slots, classes, attrs, prods, var_defs;
  bool decl_open, listing;
  bool operator==(const program_shape&) const = default;
};
// Counts the occupied slots by walking the whole symbol table, not by trusting atom_count. Call it
// after start-up, once before and once after the operation under test.
program_shape shape(const interp& in) {
  int32_t used = 0;
  for (int32_t i = 0; i < in.symbols.slot_count; ++i)
    used += symbol_used(in, i);
  return {in.symbols.atom_count,      used,           in.decls.class_count,
          in.decls.attr_count,        in.prods.count, in.vars.var_def_count,
          in.decls.declarations_open, in.listing.on};
}

// ---- a small program built through the interfaces, and its image --------

// (literalize goal status n)
// (p start {(goal ^status active ^n <n> << -2 2.5 >>) <g>}
//    --> (modify <g> ^status done) (write <n>) (halt))
// with a bind variable <b>, and <n> and <b> rebound as a firing leaves
// them: neither rebinding may reach the image.
void build_small_program(interp& in) {
  // Nine names are interned below. With nil, which start-up has already put in the table, that
  // makes the ten atoms at the head of small_image.
  auto id = [&](const char* t) { return intern_symbol(in, t); };
  symbol_id goal = id("goal"), status = id("status"), n = id("n"),
            active = id("active"), done = id("done"), start = id("start"),
            vn = id("<n>"), vg = id("<g>"), vb = id("<b>");
  // Creation order shows in the image: attributes are written newest first, so n comes before
  // status there. The indexes are field positions within goal; position 0 holds the class name.
  attr_def* a_status = create_attr(in, status, attr_state::scalar);
  a_status->index = 1;
  attr_def* a_n = create_attr(in, n, attr_state::scalar);
  a_n->index = 2;
  list_cell* attrs = append_ptr(in, nullptr, a_status);
  attrs = append_ptr(in, attrs, a_n);
  create_class(in, goal, attrs);
  // The last two arguments are the condition element and the field, so <n> is bound at element 1,
  // field 2. A bind variable has no such place and gets 0, 0; an element variable has an element
  // but no field.
  var_def* d_n = new_var_def(in, vn, var_kind::field, 1, 2);
  var_def* d_b = new_var_def(in, vb, var_kind::bound, 0, 0);
  var_def* d_g = new_var_def(in, vg, var_kind::element, 1, 0);
  list_cell* vars = append_ptr(in, nullptr, d_n);
  vars = append_ptr(in, vars, d_b);
  list_cell* evars = append_ptr(in, nullptr, d_g);
  production* p = create_production(in, start, vars, evars);
  p->test_count = 3;
  // These changes come after create_production, as they would in a running program. The image must
  // still give <n> as a field variable and <b> as a bound one, with no binding for either. Writing
  // the current kind would put run-time state into the file.
  d_n->kind = var_kind::bound;  // rebound by a bind while firing
  d_n->binding = p;
  d_b->kind = var_kind::made;  // rebound by a cbind while firing
  d_b->binding = p;

  // (goal ^status active ^n <n> ^3 << -2 2.5 >>), with its class first.
  condition_code_draft c;
  // One integer and one float, so that both number forms appear in the pinned bytes: -2 as fe ff
  // and 2.5 as 00 00 20 40, low byte first.
  value_cell* alternatives[] = {int_cell(in, -2), float_cell(in, 2.5)};
  const cond_test tests[] = {c.constant(code::eq, atom_cell(in, goal)),
                             c.constant(code::eq, atom_cell(in, active)),
                             variable_test(code::eq, d_n),
                             disjunction_test(c.add(alternatives))};
  // Each field carries its position, its attribute if it has one, and a span of exactly one test.
  // Position 3 lies past the two declared attributes, so its attribute is null and the image can
  // name it by number only.
  const cond_field fields[] = {{0, nullptr, c.add({&tests[0], 1})},
                               {1, a_status, c.add({&tests[1], 1})},
                               {2, a_n, c.add({&tests[2], 1})},
                               {3, nullptr, c.add({&tests[3], 1})}};
  c.elements.push_back(condition_element{ce_kind::positive, c.add(fields)});

  action_code_draft d;
  // The field item stands for ^status done: the attribute and its position 1 are both given, and
  // the value is a constant operand.
  field_item to_done{};
  to_done.where = position_kind::at;
  to_done.position = 1;
  to_done.attr = a_status;
  to_done.value = operand_term(d.constant(atom_cell(in, done)));
  action modify{};
  modify.kind = action_kind::modify;
  // The modify names its element through the variable <g>, not by number, so the image has to
  // carry a reference to an element variable as well as one to a field variable in the write that
  // follows.
  modify.modify.element = variable_operand(d_g);
  modify.modify.items = d.add(std::span<const field_item>(&to_done, 1));
  const term shown = operand_term(variable_operand(d_n));
  action write{};
  write.kind = action_kind::write;
  write.terms.terms = d.add(std::span<const term>(&shown, 1));
  action halt{};
  halt.kind = action_kind::halt;
  // List order is firing order and also byte order: modify, write and halt follow one another in
  // the last 21 bytes of small_image.
  d.actions = {modify, write, halt};
  // The drafts are only working copies. Storing them gives the production the condition and action
  // code that image_bytes writes out, so this comes after both drafts are complete.
  p->conditions = store_condition_code(in, c);
  p->actions = store_action_code(in, d);
}

// Slots under /T 2000 (2411 slots): nil 577, goal 811, status 1926, n 110,
// active 820, done 1440, start 1344, <n> 1761, <g> 2380, <b> 1100.
const std::vector<uint8_t> small_image = {
    // symbols: 10 atoms in slot order
    0x0a, 0x00, 0x6e, 0x00, 0x01, 'n', 0x41, 0x02, 0x03, 'n', 'i', 'l', 0x2b,
    0x03, 0x04, 'g', 'o', 'a', 'l', 0x34, 0x03, 0x06, 'a', 'c', 't', 'i', 'v',
    'e', 0x4c, 0x04, 0x03, '<', 'b', '>', 0x40, 0x05, 0x05, 's', 't', 'a', 'r',
    't', 0xa0, 0x05, 0x04, 'd', 'o', 'n', 'e', 0xe1, 0x06, 0x03, '<', 'n', '>',
    0x86, 0x07, 0x06, 's', 't', 'a', 't', 'u', 's', 0x4c, 0x09, 0x03, '<', 'g',
    '>',
    // attributes, newest first: n (state 1, index 2), status (1, 1)
    0x02, 0x00, 0x6e, 0x00, 0x01, 0x02, 0x86, 0x07, 0x01, 0x01,
    // classes: goal with status, n
    0x01, 0x00, 0x2b, 0x03, 0x02, 0x86, 0x07, 0x6e, 0x00,
    // productions: start, test count 3
    0x01, 0x00, 0x40, 0x05, 0x03,
    // variables: <n> kind 1 ce 1 field 2; <b> kind 3
    0x02, 0xe1, 0x06, 0x01, 0x00, 0x01, 0x02, 0x00, 0x00, 0x4c, 0x04, 0x03,
    0x00, 0x00, 0x00, 0x00, 0x00,
    // element variables: <g> kind 2 ce 1
    0x01, 0x4c, 0x09, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00,
    // left-hand side
    0x95, 'L', 0x00, 'B', 0x80, 'L', 0xcf, 0xca, 0x2b, 0x03, 'N', 0x01, 'B',
    0x80, 'L', 0xcf, 0xca, 0x34, 0x03, 'N', 0x02, 'B', 0x80, 'L', 0xcd, 0xe1,
    0x06, 'N', 0x03, 'L', 0x8d, 'L', 0xcf, 0xcc, 0xfe, 0xff, 'R', 0xcf, 0xcb,
    0x00, 0x00, 0x20, 0x40, 'N',
    // actions
    0x9c, 'B', 0xcd, 0x4c, 0x09, 'L', 0x01, 'L', 0xcf, 0xca, 0xa0, 0x05, 'N',
    0xa1, 'B', 0xcd, 0xe1, 0x06, 'N', 0x9d, 'N'};

// Compares the writer with bytes fixed by hand, so a change of format fails here even if reader
// and writer change together and every round trip still works.
TEST(ImageBytes, SmallProgramPinned) {
  console c("");
  c.fresh();
  build_small_program(*c.in);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(image_bytes(*c.in, bytes));
  EXPECT_EQ(bytes, small_image);
}

// Follows the bytes through two generations. Interpreter b reads the pinned image and writes a
// second one; c reads that and writes a third, which must equal the first.
TEST(ImageBytes, ReadRestoresProgramAndTwoReadsRestoreTheBytes) {
  console b(""), c("");
  b.fresh();
  ASSERT_TRUE(read_image_bytes(*b.in, small_image)) << b.out();
  interp& in = *b.in;
  EXPECT_EQ(in.prods.count, 1);
  EXPECT_EQ(in.decls.class_count, 1);
  EXPECT_EQ(in.decls.attr_count, 2);
  EXPECT_EQ(in.symbols.atom_count, 10);
  // Reading a program ends the declaration phase and turns listing off, although the image holds
  // no byte labelled for either state.
  EXPECT_FALSE(in.decls.declarations_open);
  EXPECT_FALSE(in.listing.on);
  production* p = find_production(in, find_symbol(in, "start", 5));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->conditions, nullptr);
  // build_small_program never sets entry, so a value here shows that read did more than copy
  // records back.
  EXPECT_NE(p->entry, nullptr);
  // The var lists come back reversed, their records as the parser made them.
  ASSERT_EQ(list_length(p->vars), 2);
  auto* first = static_cast<var_def*>(p->vars->p);
  EXPECT_EQ(first->name, find_symbol(in, "<b>", 3));
  EXPECT_EQ(first->kind, var_kind::bound);
  EXPECT_EQ(first->binding, nullptr);
  // Looked up by name because the list order has changed. Kind and matched_kind both have to be
  // field, although <n> was marked as bound when the image was built.
  var_def* vn = find_by_key(find_symbol(in, "<n>", 3), p->vars);
  ASSERT_NE(vn, nullptr);
  EXPECT_EQ(vn->kind, var_kind::field);
  EXPECT_EQ(vn->matched_kind, var_kind::field);
  EXPECT_EQ(vn->ce, 1);
  EXPECT_EQ(vn->field, 2);

  std::vector<uint8_t> second;
  ASSERT_TRUE(image_bytes(in, second));
  // A read adds each record in front of the earlier ones, so n, status comes back as status, n.
  // The next read turns the order round again, which is why equality is checked on the third image
  // and not here.
  EXPECT_NE(second, small_image);  // attribute and var orders reversed
  c.fresh();
  ASSERT_TRUE(read_image_bytes(*c.in, second)) << c.out();
  std::vector<uint8_t> third;
  ASSERT_TRUE(image_bytes(*c.in, third));
  EXPECT_EQ(third, small_image);
}

// Covers each length from 0 to 184 of the 185 bytes, so a cut falls inside every section and also
// on the borders between them. A fresh interpreter for each length keeps one refusal from hiding
// the effects of another.
TEST(ImageBytes, EveryTruncationIsRefusedAndChangesNothing) {
  for (size_t len = 0; len < small_image.size(); ++len) {
    console c("");
    c.fresh();
    program_shape before = shape(*c.in);
    std::vector<uint8_t> cut(small_image.begin(), small_image.begin() + len);
    EXPECT_FALSE(read_image_bytes(*c.in, cut)) << len;
    EXPECT_EQ(shape(*c.in), before) << len;
    // Only the start of the message is compared, since the section it names depends on where the
    // cut falls.
    EXPECT_NE(c.out().find("*** erro de execucao: leitura "), std::string::npos)
        << len;
  }
}

// Hostile bytes: any single damaged byte is refused or read, never a
// crash, and a refusal changes nothing; what is read also runs.
TEST(ImageBytes, DamagedBytesNeverCrash) {
  // The values take in both ends of the byte range and both sides of the sign bit. They are
  // written over each of the 185 positions in turn.
  const uint8_t damage[] = {0x00, 0x01, 0x7f, 0x80, 0xff};
  temp_dir dir;
  std::string img = dir.file("damaged.img");
  for (size_t at = 0; at < small_image.size(); ++at) {
    for (uint8_t v : damage) {
      // Writing the value that is already there would test the undamaged image.
      if (small_image[at] == v) continue;
      std::vector<uint8_t> b = small_image;
      b[at] = v;
      console c("");
      c.fresh();
      program_shape before = shape(*c.in);
      // This first read is made directly, so that a refusal can be checked against the shape taken
      // before it. Only images accepted here go on to the file and the full run below.
      if (!read_image_bytes(*c.in, b)) {
        EXPECT_EQ(shape(*c.in), before) << at;
        continue;
      }
      std::ofstream(img, std::ios::binary)
          .write(reinterpret_cast<const char*>(b.data()),
                 static_cast<std::streamsize>(b.size()));
      // The element is chosen to match the undamaged rule: 5 goes to ^n, and the -2 after it falls
      // into position 3, where the rule accepts -2 or 2.5. A harmless change therefore still leads
      // to a firing, and the damaged actions are executed as well as loaded.
      console run("(read " + img +
                  ")\n(make goal ^status active ^n 5 -2)\n(run 3)\n(wm)\n");
      run.run();
      // A normal end: status 1 only because an error was reported.
      bool reported =
          !run.err().empty() ||
          run.out().find("*** erro de execucao") != std::string::npos;
      // Damage may change what the program does, so neither output nor working memory is compared.
      // A status that disagrees with the messages would mean that the run ended in some other way.
      EXPECT_EQ(run.status, reported ? 1 : 0) << at << ": " << run.err();
    }
  }
}

// An integer constant beyond 16 bits has a tag of its own (0xd3, i32);
// every other integer keeps the 16-bit form.  The reader refuses a 0xd3
// constant that the 16-bit form could hold, so bytes read are bytes
// written.
TEST(ImageBytes, WideIntegerConstantsHaveTheirOwnTag) {
  console c("");
  c.fresh();
  {
    // The three constants sit on both sides of the 16-bit limits: 70000 is well beyond them,
    // -32768 is the lowest value that fits, and 32768 is the first positive one that does not.
    console src(
        "(literalize a x)\n"
        "(p r (a ^x 70000) --> (make a ^x -32768) (make a ^x 32768))\n");
    src.fresh();
    // The productions are compiled by main_loop after fresh, without run_main, so the interpreter
    // stays open for image_bytes.
    main_loop(*src.in);
    ASSERT_EQ(src.err(), "");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image_bytes(*src.in, bytes));
    // Gives the offset of the first occurrence, or the size of the image when the sequence is
    // absent. That is why the checks below ask for a result less than the size.
    auto find = [&](std::vector<uint8_t> seq) {
      return std::search(bytes.begin(), bytes.end(), seq.begin(), seq.end()) -
             bytes.begin();
    };
    // 70000 is 0x00011170, stored low byte first as 70 11 01 00 behind the constant marker and the
    // wide tag.
    const std::vector<uint8_t> wide70000 = {0xcf, 0xd3, 0x70, 0x11, 0x01, 0x00};
    ptrdiff_t at = find(wide70000);
    ASSERT_LT(at, static_cast<ptrdiff_t>(bytes.size()));
    EXPECT_LT(find({0xcf, 0xcc, 0x00, 0x80}),
              static_cast<ptrdiff_t>(bytes.size()));  // -32768: 16-bit form
    EXPECT_LT(find({0xcf, 0xd3, 0x00, 0x80, 0x00, 0x00}),
              static_cast<ptrdiff_t>(bytes.size()));  // 32768
    ASSERT_TRUE(read_image_bytes(*c.in, bytes)) << c.out();
    std::vector<uint8_t> again;
    ASSERT_TRUE(image_bytes(*c.in, again));
    // One read is enough for equal bytes here: the program has a single attribute and no
    // variables, so there is no order for the read to reverse.
    EXPECT_EQ(again, bytes);
    // 65536 is fine in the wide form; 5 belongs to the 16-bit form.
    for (auto [v, ok] : {std::pair{0x00010000u, true}, {5u, false}}) {
      std::vector<uint8_t> b = bytes;
      // Overwrites the four value bytes that follow the two tag bytes at the found offset, low
      // byte first. 65536 becomes 00 00 01 00 and 5 becomes 05 00 00 00; the length of the image
      // does not change.
      for (int k = 0; k < 4; ++k) b[at + 2 + k] = (v >> (8 * k)) & 0xff;
      console d("");
      d.fresh();
      EXPECT_EQ(read_image_bytes(*d.in, b), ok) << v;
      if (!ok) {
        EXPECT_EQ(d.out(), "*** erro de execucao: leitura regras\n");
      }
    }
  }
}

TEST(ImageBytes, RefusalsNameTheirSection) {
  // Copies the replacement over the bytes from offset at, without inserting or removing any, so
  // later offsets stay valid. The offsets are counted by hand in small_image and have to be
  // recounted if an earlier byte is added or dropped.
  auto with = [](size_t at, std::vector<uint8_t> repl) {
    std::vector<uint8_t> b = small_image;
    std::copy(repl.begin(), repl.end(), b.begin() + at);
    return b;
  };
  // The image has no overall length, so one extra byte can be noticed only after the last
  // production. The complaint therefore names the rules section.
  std::vector<uint8_t> trailing = small_image;
  trailing.push_back(0);
  const std::string table_msg =
      "leitura atomos: imagem incompativel com a tabela de simbolos\n";
  // Each case damages one section and leaves those before it intact, so the section named in the
  // message shows how far the reader came. For example, offset 9 is the first letter of nil, 18
  // the last of goal, 74 the state of attribute n, and 85 the first attribute of class goal.
  struct refusal {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t symtab_size;
    std::string message;
  } cases[] = {
      {"empty file", {}, 2000, "leitura atomos\n"},
      {"another /T: slots beyond the table", small_image, 10, table_msg},
      {"a different atom where nil is", with(9, {'x'}), 2000, table_msg},
      {"an atom probing would not find there", with(18, {'d'}), 2000,
       table_msg},
      {"attribute state out of range", with(74, {9}), 2000,
       "leitura atributos\n"},
      {"class attribute that is no attribute", with(85, {0x2b, 0x03}), 2000,
       "leitura classes\n"},
      {"unknown shape letter", with(121, {'X'}), 2000, "leitura regras\n"},
      {"variable cell of no variable", with(145, {0x6e, 0x00}), 2000,
       "leitura regras\n"},
      {"trailing bytes", trailing, 2000, "leitura regras\n"},
  };
  for (const refusal& r : cases) {
    console c("");
    // The table size differs in one case only. With 10 in place of 2000 the bytes are good, but
    // their slot numbers do not fit the smaller table.
    c.fresh(r.symtab_size);
    program_shape before = shape(*c.in);
    EXPECT_FALSE(read_image_bytes(*c.in, r.bytes)) << r.what;
    EXPECT_EQ(shape(*c.in), before) << r.what;
    // The whole output is compared, so a refusal has to print exactly one message and stop there.
    EXPECT_EQ(c.out(), "*** erro de execucao: " + r.message) << r.what;
  }
}

// The action trees of small_image replaced: every shape here is one the
// compiler never makes, and the reader refuses it rather than run or list
// it.  Atoms: goal 0x032b, active 0x0334; variables <n> 0x06e1 (a field),
// <g> 0x094c (an element).
TEST(ImageBytes, MalformedActionTreesAreRefused) {
  // The last 21 bytes are the actions, so the prefix kept is 164 bytes long. The figure has to
  // follow small_image if its actions change.
  const size_t actions_at = small_image.size() - 21;
  // Keeps everything up to the actions and puts the given tree in their place. The trees may refer
  // only to atoms and variables that this prefix defines; otherwise a case would be refused for
  // the wrong reason.
  auto with_actions = [&](std::vector<uint8_t> tree) {
    std::vector<uint8_t> b(small_image.begin(),
                           small_image.begin() + actions_at);
    b.insert(b.end(), tree.begin(), tree.end());
    return b;
  };
  // The image's own actions, as a check that the splice is right.
  console ok("");
  ok.fresh();
  EXPECT_TRUE(read_image_bytes(
      *ok.in, with_actions({0x9c, 'B',  0xcd, 0x4c, 0x09, 'L',  0x01,
                            'L',  0xcf, 0xca, 0xa0, 0x05, 'N',  0xa1,
                            'B',  0xcd, 0xe1, 0x06, 'N',  0x9d, 'N'})));
  // In a tree each cell is followed by a letter for its links: L for a left one, R for a right
  // one, B for both with the left written first, N for none. The cases are well formed at that
  // level, so what has to stop them is the check on what each action or function may hold.
  struct refusal {
    const char* what;
    std::vector<uint8_t> tree;
  } cases[] = {
      {"(remove (genatom)): a designator that is a function",
       {0x9b, 'L', 0xa7, 'N'}},
      {"(remove goal): a designator that is an atom",
       {0x9b, 'L', 0xcf, 0xca, 0x2b, 0x03, 'N'}},
      {"a designator with a cell on its left",
       {0x9b, 'L', 0xcd, 0x4c, 0x09, 'L', 0x9d, 'N'}},
      {"(litval 1 2)",
       {0xa1, 'L', 0xa5, 'L', 0xcf, 0xcc, 0x01, 0x00, 'R', 0xcf, 0xcc, 0x02,
        0x00, 'N'}},
      {"(write goal) with a cell on the left of goal",
       {0xa1, 'L', 0xcf, 0xca, 0x2b, 0x03, 'L', 0x9d, 'N'}},
      {"(accept goal active)",
       {0xa1, 'L', 0xab, 'L', 0xcf, 0xca, 0x2b, 0x03, 'R', 0xcf, 0xca, 0x34,
        0x03, 'N'}},
      {"(substr <g> 1) without its end",
       {0xa1, 'L', 0xa6, 'L', 0xcd, 0x4c, 0x09, 'L', 0xcf, 0xcc, 0x01, 0x00,
        'N'}},
      {"(compute goal)", {0xa1, 'L', 0xad, 'L', 0xcf, 0xca, 0x2b, 0x03, 'N'}},
      {"(openfile goal active) without a direction",
       {0xa2, 'L', 0xcf, 0xca, 0x2b, 0x03, 'L', 0xcf, 0xca, 0x34, 0x03, 'N'}},
      {"(openfile goal active trace)",
       {0xa2, 'L', 0xcf, 0xca, 0x2b, 0x03, 'L', 0xcf, 0xca, 0x34, 0x03, 'L',
        0x93, 'N'}},
      {"(default goal in)",
       {0xae, 'L', 0xcf, 0xca, 0x2b, 0x03, 'L', 0x90, 'N'}},
      {"(default goal) without a stream",
       {0xae, 'L', 0xcf, 0xca, 0x2b, 0x03, 'N'}},
      {"(halt goal)", {0x9d, 'L', 0xcf, 0xca, 0x2b, 0x03, 'N'}},
      {"(cbind <g> <g>)",
       {0x9f, 'L', 0xcd, 0x4c, 0x09, 'R', 0xcd, 0x4c, 0x09, 'N'}},
      {"(make ^200 1): a position beyond the fields",
       {0x9a, 'L', 0xc8, 'L', 0xcf, 0xcc, 0x01, 0x00, 'N'}},
      {"no action at all", {0x42, 'N'}},
  };
  for (const refusal& r : cases) {
    console c("");
    c.fresh();
    program_shape before = shape(*c.in);
    // The symbols, attributes and classes ahead of the actions are valid and have been read by the
    // time the tree is refused, so this also checks that a late refusal takes back the earlier
    // sections.
    EXPECT_FALSE(read_image_bytes(*c.in, with_actions(r.tree))) << r.what;
    EXPECT_EQ(shape(*c.in), before) << r.what;
    EXPECT_EQ(c.out(), "*** erro de execucao: leitura regras\n") << r.what;
  }
}

TEST(ImageBytes, MalformedConditionTreesAreRefused) {
  const size_t actions_at = small_image.size() - 21;
  // The conditions take the 44 bytes before the actions, from offset 120 to 163.
  const size_t conditions_at = actions_at - 44;
  // Replaces the middle part only: the variable records before it and the actions after it remain,
  // so the rule still names <n> and <g> whatever tree is put in.
  auto with_conditions = [&](std::vector<uint8_t> tree) {
    std::vector<uint8_t> b(small_image.begin(),
                           small_image.begin() + conditions_at);
    b.insert(b.end(), tree.begin(), tree.end());
    b.insert(b.end(), small_image.begin() + actions_at, small_image.end());
    return b;
  };
  // The image's own conditions, as a check that the splice is right, and
  // (goal) alone.
  for (std::vector<uint8_t> tree :
       {std::vector<uint8_t>(small_image.begin() + conditions_at,
                             small_image.begin() + actions_at),
        std::vector<uint8_t>{0x95, 'L', 0x00, 'L', 0x80, 'L', 0xcf, 0xca, 0x2b,
                             0x03, 'N'}}) {
    console ok("");
    ok.fresh();
    EXPECT_TRUE(read_image_bytes(*ok.in, with_conditions(tree))) << ok.out();
  }
  // Each tree departs from an accepted form in one place. The (goal) tree accepted above is the
  // pattern for most of them, so a refusal can be put down to the one cell that differs.
  struct refusal {
    const char* what;
    std::vector<uint8_t> tree;
  } cases[] = {
      {"an operand with a cell on its right",
       {0x95, 'L', 0x00, 'L', 0x80, 'L', 0xcf, 0xca, 0x2b, 0x03, 'R', 0xcf,
        0xca, 0x34, 0x03, 'N'}},
      {"an operand with a cell on its left",
       {0x95, 'L', 0x00, 'L', 0x80, 'L', 0xcf, 0xca, 0x2b, 0x03, 'L', 0xcf,
        0xca, 0x34, 0x03, 'N'}},
      {"a constant of a disjunction with a cell on its left",
       {0x95, 'L', 0x00, 'L', 0x8d, 'L', 0xcf, 0xca, 0x2b, 0x03, 'L', 0xcf,
        0xca, 0x34, 0x03, 'N'}},
      {"a variable in a disjunction",
       {0x95, 'L', 0x03, 'L', 0x8d, 'L', 0xcd, 0xe1, 0x06, 'N'}},
      {"an empty disjunction", {0x95, 'L', 0x00, 'L', 0x8d, 'N'}},
      {"a test without its operand", {0x95, 'L', 0x00, 'L', 0x80, 'N'}},
      {"a test that is no predicate",
       {0x95, 'L', 0x00, 'L', 0x87, 'L', 0xcf, 0xca, 0x2b, 0x03, 'N'}},
      {"a field without tests", {0x95, 'L', 0x00, 'N'}},
      {"an element without fields", {0x95, 'N'}},
      {"a negated first element",
       {0x96, 'L', 0x00, 'L', 0x80, 'L', 0xcf, 0xca, 0x2b, 0x03, 'N'}},
      {"an element cell of another kind",
       {0x95, 'B', 0x00, 'L', 0x80, 'L', 0xcf, 0xca, 0x2b, 0x03, 'N',
        0x97, 'L', 0x00, 'L', 0x80, 'L', 0xcf, 0xca, 0x2b, 0x03, 'N'}},
  };
  for (const refusal& r : cases) {
    console c("");
    c.fresh();
    program_shape before = shape(*c.in);
    EXPECT_FALSE(read_image_bytes(*c.in, with_conditions(r.tree))) << r.what;
    EXPECT_EQ(shape(*c.in), before) << r.what;
    EXPECT_EQ(c.out(), "*** erro de execucao: leitura regras\n") << r.what;
  }
}

// A program of every action and term shape, as an earlier build imaged
// it: the same bytes, and the same bytes again after a read.
const char* const layout_program =
    "(literalize goal v type)\n"
    "(p r { <g> (goal ^v <x>) } --> (make goal ^type b ^v (compute <x> + 1))"
    " (make 5 ^126 a ^<x> c) (remove 1 <g> 2.0) (bind <n>) (cbind <c>)"
    " (modify <c> ^v 1) (write (substr <n> 1 inf)) (bind <x> 2)"
    " (openfile f (litval <x>) out) (default f accept))\n"
    "(p s (goal ^v <y>) --> (openfile (accept) x in)"
    " (openfile (accept f) (acceptline a <y>) out) (default (acceptline) write)"
    " (write (compute - 2 * 3 // 4 \\\\ 5) (rjust 3) (tabto 4) (genatom) "
    "(crlf))"
    " (return 1 a) (closefile f) (halt))\n";
// Pinned as one string so that it can be compared whole with what hex gives. A change in any byte
// the writer produces for these shapes means that images already saved no longer match.
const char* const layout_image =
    "1000610001616200016263000163660001667200017273000173760001767800"
    "01784102036e696c2b0304676f616c4c05033c633e47060474797065e106033c"
    "6e3e7607033c783e7608033c793e4c09033c673e020047060102760001010100"
    "2b0302760047060200720001027607010001010000e106030000000000024c09"
    "0200010000004c05030000000000954c0042804ccfca2b034e014c804ccd7607"
    "4e9a420042cfca2b034e0242cfca62004e014cad4c9542cd76074ecfcc01004e"
    "9a427e42cfcc05004e7e42cfca61004e7f76074ccfca63004e9b42cfcc010052"
    "cd4c0952cfcb000000404e9e42cde1064e9f42cd4c054e9c42cd4c054c014ccf"
    "cc01004ea142a64ccde1064ccfcc01004cd54e9e42cd760752cfcc02004ea242"
    "cfca66004ca54ccd76074c914eae4ccfca66004cab4e73000101760801000101"
    "000000954c0042804ccfca2b034e014c804ccd76084ea242ab4ccfca78004c90"
    "4ea242ab4ccfca66004cac4ccfca610042914ecd76084eae42ac4ca14ea142ad"
    "42994c98428f429742cfcc02004ecfcc03004ecfcc04004ecfcc05004ea942cf"
    "cc03004eaa42cfcc04004ea752a84ea442cfcc010052cfca61004ea342cfca66"
    "004e9d4e";

// Two lower-case digits for each byte, in order, without separators. The buffer has room for the
// two digits and the terminating null.
std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  char two[3];
  for (uint8_t x : b) {
    snprintf(two, sizeof two, "%02x", x);
    s += two;
  }
  return s;
}

TEST(ImageBytes, ActionTreesKeepTheirLayout) {
  console c(layout_program);
  c.run();
  ASSERT_EQ(c.err(), "");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(image_bytes(*c.in, bytes));
  // The program is only compiled, never fired, so the bytes come straight from the compiler's
  // action and condition code.
  EXPECT_EQ(hex(bytes), layout_image);
  // Two interpreters are needed because each read reverses the stored orders; only the image
  // written after the second read can equal the pinned one.
  console once(""), twice("");
  once.fresh();
  twice.fresh();
  std::vector<uint8_t> again, back;
  ASSERT_TRUE(read_image_bytes(*once.in, bytes)) << once.out();
  ASSERT_TRUE(image_bytes(*once.in, again));
  ASSERT_TRUE(read_image_bytes(*twice.in, again)) << twice.out();
  ASSERT_TRUE(image_bytes(*twice.in, back));
  EXPECT_EQ(hex(back), layout_image);
}

// Uses bytes that were accepted a moment earlier, so the second refusal can come only from the
// program already present. That program has to survive the refused read.
TEST(ImageBytes, ReadGoesIntoAnEmptyProgramOnly) {
  console c("");
  c.fresh();
  ASSERT_TRUE(read_image_bytes(*c.in, small_image));
  program_shape before = shape(*c.in);
  EXPECT_FALSE(read_image_bytes(*c.in, small_image));
  EXPECT_EQ(shape(*c.in), before);
  EXPECT_NE(c.out().find("leitura: o programa nao esta vazio\n"),
            std::string::npos);
}

// An image without productions still counts as a program once it is read. The literalize after it
// is refused, while the rule and the make can use attribute y, which is known only from the image.
TEST(ImageBytes, DeclarationsOnlyImageClosesDeclarations) {
  temp_dir dir;
  std::string img = dir.file("decls.img");
  console write("(literalize a x y)\n(write " + img + ")\n");
  write.run();
  console c("(read " + img +
            ")\n(literalize b z)\n(p r (a ^y 1) --> (halt))\n"
            "(make a ^y 1)\n(wm)\n(pm)\n");
  c.run();
  EXPECT_EQ(c.err(), ">>> erro 23: declaracoes devem vir no comeco: \n");
  // The single line comes from (wm). (pm) adds nothing, because listing is off after a read and
  // stays off for the rule typed in later.
  EXPECT_EQ(without_prompts(c.out()), "1: (a ^y 1)\n");
  EXPECT_FALSE(c.in->listing.on);
}

TEST(ImageBytes, WriteErrorIsReported) {
  console c("");
  c.fresh();
  build_small_program(*c.in);
  // Writes to /dev/full fail for lack of space. An image this small fits in the stream's buffer,
  // so the failure appears only on a flush; write_image has to answer false before fclose is
  // called, and so cannot leave the bytes waiting in the buffer.
  FILE* full = fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(write_image(*c.in, full));
  fclose(full);
}

// ---- round trips through the real commands ---------------------------------

struct example {
  // The text is split so that the same data can follow either the source program or a read of its
  // image. Anything the image does not carry, such as a watch level, belongs in the data.
  const char* name;
  const char* program;
  const char* data;  // working memory and the run, after the program
  const char* args;  // "/P" or empty
};

// Each program stops by itself. The counter fires five times, for n from 0 to 4, and then 5 fails
// the < 5 test. In the last example the modify sets the balance to 2147483647, which no longer
// passes < 2147483647.
const example examples[] = {
    {"counter",
     "(literalize counter n)\n"
     "(p count (counter ^n {<n> < 5}) --> (modify 1 ^n (compute <n> + 1)))\n",
     "(make counter ^n 0)\n(watch 1)\n(run)\n(wm)\n", ""},
    {"orders",
     "(literalize item name price)\n(literalize order item qty)\n"
     "(p buy (order ^item <i> ^qty {<q> > 0}) (item ^name <i> ^price <p>)\n"
     "   - (item ^name <i> ^price < <p>)\n"
     "   --> (write <i> (compute <q> * <p>) (crlf))\n"
     "       (modify 1 ^qty (compute <q> - 1)))\n"
     "(p cheap (item ^name <n> ^price {<p> <= 2.5}) --> (write cheap <n>))\n",
     "(make item ^name pen ^price 2)\n(make item ^name pen ^price 3)\n"
     "(make item ^name ink ^price 4.5)\n(make order ^item pen ^qty 2)\n"
     "(make order ^item ink ^qty 1)\n(watch 1)\n(run)\n(wm)\n",
     ""},
    {"binds",
     "(literalize rec a b c)\n"
     "(p r1 {(rec ^a <x> ^b <y> ^c <> done) <e>}\n"
     "   --> (bind <z> (compute <x> + <y>))\n"
     "       (write <z> (substr <e> 1 inf) (rjust 6) (litval b) (crlf))\n"
     "       (remove <e>) (make rec ^a 0 ^c done) (cbind <m>)\n"
     "       (modify <m> ^b <z>))\n",
     "(make rec ^a 1 ^b 2)\n(make rec ^a 3 ^b 4)\n(run)\n(wm)\n", ""},
    {"same name for field and element",
     "(literalize a x)\n(literalize b y)\n"
     "(p same (a ^x <v>) {(b ^y <w>) <v>}\n"
     "   --> (write <v> <w> (crlf)) (remove <v>))\n",
     "(make a ^x 7)\n(make b ^y 8)\n(run)\n(wm)\n", ""},
    {"kept under /P", "(literalize a x)\n(p r (a ^x <v>) --> (write <v>))\n",
     "(make a ^x hello)\n(run)\n", "/P"},
    {"integers beyond 16 bits",
     "(literalize acct id balance)\n"
     "(p big (acct ^id <i> ^balance { <b> > 100000 < 2147483647 })\n"
     "   (acct ^balance << -70000 -32768 >>)\n"
     "   --> (write <i> <b> (compute <b> * 3 - 2147483647) 32767 (crlf))\n"
     "       (modify 1 ^balance 2147483647))\n",
     "(make acct ^id a ^balance 150000)\n(make acct ^id b ^balance -70000)\n"
     "(run)\n(wm)\n",
     ""},
};

// Every example goes through three comparisons: the read program runs as the source does, two more
// writes give back the first file, and the saved text loads into a program that runs as the source
// does.
TEST(ImageRoundTrip, ReadImageFiresAsTheSource) {
  for (const example& e : examples) {
    temp_dir dir;
    std::string img = dir.file("prog.img");
    std::vector<const char*> args;
    // An empty string would count as an argument of its own, so it is left out.
    if (*e.args) args.push_back(e.args);
    // The image is written before the data is given, so it describes a program that has not yet
    // fired.
    console write(std::string(e.program) + "(write " + img + ")\n");
    write.run(args);
    ASSERT_EQ(write.err(), "") << e.name;
    console source(std::string(e.program) + e.data);
    source.run(args);
    console image("(read " + img + ")\n" + e.data);
    image.run(args);
    EXPECT_EQ(source.err(), "") << e.name;
    EXPECT_EQ(image.err(), "") << e.name;
    // Prompts are removed because the two sessions type different numbers of commands before the
    // data.
    EXPECT_EQ(without_prompts(image.out()), without_prompts(source.out()))
        << e.name;
    // After a read nothing is listed, and the image writes back the same.
    console again("(read " + img + ")\n(pm)\n(write " + img + "2)\n");
    again.run(args);
    EXPECT_EQ(without_prompts(again.out()), "") << e.name;
    console twice("(read " + img + "2)\n(write " + img + "3)\n");
    twice.run(args);
    // Suffix 3 has been through two reads, so its orders are back to those of the first file and
    // the bytes can be compared.
    EXPECT_EQ(file_bytes(img + "3"), file_bytes(img)) << e.name;
    // save after a read writes whole productions, which load back to a
    // program that fires as the source.
    std::string src = dir.file("saved.ops");
    console saved("(read " + img + ")\n(save " + src + ")\n");
    saved.run(args);
    EXPECT_EQ(saved.err(), "") << e.name;
    console loaded("(load " + src + ")\n" + e.data);
    loaded.run(args);
    EXPECT_EQ(loaded.err(), "") << e.name;
    EXPECT_EQ(without_prompts(loaded.out()), without_prompts(source.out()))
        << e.name;
  }
}

// The example programs: declarations and productions first, then the
// working memory from the first top-level make on.  The image carries the
// program only, so settings (strategy) are given again after the read.
TEST(ImageRoundTrip, ExampleProgramsFireAsTheirSource) {
  // The source tree is found from this file's own path, by cutting it at the last /tests/, so the
  // test does not depend on the directory it is run from.
  std::string root = __FILE__;
  root = root.substr(0, root.rfind("/tests/"));
  const char* names[] = {"blocks.ops", "hanoi.ops", "monkey.ops"};
  for (const char* name : names) {
    std::ifstream f(root + "/examples/" + name);
    // The skip returns from the whole test, so the names after a missing one are not tried either.
    if (!f) GTEST_SKIP() << "no example " << name;
    std::string text((std::istreambuf_iterator<char>(f)), {});
    // The match begins at the newline before the first make. That newline stays with the program
    // and the data starts at the parenthesis.
    size_t split = text.find("\n(make");
    ASSERT_NE(split, std::string::npos) << name;
    std::string program = text.substr(0, split + 1);
    std::string data = text.substr(split + 1) + "(wm)\n(cs)\n";
    std::string settings;
    // Collects every strategy command in the program part, each up to its closing parenthesis and
    // on a line of its own. Without them the image session could choose firings in another order
    // than the source.
    for (size_t i = 0; (i = program.find("(strategy", i)) != std::string::npos;
         ++i)
      settings += program.substr(i, program.find(')', i) - i + 1) + "\n";
    temp_dir dir;
    std::string img = dir.file("prog.img");
    console write(program + "(write " + img + ")\n");
    write.run();
    ASSERT_EQ(write.err(), "") << name;
    console source(program + data);
    source.run();
    console image("(read " + img + ")\n" + settings + data);
    image.run();
    EXPECT_EQ(source.err(), "") << name;
    EXPECT_EQ(image.err(), "") << name;
    std::string expected = without_prompts(source.out());
    // Two sessions that both print nothing would agree, so the source has to show some real output
    // first.
    EXPECT_GT(expected.size(), 20u) << name;
    EXPECT_EQ(without_prompts(image.out()), expected) << name;
  }
}

// An external function keeps its name in the image: with the function
// linked the read program calls it; without it the call does nothing and
// a second write still names it.
TEST(ImageRoundTrip, ExternalFunctionsKeepTheirNames) {
  // The lambda captures nothing, so it can serve as a plain hook for several consoles. The
  // function takes its first argument from the value table and pushes double that value as its
  // result: 21 gives 42.
  auto hook = [](compiler_ctx& in) {
    register_external(in, "twice", [](compiler_ctx& in) {
      int16_t v = int_value(in, in.ext.value_table[0]);
      result_table_push(in, int_cell(in, static_cast<int16_t>(2 * v)));
    });
  };
  const std::string program =
      "(external twice)\n(literalize a x)\n"
      "(p r (a ^x <v>) --> (write (twice <v>)) (call twice <v>))\n";
  const std::string data = "(make a ^x 21)\n(run)\n";
  temp_dir dir;
  std::string img = dir.file("prog.img");
  console write(program + "(write " + img + ")\n");
  // The hook has to be in place before run, because start-up inside run is the point at which
  // functions are registered. The same holds for each console below that sets one.
  set_registration_hook(*write.in, hook);
  write.run();
  ASSERT_EQ(write.err(), "");
  console linked("(read " + img + ")\n" + data);
  set_registration_hook(*linked.in, hook);
  linked.run();
  console source(program + data);
  set_registration_hook(*source.in, hook);
  source.run();
  std::string expected = without_prompts(source.out());
  // Makes sure that the function was really called in the source session, before the read program
  // is compared with it.
  EXPECT_NE(expected.find("42"), std::string::npos);
  EXPECT_EQ(without_prompts(linked.out()), expected);
  std::string saved = dir.file("prog.ops");
  console save(program + "(save " + saved + ")\n");
  set_registration_hook(*save.in, hook);
  save.run();
  std::string text = file_text(saved);
  // A search from the back that may start only at position 0 is a test for a prefix: the external
  // declaration has to come first in the saved file, ahead of the literalize.
  EXPECT_EQ(text.rfind("(external\n\ttwice)\n\n(literalize a\n", 0), 0u)
      << text;
  // Without the function the image still reads and writes back the same;
  // firing the call is a run-time error.
  console unlinked("(read " + img + ")\n(write " + img + "2)\n" + data);
  unlinked.run();
  EXPECT_EQ(unlinked.err(), "regra: r\n");
  EXPECT_NE(unlinked.out().find("*** erro de execucao: funcao nao definida\n"),
            std::string::npos)
      << unlinked.out();
  EXPECT_EQ(file_bytes(img + "2"), file_bytes(img));
}

// What belongs to a term and what openfile or default hang after it is
// settled when an image is read: accept, acceptline and an external
// function may have no operand before the cells that follow them, and a
// call action may take functions as its arguments.  Each production lists
// the same read from its image as it does compiled.
TEST(ImageRoundTrip, OperandsBeforeHungCellsComeBack) {
  // The function does nothing and is never called. It only has to be known, so that f is taken as
  // an external function in both sessions.
  auto hook = [](compiler_ctx& in) {
    register_external(in, "f", [](compiler_ctx&) {});
  };
  const char* const actions[] = {
      "(openfile (accept) x out)",
      "(openfile (accept f) x out)",
      "(openfile n (accept f) out)",
      "(openfile n (accept) in)",
      "(default (acceptline) write)",
      "(default (acceptline a b) trace)",
      "(default (accept <x>) accept)",
      "(openfile (f) (acceptline a) out)",
      "(openfile (f <x> 2) (f) in)",
      "(openfile (acceptline) (accept) in)",
      "(openfile (compute <x> + 1) (substr 1 2 inf) in)",
      "(call f (genatom) (f 1) (compute 2 * <x>))",
  };
  for (const char* a : actions) {
    temp_dir dir;
    std::string img = dir.file("prog.img");
    // The compiled rule is saved as text and written as an image in one session. The class is not
    // declared, so the field is given by its number, ^1.
    const std::string program =
        std::string("(external f)\n(p r (a ^1 <x>) --> ") + a + ")\n(save " +
        dir.file("compiled") + ")\n(write " + img + ")\n";
    console compiled(program);
    set_registration_hook(*compiled.in, hook);
    compiled.run();
    ASSERT_EQ(compiled.err(), "") << a;
    console read("(read " + img + ")\n(save " + dir.file("read") + ")\n");
    set_registration_hook(*read.in, hook);
    read.run();
    EXPECT_EQ(without_prompts(read.out()), "") << a;
    // Compares text rather than bytes: a cell attached to the wrong term would change how the
    // action is listed.
    EXPECT_EQ(file_text(dir.file("read")), file_text(dir.file("compiled")))
        << a;
  }
}

// The extra x makes each command wrong after its file name has already been read. The file may be
// opened only once the closing parenthesis is found; opening it earlier would empty the old file
// or create the new one.
TEST(ImageRoundTrip, FailedCommandsLeaveFilesAlone) {
  temp_dir dir;
  std::string old = dir.file("old");
  {
    std::ofstream f(old);
    f << "keep me";
  }
  std::string fresh = dir.file("fresh");
  console c("(literalize a x)\n(p r (a) --> (halt))\n(save " + old +
            " x)\n(write " + old + " x)\n(save " + fresh + " x)\n");
  c.run();
  EXPECT_EQ(file_text(old), "keep me");
  EXPECT_NE(access(fresh.c_str(), F_OK), 0);
  std::string missing = ">>> erro 7: falta ')': \n";
  EXPECT_EQ(c.err(), missing + missing + missing);
}

// ---- info ------------------------------------------------------------------

long figure(const std::string& out, const std::string& label) {
  size_t i = out.find(label);
  if (i == std::string::npos) return -1;
  return std::strtol(out.c_str() + out.find(':', i) + 1, nullptr, 10);
}

TEST(Info, FreshProgramCountsAndMemoryAddUp) {
  console c(
      "(info)\n(literalize a x y)\n(p r (a ^x <v>) --> (halt))\n(info)\n");
  c.run();
  std::string out = c.out();
  EXPECT_NE(out.find("\nOPS5\t\t"), std::string::npos);
  // The one atom of a fresh program is nil, which start-up puts into the table.
  EXPECT_NE(out.find("\nPROGRAMA:\tRegras             :    0\n"
                     "\t\tClasses            :    0\n"
                     "\t\tAtributos          :    0\n"
                     "\t\tVariaveis          :    0\n"
                     "\t\tAtomos simbolicos  :    1\n"),
            std::string::npos);
  // Timing is off by default, and then the report leaves out its timing lines.
  EXPECT_EQ(out.find("TEMPO DE"), std::string::npos);
  // The last report starts at the last PROGRAMA:, so none of the figures below can come from the
  // first one.
  std::string second = out.substr(out.rfind("PROGRAMA:"));
  EXPECT_NE(second.find("Regras             :    1\n"), std::string::npos);
  EXPECT_NE(second.find("Classes            :    1\n"), std::string::npos);
  EXPECT_NE(second.find("Atributos          :    2\n"), std::string::npos);
  EXPECT_NE(second.find("Variaveis          :    1\n"), std::string::npos);
  long code = figure(second, "codigo"), symtab = figure(second, "simbolos"),
       net = figure(second, "rede"), rules = figure(second, "regras  "),
       strings = figure(second, "sequencias"),
       others = figure(second, "outros"), total = figure(second, "total");
  EXPECT_EQ(symtab, symbols_bytes(*c.in));
  // The memory for matching is added to the network's figure but does not lie in main_area. It
  // therefore has to appear on both sides of the sum below, or network, rules and others would not
  // add up.
  const long matching = static_cast<long>(network_bytes(*c.in));
  EXPECT_GT(matching, 0);
  EXPECT_EQ(net, c.in->net.node_count * static_cast<long>(sizeof(net_node)) +
                     matching);
  EXPECT_GT(rules, 0);
  EXPECT_EQ(strings, area_used(c.in->string_area));
  EXPECT_EQ(net + rules + others, area_used(c.in->main_area) + matching);
  EXPECT_EQ(total, code + symtab + strings + net + rules + others);
}

// The first case has firings but no elapsed time: the rate and the percentage have to print as
// 0.00 instead of coming from a division by zero. In the second, 5 firings in 2.00 seconds give
// 2.50, and 0.50 of 2.00 seconds gives 25.00.
TEST(Info, TimingLinesAndRatesOfAnInstantRun) {
  struct timed {
    int32_t firings, run_seconds, run_hundredths, net_hundredths, calls;
    const char* expected;
  } cases[] = {
      {4, 0, 0, 0, 3,
       "\nTEMPO DE\tDisparos = 4, tempo total  =  0.00, disparos/segundo =  "
       "0.00\nEXECUCAO:\tTempo RETE =  0.00 segundos, 3 chamadas, "
       "percentagem =  0.00\n\n"},
      {5, 2, 0, 50, 10,
       "\nTEMPO DE\tDisparos = 5, tempo total  =  2.00, disparos/segundo =  "
       "2.50\nEXECUCAO:\tTempo RETE =  0.50 segundos, 10 chamadas, "
       "percentagem = 25.00\n\n"},
  };
  for (const timed& t : cases) {
    console c("");
    c.in->opt.timing_on = true;
    c.fresh();
    // The figures are set after start-up, so nothing that start-up does to the timing can change
    // them, and no real run is needed.
    c.in->timing.timed_firings = t.firings;
    c.in->timing.run_total.seconds = t.run_seconds;
    c.in->timing.run_total.hundredths = t.run_hundredths;
    c.in->timing.net_total.hundredths = t.net_hundredths;
    c.in->timing.net_calls = t.calls;
    // cmd_info is called directly, so the command word counts as read already and only the closing
    // parenthesis is left for it. The stream has length 1 to keep the terminating null out of the
    // input.
    char close[] = ")";
    input_source src;
    src.stream = fmemopen(close, 1, "r");
    input_source* prev = switch_input(*c.in, &src);
    EXPECT_EQ(cmd_info(*c.in), 1);
    // The earlier source is put back before the stream is closed, because src and its stream last
    // only for this turn of the loop.
    switch_input(*c.in, prev);
    fclose(src.stream);
    std::string out = c.out();
    size_t at = out.find("\nTEMPO DE");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(out.substr(at), t.expected);
  }
}

}  // namespace

namespace {

using ops5_test::test_console;

// Starts a console with the table size the other image tests use, expects the read to be refused,
// and returns everything printed so far. The caller keeps ownership of the file and closes it.
std::string fresh_and_read(test_console& t, FILE* f) {
  t.in.opt.symtab_size = 2000;
  start_interp(t.in);
  EXPECT_FALSE(read_image(t.in, f));
  return t.out();
}

}  // namespace

// A file that never ends is refused, not read until memory runs out.
TEST(ImageBytes, EndlessFileIsRefused) {
  // Each section starts with a count, and zero is a valid count, so the reader passes all of them
  // without a complaint. It can refuse only because more bytes follow, as in the trailing bytes
  // case, and has to do so without first looking for the end of the file.
  FILE* f = fopen("/dev/zero", "rb");
  ASSERT_NE(f, nullptr);
  test_console t;
  // All zeros: empty sections, then bytes left over.
  EXPECT_EQ(fresh_and_read(t, f), "*** erro de execucao: leitura regras\n");
  fclose(f);
  EXPECT_EQ(t.in.prods.count, 0);
}

namespace {

// A production whose left-hand side is gone (none is, today; the guard
// keeps save and edit from ever writing one without it).
TEST(SaveAndEdit, NeverWriteAProductionWithoutItsLeftHandSide) {
  // mkdtemp writes the final name into its argument, so this has to be a modifiable array and not
  // a string literal.
  char dir_template[] = "/tmp/ops5_session_XXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string saved = dir + "/saved.ops";
  ops5_test::test_console t(ops5_test::one_rule_prelude +
                            "(p other (a ^x 1) --> (write one (crlf)))\n");
  ops5::start_interp(t.in);
  // The first loop ends when the console text is used up, with both productions compiled and the
  // interpreter still usable.
  ops5::main_loop(t.in);
  ops5::production* ok =
      ops5::find_production(t.in, ops5::find_symbol(t.in, "ok", 2));
  ASSERT_NE(ok, nullptr);
  // Taken away by hand after compiling. The production stays in the program under its name, so
  // save and edit still come across it.
  ok->conditions = nullptr;
  std::string more = "(save " + saved + ")\n(editor true)\n(edit ok)\n(wm)\n";
  // A second session on the same interpreter: the console stream is replaced and the exit request
  // from the first loop is cleared, or main_loop would have no reason to read the new commands.
  FILE* console = fmemopen(more.data(), more.size(), "r");
  t.in.inputs.console.stream = console;
  t.in.shell.exit_requested = false;
  ops5::main_loop(t.in);
  EXPECT_EQ(t.err(),
            ">>> aviso: regra sem lado esquerdo nao salva: ok\n"
            ">>> aviso: regra sem lado esquerdo nao editavel: ok\n");
  fclose(console);
  // The file holds the other production only and loads back cleanly.
  auto r = ops5_test::run_ops5("(load " + saved + ")\n(make a ^x 1)\n(run)\n");
  EXPECT_EQ(r.err, "");
  // Three prompts for the three commands, then the output of the remaining rule, then the prompt
  // that meets the end of the input. A damaged saved file would add messages in between.
  EXPECT_EQ(r.out, "ops5: ops5: ops5: one \nops5: ");
  EXPECT_EQ(r.status, 0);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
