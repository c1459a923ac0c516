// Actions: term results and vectors, functions and compute, streams, the
// write and bind actions.  Whole firings are covered by the ac_*
// transcripts; these tests reach the pieces directly with hand-built
// action code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "actions/act.h"
#include "actions/act_commands.h"
#include "compiler/action_code.h"
#include "test_util.h"

using namespace ops5;
using ops5_test::init_core;
using ops5_test::test_console;

namespace {

// Hand-built action code, evaluated with no instantiation.
struct code_builder {
  interp& in;
  // Nodes, operand lists and term lists all go into this one draft, and the terms and actions
  // refer to them by what add() returned. A piece built with one builder therefore means nothing
  // to another.
  action_code_draft d;

  operand num(int v) { return d.constant(int_cell(in, v)); }
  operand flt(double x) { return d.constant(float_cell(in, x)); }
  operand atom(const char* s) {
    return d.constant(atom_cell(in, intern_symbol(in, s)));
  }
  static operand var(var_def* v) { return variable_operand(v); }
  term val(const operand& o) { return operand_term(o); }

  // Expression nodes: an operand becomes a leaf.
  uint32_t node(uint32_t n) { return n; }
  // With the overload above, op() takes operands and finished subtrees alike: an index passes
  // through unchanged, an operand is added as a leaf first. That is what lets the calls of op()
  // nest.
  uint32_t node(const operand& o) { return d.add(leaf_node(o)); }
  template <class L>
  uint32_t op(expr_kind k, L l) {
    return d.add(operator_node(k, node(l)));
  }
  template <class L, class R>
  uint32_t op(expr_kind k, L l, R r) {
    // Named locals fix the order in which the two subtrees enter the draft, left before right. As
    // arguments of one call they could be added in either order.
    uint32_t a = node(l);
    uint32_t b = node(r);
    return d.add(operator_node(k, a, b));
  }

  // Function terms: genatom and crlf without operands, litval, rjust and
  // tabto with one, accept with none or one, acceptline with any.
  term fn(term_kind k) { return term_of(k); }
  term fn(term_kind k, const operand& o) {
    // These two kinds keep their operands as a list in the draft, so a single operand goes through
    // the list overload. The other kinds carry their operand in the term itself.
    if (k == term_kind::accept || k == term_kind::acceptline)
      return fn(k, std::vector<operand>{o});
    return term_of(k, o);
  }
  term fn(term_kind k, const std::vector<operand>& os) {
    return args_term(k, d.add(std::span<const operand>(os)));
  }
  term compute(uint32_t root) { return compute_term(root); }
  term call(ext_entry* e, const std::vector<operand>& args) {
    return call_term(e, d.add(std::span<const operand>(args)));
  }

  term_value eval(const term& t) { return eval_term(in, d.view(), t, nullptr); }
  value_cell* value_of(uint32_t root) {
    return eval_compute(in, d.view(), root, nullptr);
  }
  // Runs one action.
  bool act(const action& a) {
    // Replaces the action list rather than adding to it, so an action run earlier does not run
    // again. The terms and operands already in the draft stay, and what the new action refers to
    // remains valid.
    d.actions.assign(1, a);
    return run_actions(in, d.view(), nullptr);
  }
  action write(const std::vector<term>& terms) {
    action a{};
    a.kind = action_kind::write;
    a.terms.terms = d.add(std::span<const term>(terms));
    return a;
  }
  action remove(const std::vector<operand>& elements) {
    action a{};
    a.kind = action_kind::remove;
    a.remove.elements = d.add(std::span<const operand>(elements));
    return a;
  }
  action bind(var_def* v, const std::vector<term>& values) {
    action a{};
    a.kind = action_kind::bind;
    a.bind = {v, d.add(std::span<const term>(values))};
    return a;
  }
};

// The printed form of a value, without touching the output state.
std::string shown(core_ctx& in, const value_cell* v) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  int16_t col = in.out.output_column;
  print_value(in, f, v);
  // buf and len are only up to date after a flush or a close, so the close must come before the
  // string is built. The buffer stays the caller's to free.
  fclose(f);
  in.out.output_column = col;
  std::string s(buf, len);
  free(buf);
  return s;
}

// The members are initialised in the order of their declaration: t must stay first, because in and
// b both refer to the interpreter inside it.
struct fixture {
  test_console t;
  interp& in;
  code_builder b;
  explicit fixture(std::string input = "")
      : t(std::move(input)), in(t.in), b{t.in, {}} {
    init_core(in);
  }
};

// ------------------------------------------------------- results

TEST(Results, SliceAndScalar) {
  fixture f;
  interp& in = f.in;
  value_cell* a[3] = {int_cell(in, 10), int_cell(in, 11), int_cell(in, 12)};
  // The last argument is the last index, not a count: 2 takes three cells. Hence -1 further down
  // asks for no cells and gives null instead of an empty vector.
  vector* v = vector_from_array(in, a, 2);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->count, 3);
  vector* s = vector_slice(in, v, 1, 255);  // end cut at the last index
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, 2);
  EXPECT_EQ(s->elems[0]->ival, 11);
  EXPECT_EQ(s->elems[1]->ival, 12);
  // A slice whose start lies past its end is null too, so callers have one form of "no values" to
  // test for.
  EXPECT_EQ(vector_slice(in, v, 2, 1), nullptr);
  EXPECT_EQ(vector_from_array(in, a, -1), nullptr);
  EXPECT_EQ(vector_from_list(in, nullptr, 0), nullptr);
  // The scalar of a vector result is its first value; nil when it is empty.
  EXPECT_EQ(scalar(in, make_vector_result(in, v)), a[0]);
  EXPECT_EQ(scalar(in, make_vector_result(in, nullptr)), in.values.nil_cell);
  EXPECT_EQ(scalar(in, make_constant(in, a[2])), a[2]);
  // A constant is no vector.
  EXPECT_EQ(expect_vector(in, make_constant(in, a[0])), nullptr);
  // expect_vector reports the fault itself and sets the flag, besides returning null. The message
  // has no "funcao:" line here, since no function term is being evaluated.
  EXPECT_TRUE(in.eval.action_error);
  EXPECT_EQ(f.t.out(), "*** erro de execucao: esperado vetor\n");
}

TEST(Results, VectorsAreCutAt126) {
  fixture f;
  interp& in = f.in;
  std::vector<value_cell*> a(200, in.values.nil_cell);
  // Index 199 asks for all 200 cells. The vector is shortened to max_vector without an error, and
  // what lies beyond is dropped.
  vector* v = vector_from_array(in, a.data(), 199);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->count, max_vector);
}

TEST(Results, ReleasedRecordsAreReused) {
  fixture f;
  interp& in = f.in;
  term_result* r = make_constant(in, in.values.nil_cell);
  vector* v = new_vector(in, 4);
  // Kept to compare addresses after the release, not to read through.
  value_cell** arr = v->elems;
  release_temporaries(in);
  EXPECT_EQ(in.results.in_use, nullptr);
  EXPECT_EQ(in.results.vectors_in_use, nullptr);
  // The very same record comes back, holding a new value. A result pointer kept across
  // release_temporaries would thus silently show someone else's value.
  EXPECT_EQ(make_constant(in, in.values.nil_cell), r);
  vector* w = new_vector(in, 4);
  EXPECT_EQ(w, v);
  EXPECT_EQ(w->elems, arr);  // the array came back to the list of its size
}

TEST(Results, PrintedVectorSeparatorsTakeNoColumn) {
  fixture f;
  interp& in = f.in;
  value_cell* a[3] = {atom_cell(in, intern_symbol(in, "x")), int_cell(in, 25),
                      float_cell(in, 2.5)};
  in.out.output_column = 1;
  print_result(in, in.out.write_stream,
               make_vector_result(in, vector_from_array(in, a, 2)));
  EXPECT_EQ(f.t.out(), "x 25 2.5");
  // Eight characters are written but the column moves by six, from 1 to 7: the widths of x, 25 and
  // 2.5. The two blanks between them are not counted.
  EXPECT_EQ(in.out.output_column, 1 + 1 + 2 + 3);
}

// ------------------------------------------------------- compute

TEST(Compute, IntegerAndFloatArithmetic) {
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  // expr is the index of a root node; all the expressions lie side by side in the one draft of b.
  // The tag is checked as well as the text because a float can print like an integer.
  struct row {
    uint32_t expr;
    const char* shown;
    token_code tag;
  };
  // Integer division cuts toward zero and the remainder takes the sign of the dividend: -7 by 2
  // gives -3 and -1. One float operand makes the result a float, yet modulus works on whole parts:
  // 7.5 becomes 7, and 7 mod 2 is 1, still tagged float. INT32_MIN by -1 needs care, as a plain
  // 32-bit remainder is undefined there in C++. The float product 1e60 would fit a double but not
  // single precision, and becomes inf without an error.
  const row rows[] = {
      {b.op(expr_kind::divide, b.num(7), b.num(2)), "3", code::integer},
      {b.op(expr_kind::divide, b.num(-7), b.num(2)), "-3", code::integer},
      {b.op(expr_kind::modulus, b.num(-7), b.num(2)), "-1", code::integer},
      {b.op(expr_kind::divide, b.num(7), b.flt(2.0)), "3.5", code::flt},
      {b.op(expr_kind::modulus, b.flt(7.5), b.num(2)), "1", code::flt},
      {b.op(expr_kind::plus, b.num(32767), b.num(1)), "32768", code::integer},
      {b.op(expr_kind::minus, b.num(-32768), b.num(1)), "-32769",
       code::integer},
      {b.op(expr_kind::times, b.num(300), b.num(300)), "90000", code::integer},
      {b.op(expr_kind::divide, b.num(-32768), b.num(-1)), "32768",
       code::integer},
      {b.op(expr_kind::minus, b.num(-2147483647), b.num(1)), "-2147483648",
       code::integer},
      {b.op(expr_kind::times, b.num(46341), b.num(-46340)), "-2147441940",
       code::integer},
      {b.op(expr_kind::modulus, b.num(INT32_MIN), b.num(-1)), "0",
       code::integer},
      {b.op(expr_kind::negate, b.num(5)), "-5", code::integer},
      {b.op(expr_kind::negate, b.flt(2.5)), "-2.5", code::flt},
      {b.op(expr_kind::plus,
            b.op(expr_kind::negate, b.op(expr_kind::times, b.num(3), b.num(2))),
            b.num(1)),
       "-5", code::integer},
      {b.op(expr_kind::times, b.flt(1e30), b.flt(1e30)), "inf", code::flt},
  };
  for (const row& r : rows) {
    value_cell* v = b.value_of(r.expr);
    EXPECT_EQ(shown(in, v), r.shown);
    EXPECT_EQ(v->tag, r.tag) << r.shown;
  }
  EXPECT_FALSE(in.eval.action_error);
  EXPECT_EQ(f.t.out(), "");
}

TEST(Compute, ErrorsCarryTheContextLine) {
  // float_left picks 1.5 over 1 as the left operand, and atom_right picks the atom x over 0 as the
  // right one. Without the atom, the right operand is thus the zero divisor.
  struct row {
    expr_kind op;
    bool float_left;
    bool atom_right;
    const char* out;
  };
  const row rows[] = {
      {expr_kind::divide, false, false,
       "*** erro de execucao: divisao por zero\nfuncao: compute\n"},
      {expr_kind::modulus, false, false,
       "*** erro de execucao: divisao por zero\nfuncao: compute\n"},
      {expr_kind::modulus, true, false,
       "*** erro de execucao: divisao por zero\nfuncao: compute\n"},
      {expr_kind::plus, false, true,
       "*** erro de execucao: esperado numero\nfuncao: compute\n"},
      {expr_kind::plus, true, true,
       "*** erro de execucao: esperado numero\nfuncao: compute\n"},
  };
  for (const row& r : rows) {
    // A fresh interpreter for each row, because the captured output accumulates and the error flag
    // of one row would hide a missing one in the next.
    fixture f;
    code_builder& b = f.b;
    operand left = r.float_left ? b.flt(1.5) : b.num(1);
    operand right = r.atom_right ? b.atom("x") : b.num(0);
    term fn = b.compute(b.op(r.op, left, right));
    EXPECT_TRUE(b.eval(fn).failed);
    EXPECT_TRUE(f.in.eval.action_error);
    EXPECT_EQ(f.t.out(), r.out);
  }
}

TEST(Compute, ResultsBeyond32BitsAreRunTimeErrors) {
  // Never a wrapped value: each of these stops the firing.
  for (int i = 0; i < 7; ++i) {
    fixture f;
    code_builder& b = f.b;
    // Building evaluates nothing, so all seven expressions can be made in each pass and just one
    // run. The loop bound must follow the length of this array. 65536 times 65536 is 2^32, which
    // would wrap to an innocent 0; the two float rows fail because modulus needs its operands as
    // 32-bit integers and 3e9 does not fit.
    uint32_t rows[] = {
        b.op(expr_kind::plus, b.num(2147483647), b.num(1)),
        b.op(expr_kind::minus, b.num(-2147483647), b.num(2)),
        b.op(expr_kind::times, b.num(65536), b.num(65536)),
        b.op(expr_kind::divide, b.num(INT32_MIN), b.num(-1)),
        b.op(expr_kind::negate, b.num(INT32_MIN)),
        b.op(expr_kind::modulus, b.flt(3e9), b.num(7)),
        b.op(expr_kind::modulus, b.num(7), b.flt(-3e9)),
    };
    term fn = b.compute(rows[i]);
    EXPECT_TRUE(b.eval(fn).failed) << i;
    EXPECT_EQ(f.t.out(),
              "*** erro de execucao: fora do limite\nfuncao: compute\n")
        << i;
  }
}

// ------------------------------------------------------- functions

TEST(Functions, TabtoRjustCrlf) {
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  FILE* w = in.out.write_stream;
  // From column 4 to column 10 takes six blanks, the first part of the expected output.
  in.out.output_column = 4;
  term_value none = b.eval(b.fn(term_kind::tabto, b.num(10)));
  EXPECT_EQ(none.result, nullptr);  // yields nothing, and is no failure
  EXPECT_FALSE(none.failed);
  EXPECT_EQ(in.out.output_column, 10);
  fputs("|", w);
  // The bars are written with fputs, which does not move the column, so the test sets it by hand.
  // Column 10 now lies to the left of 12: tabto starts a new line and writes nine blanks.
  in.out.output_column = 12;
  b.eval(b.fn(term_kind::tabto, b.num(10)));
  EXPECT_EQ(in.out.output_column, 10);
  fputs("|", w);
  b.eval(b.fn(term_kind::rjust, b.num(5)));
  EXPECT_EQ(in.out.justify_width, 5);
  // With the width 5 pending, 42 prints as three blanks and two digits, taking the column from 1
  // to 6. The 123 that follows adds its own three digits and gives 9.
  in.out.output_column = 1;
  print_value(in, w, int_cell(in, 42));
  EXPECT_EQ(in.out.output_column, 6);
  b.eval(b.fn(term_kind::rjust, b.num(2)));
  print_value(in, w, int_cell(in, 123));  // wider than 2: no padding
  EXPECT_EQ(in.out.output_column, 9);
  b.eval(b.fn(term_kind::crlf));
  EXPECT_EQ(in.out.output_column, 1);
  EXPECT_EQ(f.t.out(), "      |\n         |   42123\n");
  // A wrong argument is caught at the conversion: no context line, and
  // the column it counts as is 0.
  EXPECT_TRUE(b.eval(b.fn(term_kind::tabto, b.atom("x"))).failed);
  // The second newline at the end comes from tabto itself: the refused argument counts as column
  // 0, to the left of the current one, so a line is started and no blank follows.
  EXPECT_EQ(
      f.t.out(),
      "      |\n         |   42123\n*** erro de execucao: esperado numero\n\n");
}

// A tabto below column 1 leaves the column there, and what is printed
// after it counts from it; at the top the column stays at the limit.
TEST(Functions, ColumnBelowOneAndAtTheLimit) {
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  FILE* w = in.out.write_stream;
  b.eval(b.fn(term_kind::tabto, b.num(-2147483647)));
  EXPECT_EQ(in.out.output_column, -2147483647);
  print_value(in, w, int_cell(in, 42));
  EXPECT_EQ(in.out.output_column, -2147483645);
  // Printing 7 moves the column from -2 to -1, and going on to column 3 then takes four blanks,
  // the ones at the end of the expected text.
  in.out.output_column = -2;
  print_value(in, w, int_cell(in, 7));
  b.eval(b.fn(term_kind::tabto, b.num(3)));
  EXPECT_EQ(in.out.output_column, 3);
  EXPECT_EQ(f.t.out(), "\n427    ");
  // Three digits from here would pass INT32_MAX, and signed overflow is undefined in C++. The
  // column must stop at the limit and stay there for the next value too.
  in.out.output_column = INT32_MAX - 1;
  print_value(in, w, int_cell(in, 123));
  EXPECT_EQ(in.out.output_column, INT32_MAX);
  print_value(in, w, int_cell(in, 5));
  EXPECT_EQ(in.out.output_column, INT32_MAX);
}

// A column or width past the widest is a run-time error that writes no
// blank; the widest itself still works.
TEST(Functions, ColumnsAndWidthsPastTheWidest) {
  // blanks is what the call itself writes. A tabto from column 1 to the widest column writes one
  // less than that column, while rjust writes nothing: it sets the width for a value printed
  // later.
  struct row {
    term_kind kind;
    int32_t n;
    bool fails;
    size_t blanks;
  };
  const row rows[] = {
      {term_kind::tabto, max_output_column, false, max_output_column - 1},
      {term_kind::tabto, max_output_column + 1, true, 0},
      {term_kind::tabto, INT32_MAX, true, 0},
      {term_kind::rjust, max_output_column, false, 0},
      {term_kind::rjust, max_output_column + 1, true, 0},
      {term_kind::rjust, INT32_MAX, true, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.n);
    fixture f;
    interp& in = f.in;
    EXPECT_EQ(f.b.eval(f.b.fn(r.kind, f.b.num(r.n))).failed, r.fails);
    const std::string out = f.t.out();
    if (r.fails) {
      const char* context =
          r.kind == term_kind::tabto ? "funcao: tabto\n" : "funcao: rjust\n";
      EXPECT_EQ(
          out, std::string("*** erro de execucao: fora do limite\n") + context);
      // A refused call leaves no trace in the output state: no width is pending and the column is
      // still 1, although the message went to the same output.
      EXPECT_EQ(in.out.justify_width, 0);
      EXPECT_EQ(in.out.output_column, 1);
    } else {
      EXPECT_EQ(out, std::string(r.blanks, ' '));
    }
  }
}

TEST(Functions, GenatomSkipsExistingNames) {
  fixture f;
  interp& in = f.in;
  // Takes the name the counter would reach second. genatom gives ?0, finds ?1 in use and moves on
  // to ?2, which leaves the counter at 3.
  intern_symbol(in, "?1");
  EXPECT_STREQ(symbol_name(in, genatom(in)), "?0");
  EXPECT_STREQ(symbol_name(in, genatom(in)), "?2");
  EXPECT_EQ(in.functions.genatom_counter, 3);
}

TEST(Functions, LitvalOfNonAtomsAndUnknownAttributes) {
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  // A number is its own answer: litval looks up attributes for atoms and hands 12 back as it is.
  term_result* r = b.eval(b.fn(term_kind::litval, b.num(12))).result;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(shown(in, r->value), "12");
  EXPECT_TRUE(b.eval(b.fn(term_kind::litval, b.atom("nosuch"))).failed);
  EXPECT_EQ(f.t.out(),
            "*** erro de execucao: atributo nao definido\nfuncao: litval\n");
}

// A file of the test's own, removed afterwards.
struct temp_file {
  // The tests declare it before their fixture, so it is destroyed after it and the file outlives
  // the interpreter that reads it.
  std::string name;
  temp_file(const char* n, const char* content) : name(n) {
    FILE* f = fopen(n, "w");
    fputs(content, f);
    fclose(f);
  }
  ~temp_file() { remove(name.c_str()); }
};

TEST(Functions, AcceptReadsTokensOfANamedFile) {
  temp_file data("actions_test_accept.txt", "42 2.5 word |two words|\n");
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  // The internal name, which is what accept is given later; the name on disk matters only to
  // stream_open.
  symbol_id name = intern_symbol(in, "data");
  ASSERT_TRUE(
      stream_open(in, stream_direction::in, intern_symbol(in, data.name.c_str()), name));
  input_source* before = in.reader.input;
  std::vector<std::string> got;
  // One read more than the four tokens of the file. The last one meets the end of the file and
  // still yields a value, not a failure. The number after the slash is the tag: 204 for an
  // integer, 203 for a float, 202 for an atom.
  for (int i = 0; i < 5; ++i) {
    term_result* r = b.eval(b.fn(term_kind::accept, b.atom("data"))).result;
    ASSERT_NE(r, nullptr);
    got.push_back(shown(in, r->value) + "/" + std::to_string(r->value->tag));
  }
  EXPECT_EQ(in.reader.input, before);  // the lexer's input is given back
  const std::vector<std::string> want = {"42/204", "2.5/203", "word/202",
                                         "two words/202", "/202"};
  EXPECT_EQ(got, want);
  // A name that is no open file.
  EXPECT_TRUE(b.eval(b.fn(term_kind::accept, b.atom("nosuch"))).failed);
  EXPECT_EQ(f.t.out(),
            "*** erro de execucao: arquivo nao encontrado\nfuncao: accept\n");
}

TEST(Functions, AcceptlineReadsOneLineOrGivesDefaults) {
  temp_file data("actions_test_lines.txt", "a 1 b\n\nlast\n");
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  symbol_id name = intern_symbol(in, "lines");
  ASSERT_TRUE(
      stream_open(in, stream_direction::in, intern_symbol(in, data.name.c_str()), name));
  auto line = [&](std::vector<operand> operands) {
    term_result* r = b.eval(b.fn(term_kind::acceptline, operands)).result;
    EXPECT_NE(r, nullptr);
    if (!r || !r->vec) return std::string("<none>");
    std::string s;
    for (int i = 0; i < r->vec->count; ++i)
      s += (i ? "," : "") + shown(in, r->vec->elems[i]);
    return s;
  };
  EXPECT_EQ(line({b.atom("lines"), b.atom("d1")}), "a,1,b");
  // The second line of the file is blank, so the defaults d1 and 2 stand in for it. The blank line
  // is used up all the same: the next call reads "last".
  EXPECT_EQ(line({b.atom("lines"), b.atom("d1"), b.num(2)}), "d1,2");
  EXPECT_EQ(line({b.atom("lines")}), "last");
  EXPECT_EQ(line({b.atom("lines")}), "<none>");  // end of the file, no defaults
  EXPECT_FALSE(in.reader.newline_ends_input);
  // Neither the blank line nor the end of the file counts as a run-time error.
  EXPECT_FALSE(in.eval.action_error);
}

// ------------------------------------------------------- streams

TEST(Streams, TableOrderAndDefaults) {
  fixture f;
  interp& in = f.in;
  // Keeps the names on disk so that the files can be deleted at the end.
  std::vector<std::string> files;
  // Far more than the ten files the table once held.
  const int opened = 40;
  for (int i = 0; i < opened; ++i) {
    files.push_back("actions_test_out" + std::to_string(i) + ".txt");
    ASSERT_TRUE(
        stream_open(in, stream_direction::out, intern_symbol(in, files.back().c_str()),
                    intern_symbol(in, ("f" + std::to_string(i)).c_str())));
  }
  EXPECT_EQ(f.t.out(), "");
  // Writing goes to f5 until f5 is closed; then back to the console.
  ASSERT_TRUE(set_default(in, intern_symbol(in, "f5"), default_stream::write));
  EXPECT_EQ(in.out.write_stream,
            stream_find(in, intern_symbol(in, "f5"))->src.stream);
  stream_close(in, intern_symbol(in, "f5"));
  // Closing a name that was never opened changes nothing: the count below drops by one, for f5
  // alone.
  stream_close(in, intern_symbol(in, "never"));
  EXPECT_EQ(in.out.write_stream, in.con_out);
  EXPECT_EQ(in.streams.count, opened - 1);
  // Later entries move down to fill the gap, so f6 now stands at index 5, where f5 was.
  EXPECT_EQ(in.streams.table[5].internal,
            intern_symbol(in, "f6"));  // order kept
  // The accept default follows its entry when earlier entries close.
  ASSERT_TRUE(set_default(in, intern_symbol(in, "f8"), default_stream::accept));
  // The accept default points into the table, and this close shifts f8 from index 7 to 6. The
  // pointer must be moved along with it, or it would name the source of f9.
  stream_close(in, intern_symbol(in, "f0"));
  EXPECT_EQ(in.streams.accept, &stream_find(in, intern_symbol(in, "f8"))->src);
  // The name nil stands for the console, so this takes the default back without closing f8.
  EXPECT_TRUE(set_default(in, in.values.nil_cell->atom, default_stream::accept));
  EXPECT_EQ(in.streams.accept, &in.inputs.console);
  // An unknown name is refused with a numbered message on the error output, unlike the run-time
  // errors of actions, which go to the write stream.
  EXPECT_FALSE(set_default(in, intern_symbol(in, "nosuch"), default_stream::trace));
  EXPECT_EQ(f.t.err(), ">>> erro 30: arquivo nao encontrado: nosuch\n");
  // The files are closed before they are deleted.
  close_all_streams(in);
  for (const std::string& n : files) remove(n.c_str());
}

TEST(Streams, Listing) {
  fixture f;
  interp& in = f.in;
  list_open(in);
  // The output is opened first because that creates the file which the next call opens for
  // reading. One file may stand in the table twice under different internal names.
  ASSERT_TRUE(stream_open(in, stream_direction::out,
                          intern_symbol(in, "actions_test_l.txt"),
                          intern_symbol(in, "log")));
  ASSERT_TRUE(stream_open(in, stream_direction::in,
                          intern_symbol(in, "actions_test_l.txt"),
                          intern_symbol(in, "src")));
  list_open(in);
  EXPECT_EQ(f.t.out(),
            "\n\n\tlog: actions_test_l.txt (saida)\n\tsrc: actions_test_l.txt "
            "(entrada)\n");
  EXPECT_FALSE(stream_open(in, stream_direction::in, intern_symbol(in, "no/such/dir/x"),
                           intern_symbol(in, "x")));
  EXPECT_EQ(f.t.err(), ">>> erro 29: nao pode ser aberto: no/such/dir/x\n");
  close_all_streams(in);
  remove("actions_test_l.txt");
}

// ------------------------------------------------------- actions

TEST(Actions, WriteBlanksAndColumns) {
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  value_cell* pair[2] = {int_cell(in, 1), int_cell(in, 2)};
  // (write |a| |b|): each value and a blank.
  in.out.output_column = 1;
  EXPECT_TRUE(b.act(b.write({b.val(b.atom("a")), b.val(b.atom("b"))})));
  EXPECT_EQ(f.t.out(), "a b ");
  // The blanks that write puts after its values do count: four characters from column 1 give 5.
  // The blanks inside a printed vector do not.
  EXPECT_EQ(in.out.output_column, 5);
  // A bind variable holding a vector: no blank after it in the first
  // place, one after it elsewhere.
  var_def v{intern_symbol(in, "<v>"), var_kind::bound, 0, 0,
            var_kind::bound,          nullptr};
  v.binding = make_vector_result(in, vector_from_array(in, pair, 1));
  term first = b.val(b.var(&v));
  term later = b.val(b.var(&v));
  // The leading vector gets no blank, so x follows it directly as "1 2x"; x and the later vector
  // each get theirs, giving "1 2x 1 2 ".
  EXPECT_TRUE(b.act(b.write({first, b.val(b.atom("x")), later})));
  EXPECT_EQ(f.t.out(), "a b 1 2x 1 2 ");
}

TEST(Actions, BindForms) {
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  // The kind is given twice: the current one, which bind changes to bound, and the matched one,
  // from which restore_bindings brings it back.
  var_def v{intern_symbol(in, "<v>"), var_kind::field, 1, 2,
            var_kind::field,          nullptr};
  auto bind = [&](std::vector<term> terms) { return b.act(b.bind(&v, terms)); };
  // A bind without values makes a new atom with genatom, here the first one, ?0.
  ASSERT_TRUE(bind({}));
  ASSERT_EQ(v.kind, var_kind::bound);
  EXPECT_STREQ(
      symbol_name(in, static_cast<term_result*>(v.binding)->value->atom), "?0");
  // A single value is bound as a constant and not as a vector of one; from several values on the
  // binding is a vector.
  ASSERT_TRUE(bind({b.val(b.num(7))}));
  EXPECT_EQ(static_cast<term_result*>(v.binding)->kind, result_kind::constant);
  ASSERT_TRUE(bind({b.val(b.num(7)), b.val(b.atom("x")), b.val(b.flt(1.5))}));
  term_result* r = static_cast<term_result*>(v.binding);
  ASSERT_EQ(r->kind, result_kind::vector);
  ASSERT_EQ(r->vec->count, 3);
  EXPECT_EQ(shown(in, r->vec->elems[1]), "x");
  // The next firing gives the variable its matched meaning back.
  list_cell* vars = append_ptr(in, nullptr, &v);
  restore_bindings(in, vars);
  EXPECT_EQ(v.kind, var_kind::field);
  free_list(in, vars);
}

TEST(Actions, DesignatorErrors) {
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  // With no instantiation there is no matched element, so even number 1 names nothing. Number 0
  // below gets the same answer.
  EXPECT_FALSE(b.act(b.remove({b.num(1)})));
  // Cleared by hand so that the next designator does not start with the error of the last one.
  in.eval.action_error = false;
  EXPECT_FALSE(b.act(b.remove({b.num(0)})));
  in.eval.action_error = false;
  EXPECT_EQ(eval_designator(in, b.atom("x"), nullptr), nullptr);
  in.eval.action_error = false;
  EXPECT_EQ(f.t.out(),
            "*** erro de execucao: condicao inexistente\n"
            "*** erro de execucao: condicao inexistente\n"
            "*** erro de execucao: esperado numero\n");
  // A designator that is neither a number nor a variable cannot be built:
  // an image that holds one is refused when it is read (ImageBytes,
  // DesignatorsAreNumbersOrVariables).
}

TEST(Actions, RunErrorGoesToTheWriteStream) {
  fixture f;
  interp& in = f.in;
  run_error(in, "esperado atomo");
  // run_error only records the fault and returns; the code that called it has to look at the flag
  // and stop.
  EXPECT_TRUE(in.eval.action_error);
  EXPECT_EQ(f.t.out(), "*** erro de execucao: esperado atomo\n");
  EXPECT_EQ(f.t.err(), "");
}

}  // namespace

// ------------------------------------------------------- external calls

namespace {

// Registers f, which records its arguments and returns them reversed.
void register_reverser(interp& in, std::string& seen) {
  // The function holds seen by reference, so the caller's string must live as long as f may be
  // called. value_last is the last index, not a count: with no arguments it is below 0, neither
  // loop runs, and seen is left cleared.
  register_external(in, "f", [&seen](compiler_ctx& i) {
    seen.clear();
    for (int k = 0; k <= i.ext.value_last; ++k)
      seen += (k ? " " : "") + shown(i, i.ext.value_table[k]);
    for (int k = i.ext.value_last; k >= 0; --k)
      result_table_push(i, i.ext.value_table[k]);
  });
}

TEST(External, TopLevelCall) {
  // seen starts as "-" in each row and keeps that mark when f is not reached, which tells a
  // refused call from a call without arguments.
  struct row {
    const char* input;  // after the keyword call
    int result;
    const char* seen;
    const char* err;
  };
  // A top-level call has no matched variables, so <x> is refused like any other argument that is
  // neither atom nor number. A call that is never closed fails in the same way at the end of the
  // input.
  const row rows[] = {
      {" f 1 x 2.5)", 1, "1 x 2.5", ""},
      {" f)", 1, "", ""},
      {" f <x>)", 0, "-", ">>> erro 34: deve ser atomo ou numero: <x>\n"},
      {" f 1", 0, "-", ">>> erro 34: deve ser atomo ou numero: \n"},
      {" g 1)", 0, "-", ">>> erro 11: funcao nao definida: g\n"},
      {" 5)", 0, "-", ">>> erro 47: falta nome da funcao externa: 5\n"},
  };
  for (const row& r : rows) {
    fixture f(r.input);
    std::string seen = "-";
    register_reverser(f.in, seen);
    f.in.eval.action_error = true;  // left over from an earlier run
    // The result is 1 for the good rows although the flag was set beforehand, so the command must
    // not take an old error for its own.
    EXPECT_EQ(cmd_call(f.in), r.result) << r.input;
    EXPECT_EQ(seen, r.seen) << r.input;
    EXPECT_EQ(f.t.err(), r.err) << r.input;
    EXPECT_EQ(f.in.results.in_use, nullptr);  // the call's results are gone
  }
}

TEST(External, TermSpreadsVectorsAndYieldsTheResults) {
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  std::string seen;
  register_reverser(in, seen);
  value_cell* pair[2] = {int_cell(in, 1), int_cell(in, 2)};
  var_def v{intern_symbol(in, "<v>"), var_kind::bound, 0, 0,
            var_kind::bound,          nullptr};
  v.binding = make_vector_result(in, vector_from_array(in, pair, 1));
  // f must be registered before this lookup, since the term holds the entry and not the name.
  term call = b.call(external_lookup(in, intern_symbol(in, "f")),
                     {b.atom("a"), b.var(&v), b.num(3)});
  term_result* r = b.eval(call).result;
  // Three operands arrive as four arguments: the vector in <v> is spread into 1 and 2 at its
  // place. The four results pushed in reverse then form one vector: 3, 2, 1, a.
  EXPECT_EQ(seen, "a 1 2 3");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->kind, result_kind::vector);
  ASSERT_EQ(r->vec->count, 4);
  EXPECT_EQ(shown(in, r->vec->elems[0]), "3");
  EXPECT_EQ(shown(in, r->vec->elems[3]), "a");
}

}  // namespace

namespace {

// Which operands of an accept, acceptline or external function belong to
// it, before the cells openfile and default hang after it, is settled when
// an image is read: ImageRoundTrip, OperandsBeforeHungCellsComeBack.

}  // namespace

// A divisor that is no number is one fault: it stands as 0 for the rest of
// the computation, but that stand-in must not raise a second error.
TEST(Compute, NonNumberDivisorReportsOnce) {
  const expr_kind ops[] = {expr_kind::divide, expr_kind::modulus};
  for (expr_kind k : ops) {
    fixture f;
    code_builder& b = f.b;
    test_console& t = f.t;
    term fn = b.compute(b.op(k, b.num(1), b.atom("x")));
    EXPECT_TRUE(b.eval(fn).failed);
    EXPECT_TRUE(t.in.eval.action_error);
    EXPECT_EQ(t.out(),
              "*** erro de execucao: esperado numero\nfuncao: compute\n");
  }
}

// The top-level call needs a name with an entry point behind it.
TEST(External, CallOfANameWithoutEntryPointIsUndefined) {
  test_console t(" f 1)");
  init_core(t.in);
  // The name gets an entry, but with an empty function behind it. Setting the hook registers
  // nothing yet; that happens when the hook is run below, which has to come before the call.
  set_registration_hook(t.in,
                        [](compiler_ctx& i) { register_external(i, "f", {}); });
  run_registration_hook(t.in);
  // The command must check for the empty function before calling it, and gives the same error 11
  // as for a name that was never registered.
  EXPECT_EQ(cmd_call(t.in), 0);
  EXPECT_EQ(t.err(), ">>> erro 11: funcao nao definida: f\n");
}
