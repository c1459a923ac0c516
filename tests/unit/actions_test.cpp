// Actions: term results and vectors, functions and compute, streams, the
// write and bind actions.  Whole firings are covered by the ac_*
// transcripts; these tests reach the pieces directly with hand-built
// action code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "actions/act_commands.h"
#include "compiler/rhs.h"
#include "test_util.h"

using namespace ops5;
using ops5_test::init_core;
using ops5_test::test_console;

namespace {

// Hand-built action code.
struct code_builder {
  interp& in;
  tree_cell* num(int v) {
    return new_tree_cell(in, code::constant,
                         int_cell(in, static_cast<int32_t>(v)));
  }
  tree_cell* flt(double x) {
    return new_tree_cell(in, code::constant, float_cell(in, x));
  }
  tree_cell* atom(const char* s) {
    return new_tree_cell(in, code::constant,
                         atom_cell(in, intern_symbol(in, s)));
  }
  tree_cell* op(token_code k, tree_cell* l, tree_cell* r = nullptr) {
    tree_cell* c = new_tree_cell(in, k, nullptr);
    set_left(c, l);
    set_right(c, r);
    return c;
  }
  tree_cell* fn(token_code k, tree_cell* operand = nullptr) {
    tree_cell* c = new_tree_cell(in, k, nullptr);
    set_left(c, operand);
    return c;
  }
  // A chain by right.
  tree_cell* chain(std::vector<tree_cell*> cells) {
    for (size_t i = 0; i + 1 < cells.size(); ++i)
      set_right(cells[i], cells[i + 1]);
    return cells.empty() ? nullptr : cells[0];
  }
};

// The printed form of a value, without touching the output state.
std::string shown(core_ctx& in, const value_cell* v) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  int16_t col = in.out.output_column;
  print_value(in, f, v);
  fclose(f);
  in.out.output_column = col;
  std::string s(buf, len);
  free(buf);
  return s;
}

struct fixture {
  test_console t;
  interp& in;
  code_builder b;
  explicit fixture(std::string input = "")
      : t(std::move(input)), in(t.in), b{t.in} {
    init_core(in);
  }
};

// ------------------------------------------------------- results

TEST(Results, SliceAndScalar) {
  fixture f;
  interp& in = f.in;
  value_cell* a[3] = {int_cell(in, 10), int_cell(in, 11), int_cell(in, 12)};
  vector* v = vector_from_array(in, a, 2);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->count, 3);
  vector* s = vector_slice(in, v, 1, 255);  // end cut at the last index
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, 2);
  EXPECT_EQ(s->elems[0]->ival, 11);
  EXPECT_EQ(s->elems[1]->ival, 12);
  EXPECT_EQ(vector_slice(in, v, 2, 1), nullptr);
  EXPECT_EQ(vector_from_array(in, a, -1), nullptr);
  EXPECT_EQ(vector_from_list(in, nullptr, 0), nullptr);
  // The scalar of a vector result is its first value; nil when it is empty.
  EXPECT_EQ(scalar(in, make_vector_result(in, v)), a[0]);
  EXPECT_EQ(scalar(in, make_vector_result(in, nullptr)), in.values.nil_cell);
  EXPECT_EQ(scalar(in, make_constant(in, a[2])), a[2]);
  // A constant is no vector.
  EXPECT_EQ(expect_vector(in, make_constant(in, a[0])), nullptr);
  EXPECT_TRUE(in.out.action_error);
  EXPECT_EQ(f.t.out(), "*** erro de execucao: esperado vetor\n");
}

TEST(Results, VectorsAreCutAt126) {
  fixture f;
  interp& in = f.in;
  std::vector<value_cell*> a(200, in.values.nil_cell);
  vector* v = vector_from_array(in, a.data(), 199);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->count, max_vector);
}

TEST(Results, ReleasedRecordsAreReused) {
  fixture f;
  interp& in = f.in;
  term_result* r = make_constant(in, in.values.nil_cell);
  vector* v = new_vector(in, 4);
  value_cell** arr = v->elems;
  release_temporaries(in);
  EXPECT_EQ(in.results.in_use, nullptr);
  EXPECT_EQ(in.results.vectors_in_use, nullptr);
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
  EXPECT_EQ(in.out.output_column, 1 + 1 + 2 + 3);
}

// ------------------------------------------------------- compute

TEST(Compute, IntegerAndFloatArithmetic) {
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  struct row {
    tree_cell* expr;
    const char* shown;
    token_code tag;
  };
  const row rows[] = {
      {b.op(code::slash2, b.num(7), b.num(2)), "3", code::integer},
      {b.op(code::slash2, b.num(-7), b.num(2)), "-3", code::integer},
      {b.op(code::backslash2, b.num(-7), b.num(2)), "-1", code::integer},
      {b.op(code::slash2, b.num(7), b.flt(2.0)), "3.5", code::flt},
      {b.op(code::backslash2, b.flt(7.5), b.num(2)), "1", code::flt},
      {b.op(code::plus, b.num(32767), b.num(1)), "32768", code::integer},
      {b.op(code::minus, b.num(-32768), b.num(1)), "-32769", code::integer},
      {b.op(code::times, b.num(300), b.num(300)), "90000", code::integer},
      {b.op(code::slash2, b.num(-32768), b.num(-1)), "32768", code::integer},
      {b.op(code::minus, b.num(-2147483647), b.num(1)), "-2147483648",
       code::integer},
      {b.op(code::times, b.num(46341), b.num(-46340)), "-2147441940",
       code::integer},
      {b.op(code::backslash2, b.num(INT32_MIN), b.num(-1)), "0", code::integer},
      {b.op(code::unary_minus, b.num(5)), "-5", code::integer},
      {b.op(code::unary_minus, b.flt(2.5)), "-2.5", code::flt},
      {b.op(code::plus,
            b.op(code::unary_minus, b.op(code::times, b.num(3), b.num(2))),
            b.num(1)),
       "-5", code::integer},
      {b.op(code::times, b.flt(1e30), b.flt(1e30)), "inf", code::flt},
  };
  for (const row& r : rows) {
    value_cell* v = computefun(in, r.expr, nullptr);
    EXPECT_EQ(shown(in, v), r.shown);
    EXPECT_EQ(v->tag, r.tag) << r.shown;
  }
  EXPECT_FALSE(in.out.action_error);
  EXPECT_EQ(f.t.out(), "");
}

TEST(Compute, ErrorsCarryTheContextLine) {
  struct row {
    token_code op;
    bool float_left;
    bool atom_right;
    const char* out;
  };
  const row rows[] = {
      {code::slash2, false, false,
       "*** erro de execucao: divisao por zero\nfuncao: compute\n"},
      {code::backslash2, false, false,
       "*** erro de execucao: divisao por zero\nfuncao: compute\n"},
      {code::backslash2, true, false,
       "*** erro de execucao: divisao por zero\nfuncao: compute\n"},
      {code::plus, false, true,
       "*** erro de execucao: esperado numero\nfuncao: compute\n"},
      {code::plus, true, true,
       "*** erro de execucao: esperado numero\nfuncao: compute\n"},
  };
  for (const row& r : rows) {
    fixture f;
    code_builder& b = f.b;
    tree_cell* left = r.float_left ? b.flt(1.5) : b.num(1);
    tree_cell* right = r.atom_right ? b.atom("x") : b.num(0);
    tree_cell* fn = b.fn(code::kw_compute, b.op(r.op, left, right));
    EXPECT_TRUE(o_functact(f.in, fn, nullptr).failed);
    EXPECT_TRUE(f.in.out.action_error);
    EXPECT_EQ(f.t.out(), r.out);
  }
}

TEST(Compute, ResultsBeyond32BitsAreRunTimeErrors) {
  // Never a wrapped value: each of these stops the firing.
  for (int i = 0; i < 7; ++i) {
    fixture f;
    code_builder& b = f.b;
    tree_cell* rows[] = {
        b.op(code::plus, b.num(2147483647), b.num(1)),
        b.op(code::minus, b.num(-2147483647), b.num(2)),
        b.op(code::times, b.num(65536), b.num(65536)),
        b.op(code::slash2, b.num(INT32_MIN), b.num(-1)),
        b.op(code::unary_minus, b.num(INT32_MIN)),
        b.op(code::backslash2, b.flt(3e9), b.num(7)),
        b.op(code::backslash2, b.num(7), b.flt(-3e9)),
    };
    tree_cell* fn = b.fn(code::kw_compute, rows[i]);
    EXPECT_TRUE(o_functact(f.in, fn, nullptr).failed) << i;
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
  in.out.output_column = 4;
  term_value none = o_functact(in, b.fn(code::kw_tabto, b.num(10)), nullptr);
  EXPECT_EQ(none.result, nullptr);  // yields nothing, and is no failure
  EXPECT_FALSE(none.failed);
  EXPECT_EQ(in.out.output_column, 10);
  fputs("|", w);
  in.out.output_column = 12;
  o_functact(in, b.fn(code::kw_tabto, b.num(10)), nullptr);
  EXPECT_EQ(in.out.output_column, 10);
  fputs("|", w);
  o_functact(in, b.fn(code::kw_rjust, b.num(5)), nullptr);
  EXPECT_EQ(in.out.justify_width, 5);
  in.out.output_column = 1;
  print_value(in, w, int_cell(in, 42));
  EXPECT_EQ(in.out.output_column, 6);
  o_functact(in, b.fn(code::kw_rjust, b.num(2)), nullptr);
  print_value(in, w, int_cell(in, 123));  // wider than 2: no padding
  EXPECT_EQ(in.out.output_column, 9);
  o_functact(in, b.fn(code::kw_crlf), nullptr);
  EXPECT_EQ(in.out.output_column, 1);
  EXPECT_EQ(f.t.out(), "      |\n         |   42123\n");
  // A wrong argument is caught at the conversion: no context line, and
  // the column it counts as is 0.
  EXPECT_TRUE(
      o_functact(in, b.fn(code::kw_tabto, b.atom("x")), nullptr).failed);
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
  o_functact(in, b.fn(code::kw_tabto, b.num(-2147483647)), nullptr);
  EXPECT_EQ(in.out.output_column, -2147483647);
  print_value(in, w, int_cell(in, 42));
  EXPECT_EQ(in.out.output_column, -2147483645);
  in.out.output_column = -2;
  print_value(in, w, int_cell(in, 7));
  o_functact(in, b.fn(code::kw_tabto, b.num(3)), nullptr);
  EXPECT_EQ(in.out.output_column, 3);
  EXPECT_EQ(f.t.out(), "\n427    ");
  in.out.output_column = INT32_MAX - 1;
  print_value(in, w, int_cell(in, 123));
  EXPECT_EQ(in.out.output_column, INT32_MAX);
  print_value(in, w, int_cell(in, 5));
  EXPECT_EQ(in.out.output_column, INT32_MAX);
}

// A column or width past the widest is a run-time error that writes no
// blank; the widest itself still works.
TEST(Functions, ColumnsAndWidthsPastTheWidest) {
  struct row {
    token_code kind;
    int32_t n;
    bool fails;
    size_t blanks;
  };
  const row rows[] = {
      {code::kw_tabto, max_output_column, false, max_output_column - 1},
      {code::kw_tabto, max_output_column + 1, true, 0},
      {code::kw_tabto, INT32_MAX, true, 0},
      {code::kw_rjust, max_output_column, false, 0},
      {code::kw_rjust, max_output_column + 1, true, 0},
      {code::kw_rjust, INT32_MAX, true, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.n);
    fixture f;
    interp& in = f.in;
    EXPECT_EQ(o_functact(in, f.b.fn(r.kind, f.b.num(r.n)), nullptr).failed,
              r.fails);
    const std::string out = f.t.out();
    if (r.fails) {
      const char* context =
          r.kind == code::kw_tabto ? "funcao: tabto\n" : "funcao: rjust\n";
      EXPECT_EQ(
          out, std::string("*** erro de execucao: fora do limite\n") + context);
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
  intern_symbol(in, "?1");
  EXPECT_STREQ(symbol_name(in, genatom(in)), "?0");
  EXPECT_STREQ(symbol_name(in, genatom(in)), "?2");
  EXPECT_EQ(in.functions.genatom_counter, 3);
}

TEST(Functions, LitvalOfNonAtomsAndUnknownAttributes) {
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  term_result* r =
      o_functact(in, b.fn(code::kw_litval, b.num(12)), nullptr).result;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(shown(in, r->value), "12");
  EXPECT_TRUE(
      o_functact(in, b.fn(code::kw_litval, b.atom("nosuch")), nullptr).failed);
  EXPECT_EQ(f.t.out(),
            "*** erro de execucao: atributo nao definido\nfuncao: litval\n");
}

// A file of the test's own, removed afterwards.
struct temp_file {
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
  symbol_id name = intern_symbol(in, "data");
  ASSERT_TRUE(
      stream_open(in, stream_direction::in, intern_symbol(in, data.name.c_str()), name));
  input_source* before = in.reader.input;
  std::vector<std::string> got;
  for (int i = 0; i < 5; ++i) {
    term_result* r =
        o_functact(in, b.fn(code::kw_accept, b.atom("data")), nullptr).result;
    ASSERT_NE(r, nullptr);
    got.push_back(shown(in, r->value) + "/" + std::to_string(r->value->tag));
  }
  EXPECT_EQ(in.reader.input, before);  // the lexer's input is given back
  const std::vector<std::string> want = {"42/204", "2.5/203", "word/202",
                                         "two words/202", "/202"};
  EXPECT_EQ(got, want);
  // A name that is no open file.
  EXPECT_TRUE(
      o_functact(in, b.fn(code::kw_accept, b.atom("nosuch")), nullptr).failed);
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
  auto line = [&](tree_cell* operands) {
    term_result* r =
        o_functact(in, b.fn(code::kw_acceptline, operands), nullptr).result;
    EXPECT_NE(r, nullptr);
    if (!r || !r->vec) return std::string("<none>");
    std::string s;
    for (int i = 0; i < r->vec->count; ++i)
      s += (i ? "," : "") + shown(in, r->vec->elems[i]);
    return s;
  };
  EXPECT_EQ(line(b.chain({b.atom("lines"), b.atom("d1")})), "a,1,b");
  EXPECT_EQ(line(b.chain({b.atom("lines"), b.atom("d1"), b.num(2)})), "d1,2");
  EXPECT_EQ(line(b.atom("lines")), "last");
  EXPECT_EQ(line(b.atom("lines")), "<none>");  // end of the file, no defaults
  EXPECT_FALSE(in.reader.newline_ends_input);
  EXPECT_FALSE(in.out.action_error);
}

// ------------------------------------------------------- streams

TEST(Streams, TableOrderAndDefaults) {
  fixture f;
  interp& in = f.in;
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
  list_cell* names = append_int(in, nullptr, intern_symbol(in, "f5"));
  names = append_int(in, names, intern_symbol(in, "never"));
  stream_close(in, names);
  free_list(in, names);
  EXPECT_EQ(in.out.write_stream, in.con_out);
  EXPECT_EQ(in.streams.count, opened - 1);
  EXPECT_EQ(in.streams.table[5].internal,
            intern_symbol(in, "f6"));  // order kept
  // The accept default follows its entry when earlier entries close.
  ASSERT_TRUE(set_default(in, intern_symbol(in, "f8"), default_stream::accept));
  names = append_int(in, nullptr, intern_symbol(in, "f0"));
  stream_close(in, names);
  free_list(in, names);
  EXPECT_EQ(in.streams.accept, &stream_find(in, intern_symbol(in, "f8"))->src);
  EXPECT_TRUE(set_default(in, in.values.nil_cell->atom, default_stream::accept));
  EXPECT_EQ(in.streams.accept, &in.inputs.console);
  EXPECT_FALSE(set_default(in, intern_symbol(in, "nosuch"), default_stream::trace));
  EXPECT_EQ(f.t.err(), ">>> erro 30: arquivo nao encontrado: nosuch\n");
  close_all_streams(in);
  for (const std::string& n : files) remove(n.c_str());
}

TEST(Streams, Listing) {
  fixture f;
  interp& in = f.in;
  list_open(in);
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
  EXPECT_TRUE(o_act(
      in, b.fn(code::kw_write, b.chain({b.atom("a"), b.atom("b")})), nullptr));
  EXPECT_EQ(f.t.out(), "a b ");
  EXPECT_EQ(in.out.output_column, 5);
  // A bind variable holding a vector: no blank after it in the first
  // place, one after it elsewhere.
  var_def v{intern_symbol(in, "<v>"), var_kind::bound, 0, 0,
            var_kind::bound,          nullptr};
  v.binding = make_vector_result(in, vector_from_array(in, pair, 1));
  tree_cell* first = new_tree_cell(in, code::variable, &v);
  tree_cell* later = new_tree_cell(in, code::variable, &v);
  EXPECT_TRUE(o_act(
      in, b.fn(code::kw_write, b.chain({first, b.atom("x"), later})), nullptr));
  EXPECT_EQ(f.t.out(), "a b 1 2x 1 2 ");
}

TEST(Actions, BindForms) {
  fixture f;
  interp& in = f.in;
  code_builder& b = f.b;
  var_def v{intern_symbol(in, "<v>"), var_kind::field, 1, 2,
            var_kind::field,          nullptr};
  auto bind = [&](std::vector<tree_cell*> terms) {
    tree_cell* var = new_tree_cell(in, code::variable, &v);
    set_right(var, b.chain(terms));
    return o_act(in, b.fn(code::kw_bind, var), nullptr);
  };
  ASSERT_TRUE(bind({}));
  ASSERT_EQ(v.kind, var_kind::bound);
  EXPECT_STREQ(
      symbol_name(in, static_cast<term_result*>(v.binding)->value->atom), "?0");
  ASSERT_TRUE(bind({b.num(7)}));
  EXPECT_EQ(static_cast<term_result*>(v.binding)->tag, code::constant);
  ASSERT_TRUE(bind({b.num(7), b.atom("x"), b.flt(1.5)}));
  term_result* r = static_cast<term_result*>(v.binding);
  ASSERT_EQ(r->tag, code::vector);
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
  EXPECT_FALSE(o_act(in, b.fn(code::kw_remove, b.num(1)), nullptr));
  in.out.action_error = false;
  EXPECT_FALSE(o_act(in, b.fn(code::kw_remove, b.num(0)), nullptr));
  in.out.action_error = false;
  EXPECT_EQ(eval_designator(in, b.atom("x"), nullptr), nullptr);
  in.out.action_error = false;
  EXPECT_EQ(f.t.out(),
            "*** erro de execucao: condicao inexistente\n"
            "*** erro de execucao: condicao inexistente\n"
            "*** erro de execucao: esperado numero\n");
  EXPECT_EQ(eval_designator(in, b.fn(code::kw_genatom), nullptr), nullptr);
  EXPECT_EQ(f.t.out().substr(f.t.out().rfind("***")),
            "*** erro de execucao: designador errado\n");
}

TEST(Actions, RunErrorGoesToTheWriteStream) {
  fixture f;
  interp& in = f.in;
  run_error(in, "esperado atomo");
  EXPECT_TRUE(in.out.action_error);
  EXPECT_EQ(f.t.out(), "*** erro de execucao: esperado atomo\n");
  EXPECT_EQ(f.t.err(), "");
}

}  // namespace

// ------------------------------------------------------- external calls

namespace {

// Registers f, which records its arguments and returns them reversed.
void register_reverser(interp& in, std::string& seen) {
  register_external(in, "f", [&seen](compiler_ctx& i) {
    seen.clear();
    for (int k = 0; k <= i.ext.value_last; ++k)
      seen += (k ? " " : "") + shown(i, i.ext.value_table[k]);
    for (int k = i.ext.value_last; k >= 0; --k)
      result_table_push(i, i.ext.value_table[k]);
  });
}

TEST(External, TopLevelCall) {
  struct row {
    const char* input;  // after the keyword call
    int result;
    const char* seen;
    const char* err;
  };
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
    f.in.out.action_error = true;  // left over from an earlier run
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
  tree_cell* call = new_tree_cell(in, code::ext_fn_cell,
                                  external_lookup(in, intern_symbol(in, "f")));
  set_left(call, b.chain({b.atom("a"), new_tree_cell(in, code::variable, &v),
                          b.num(3)}));
  term_result* r = o_functact(in, b.fn(code::kw_call, call), nullptr).result;
  EXPECT_EQ(seen, "a 1 2 3");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->tag, code::vector);
  ASSERT_EQ(r->vec->count, 4);
  EXPECT_EQ(shown(in, r->vec->elems[0]), "3");
  EXPECT_EQ(shown(in, r->vec->elems[3]), "a");
}

// ------------------------------------------------------- the cycle

// Runs a whole program on the console and keeps the interpreter.
struct program {
  test_console t;
  explicit program(const std::string& input, std::vector<const char*> args = {})
      : t(input) {
    try {
      run_main(t.in, static_cast<int>(args.size()), args.data());
    } catch (const program_exit&) {
    }
  }
  std::vector<time_tag> kept() {  // elements in wm_list that are not live
    std::vector<time_tag> tags;
    for (wme* w = t.in.wm.head; w; w = w->next)
      if (!w->live) tags.push_back(w->tag);
    return tags;
  }
};

std::string eat_program(int n) {
  std::string s = "(p eat (food <n>) --> (remove 1))\n";
  for (int i = 1; i <= n; ++i) s += "(make food " + std::to_string(i) + ")\n";
  return s + "(run)\n";
}

TEST(Cycle, HistoryKeepsTheLast32FiringsRemovedElements) {
  program p(eat_program(40));
  interp& in = p.t.in;
  EXPECT_EQ(in.cycle.firing_count, 40);
  EXPECT_EQ(in.history.ring_index, 40 % history_size);
  // Firings 1 to 8 removed elements 40 to 33: released when their slots
  // were reused; elements 32 to 1 are still held for the history.
  std::vector<time_tag> want;
  for (int i = 1; i <= 32; ++i) want.push_back(i);
  EXPECT_EQ(p.kept(), want);
  for (const history_slot& s : in.history.ring) {
    ASSERT_NE(s.inst, nullptr);
    ASSERT_NE(s.removed, nullptr);
  }
}

TEST(Cycle, WithoutHistoryRemovedElementsAreReleasedAtOnce) {
  program p(eat_program(5), {"/B"});
  EXPECT_EQ(p.t.in.cycle.firing_count, 5);
  EXPECT_EQ(p.t.in.wm.head, nullptr);
  EXPECT_EQ(p.t.in.history.ring[0].inst, nullptr);
}

TEST(Cycle, FiringStoppedByAnErrorIsRecorded) {
  program p(
      "(p bad (a) --> (remove 1) (make b) (remove 7) (make c))\n"
      "(make a)\n(run)\n");
  interp& in = p.t.in;
  EXPECT_EQ(p.t.err(), "regra: bad\n");
  EXPECT_EQ(in.cycle.firing_count, 1);
  ASSERT_NE(in.history.ring[0].inst, nullptr);
  ASSERT_NE(in.history.ring[0].removed, nullptr);
  EXPECT_EQ(in.history.ring[0].removed->elem->tag, 1);
  ASSERT_NE(in.history.ring[0].made, nullptr);
  EXPECT_EQ(in.history.ring[0].made->elem->tag,
            2);  // the make before the error
  EXPECT_EQ(in.history.ring_index, 1);
  EXPECT_EQ(in.history.removed, nullptr);
  EXPECT_EQ(in.results.in_use, nullptr);
  EXPECT_FALSE(in.out.running);
}

}  // namespace

namespace {

TEST(Actions, OptionalOperandsStopBeforeHungItems) {
  fixture f;
  code_builder& b = f.b;
  auto hang = [](tree_cell* chain, tree_cell* item) {
    append_left(chain, item);
    return chain;
  };
  tree_cell* f1 = b.atom("f");
  tree_cell* x1 = b.atom("x");
  tree_cell* f2 = b.atom("f");
  tree_cell* f3 = b.atom("f");
  struct row {
    const char* what;
    int hung;  // items openfile or default hang after the term
    tree_cell* fn;
    const tree_cell* want;
  };
  const row rows[] = {
      {"(accept)", 0, b.fn(code::kw_accept), nullptr},
      {"(accept f)", 0, b.fn(code::kw_accept, f1), f1},
      {"(accept) x out", 2,
       hang(b.fn(code::kw_accept, b.atom("x")), b.fn(code::kw_out)), nullptr},
      {"(accept f) x out", 2,
       hang(hang(b.fn(code::kw_accept, f2), x1), b.fn(code::kw_out)), f2},
      {"(accept f) out", 1, hang(b.fn(code::kw_accept, f3), b.fn(code::kw_out)),
       f3},
      {"(acceptline) write", 1, b.fn(code::kw_acceptline, b.fn(code::kw_write)),
       nullptr},
  };
  for (const row& r : rows)
    EXPECT_EQ(optional_operand(r.fn, r.hung), r.want) << r.what;
}

}  // namespace

namespace {

tree_cell* num(interp& in, int v) {
  return new_tree_cell(in, code::constant,
                       int_cell(in, static_cast<int16_t>(v)));
}

tree_cell* atom(interp& in, const char* s) {
  return new_tree_cell(in, code::constant, atom_cell(in, intern_symbol(in, s)));
}

tree_cell* op(interp& in, token_code k, tree_cell* l, tree_cell* r) {
  tree_cell* c = new_tree_cell(in, k, nullptr);
  set_left(c, l);
  set_right(c, r);
  return c;
}

}  // namespace

// A divisor that is no number is one fault: it stands as 0 for the rest of
// the computation, but that stand-in must not raise a second error.
TEST(Compute, NonNumberDivisorReportsOnce) {
  const token_code ops[] = {code::slash2, code::backslash2};
  for (token_code k : ops) {
    test_console t;
    init_core(t.in);
    tree_cell* fn = new_tree_cell(t.in, code::kw_compute, nullptr);
    set_left(fn, op(t.in, k, num(t.in, 1), atom(t.in, "x")));
    EXPECT_TRUE(o_functact(t.in, fn, nullptr).failed);
    EXPECT_TRUE(t.in.out.action_error);
    EXPECT_EQ(t.out(),
              "*** erro de execucao: esperado numero\nfuncao: compute\n");
  }
}

// The top-level call needs a name with an entry point behind it.
TEST(External, CallOfANameWithoutEntryPointIsUndefined) {
  test_console t(" f 1)");
  init_core(t.in);
  set_registration_hook(t.in,
                        [](compiler_ctx& i) { register_external(i, "f", {}); });
  run_registration_hook(t.in);
  EXPECT_EQ(cmd_call(t.in), 0);
  EXPECT_EQ(t.err(), ">>> erro 11: funcao nao definida: f\n");
}
