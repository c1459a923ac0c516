// Program compiler: declarations, both parsers, the network builder, the
// production table, the listing and the external-function table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/handle.h"
#include "compiler/action_code.h"
#include "compiler/condition_code.h"
#include "ops5.h"
#include "program/listing.h"
#include "test_util.h"

using namespace ops5;
using ops5_test::test_console;

namespace {

// A whole program run on console input; the interpreter stays readable.
struct program {
  // Built from the source text in the initialiser list, before the constructor body runs, so there
  // is already an interpreter to attach the hook to.
  test_console t;
  // What run_main returned. The constructor runs the program to the end of its input, so a test
  // body sees the final state and never a half-read one.
  int status = 0;
  explicit program(const std::string& src,
                   std::function<void(compiler_ctx&)> hook = nullptr)
      : t(src) {
    // Must come before run_main: that call reads the whole source, so a hook set later would miss
    // the (external ...) forms in it.
    if (hook) set_registration_hook(t.in, hook);
    status = run_main(t.in, 0, nullptr);
  }
  interp& in() { return t.in; }
  symbol_id sym(const char* s) {
    return find_symbol(t.in, s, static_cast<int>(strlen(s)));
  }
  // Null when no production has this name, which is how the tests check that a form was refused or
  // a production excised.
  production* prod(const char* name) {
    return ops5_test::production_named(t.in, name);
  }
  attr_def* attr(const char* name) { return find_attr(t.in, sym(name)); }
  // Counts the instantiations by walking the linked list, so the number comes from the links
  // themselves and not from a stored counter.
  int cs_size() {
    int n = 0;
    for (instantiation* i = t.in.cs.first; i; i = i->next) ++n;
    return n;
  }
  std::string err() { return t.err(); }
  // The console output without the prompts.
  std::string out() { return ops5_test::without_prompts(t.out()); }
  // Lists one production into memory instead of the console, so no prompts or neighbouring output
  // are mixed into the text.
  std::string listing(const char* name) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    list_production(t.in, f, prod(name));
    // For a stream from open_memstream, buf and len are valid only after a flush or a close, so
    // the close must come before the string is built. The buffer belongs to the caller, hence the
    // free below.
    fclose(f);
    std::string r(buf, len);
    free(buf);
    return r;
  }
};

net_node* root(program& p) {
  return p.in().net.root;
}

// Checks one constant test by its predicate, field and atom. An ASSERT in a helper returns from
// the helper only, so after a failure here the calling test goes on with its next statement.
void expect_const(const net_node* n, uint8_t pred, uint8_t field,
                  const char* atom, program& p) {
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind, node::const_test);
  EXPECT_EQ(n->pred, pred);
  EXPECT_EQ(n->field, field);
  ASSERT_NE(n->value, nullptr);
  EXPECT_EQ(n->value->tag, code::atom);
  EXPECT_EQ(n->value->atom, p.sym(atom));
}

// Checks one variable comparison against an earlier element. In a join_test node count holds the
// number of that earlier element, while in a join or not_ node the same member holds how many join
// tests follow it.
void expect_join_test(const net_node* n, uint8_t ce, uint8_t pred,
                      uint8_t bound, uint8_t field) {
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind, node::join_test);
  EXPECT_EQ(n->count, ce);
  EXPECT_EQ(n->pred, pred);
  EXPECT_EQ(n->bound_field, bound);
  EXPECT_EQ(n->field, field);
}

// Every fork reachable from the root has two non-empty branches, and every
// production's terminal node is reached from its entry node.
void expect_sound(program& p) {
  // Starts below the root. That pointer may be null when nothing has been linked, so nulls are
  // skipped as they are popped instead of being tested at each push.
  std::vector<const net_node*> stack{root(p)->next};
  // No visited set is kept, so a node reached along two paths is walked twice. The guard bounds
  // the walk at 9999 steps, which also ends it if the links form a cycle.
  int guard = 0;
  while (!stack.empty() && ++guard < 10000) {
    const net_node* n = stack.back();
    stack.pop_back();
    if (!n) continue;
    switch (n->kind) {
      case node::fork:
        EXPECT_NE(n->next, nullptr);
        EXPECT_NE(n->second, nullptr);
        stack.push_back(n->next);
        stack.push_back(n->second);
        break;
      // Alternatives of one disjunction meet again in a common exit node, so whatever lies below
      // << x y z >> is walked three times, once for each alternative.
      case node::or_:
        stack.push_back(n->alt);
        stack.push_back(n->next);
        break;
      case node::right:
        break;  // its join is reached through the left input
      case node::prod:
        break;
      // The remaining kinds, such as tests, joins and pass nodes, have a single way on.
      default:
        stack.push_back(n->next);
        break;
    }
  }
  // The list cells hold untyped pointers, hence the cast. Each production must lead to a terminal
  // node that points back at that same production, so a terminal reached by mistake in a shared
  // part of the network would show up here.
  for (list_cell* l = p.in().prods.list; l; l = l->next) {
    const production* pr = static_cast<const production*>(l->p);
    const net_node* t = production_terminal(pr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->prod, pr);
  }
}

// -------------------------------------------------------- declarations

TEST(Declarations, FieldNumbering) {
  // Numbers have to differ only inside one class. status is in both goal and task and gets 1; type
  // and owner never meet in a class, so both can be 2.
  program p(
      "(literalize goal type status)\n"
      "(literalize task status owner)\n"
      "(vector-attribute items)\n"
      "(literalize box name items size)\n"
      "(literalize crate items tag)\n"
      "(p r (goal) --> (halt))\n");
  EXPECT_EQ(p.err(), "");
  EXPECT_EQ(p.attr("status")->state, attr_state::shared_scalar);
  EXPECT_EQ(p.attr("status")->index, 1);
  EXPECT_EQ(p.attr("type")->index, 2);
  EXPECT_EQ(p.attr("owner")->index, 2);
  EXPECT_EQ(p.attr("name")->index, 1);
  EXPECT_EQ(p.attr("size")->index, 2);
  // The vector attribute is the last field of both classes: crate (tag 1,
  // items 2) is numbered first (newest class first), box then moves it to 3.
  EXPECT_EQ(p.attr("items")->state, attr_state::shared_vector);
  EXPECT_EQ(p.attr("items")->index, 3);
  // The first production closes the declarations. That is also the moment at which the fields get
  // their numbers, so the production is needed here although its content does not matter.
  EXPECT_FALSE(p.in().decls.declarations_open);
  // Only the four literalize forms make classes. The seven attributes are type, status, owner,
  // items, name, size and tag; vector-attribute items adds nothing more, since a name has one
  // record however many forms mention it.
  EXPECT_EQ(p.in().decls.class_count, 4);
  EXPECT_EQ(p.in().decls.attr_count, 7);
}

TEST(Declarations, AttributeStates) {
  // 0 -> 2 by literalize, 1 -> 2 by vector-attribute, 1 -> 3 -> 4, and
  // vector-attribute leaves 0, 2 and 4 alone.
  program p(
      "(vector-attribute v0 v0)\n"
      "(literalize a v0 s1 s3 w)\n"
      "(vector-attribute s1 v0)\n"
      "(literalize b s3 w)\n"
      "(vector-attribute w w)\n");
  EXPECT_EQ(p.err(), "");
  // v0 is declared a vector before class a names it and s1 afterwards. Both end as named_vector,
  // so the order of the two declarations does not change the result.
  EXPECT_EQ(p.attr("v0")->state, attr_state::named_vector);
  EXPECT_EQ(p.attr("s1")->state, attr_state::named_vector);
  // s3 and w take the same path through classes a and b and become shared scalars. Only w is then
  // declared a vector, which moves it one state further.
  EXPECT_EQ(p.attr("s3")->state, attr_state::shared_scalar);
  EXPECT_EQ(p.attr("w")->state, attr_state::shared_vector);
}

TEST(Declarations, LiteralStopsNumbering) {
  // One literal form turns automatic numbering off for the whole program. The user's numbers
  // stand, and weight, which was given none, keeps index 0 even after the production has closed
  // the declarations.
  program p(
      "(literal color = 2 size = 3)\n"
      "(literalize thing color size weight)\n"
      "(p r (thing ^color red) --> (halt))\n");
  EXPECT_EQ(p.err(), "");
  EXPECT_EQ(p.attr("color")->index, 2);
  EXPECT_EQ(p.attr("size")->index, 3);
  EXPECT_EQ(p.attr("weight")->index, 0);
  EXPECT_TRUE(p.in().decls.literal_used);
}

TEST(Declarations, TooManyFieldsRefusedAtFirstProduction) {
  std::string attrs;
  // Makes a0 to a125, which is 126 names and one more than a class can have fields.
  for (int i = 0; i < 126; ++i) attrs += " a" + std::to_string(i);
  program p("(literalize big" + attrs + ")\n(p r (big) --> (halt))\n");
  EXPECT_EQ(p.err(), ">>> erro 31: fora do limite: big\n");
  // The class itself was accepted; the fault appears only when the first production triggers the
  // numbering. That production is then refused and the declarations stay open.
  EXPECT_EQ(p.in().prods.count, 0);
  EXPECT_TRUE(p.in().decls.declarations_open);
  // 125 fields fit.
  attrs.resize(attrs.rfind(' '));
  // The resize cut the string at its last blank and so dropped a125, leaving a0 to a124, exactly
  // 125 names.
  program q("(literalize big" + attrs + ")\n(p r (big) --> (halt))\n");
  EXPECT_EQ(q.err(), "");
  // The last of 125 fields gets 125, the same upper bound that literal has: (literal color = 126)
  // is refused in the error table below.
  EXPECT_EQ(q.attr("a124")->index, 125);
  // A class names at most 255 attributes (its count is 8 bits).
  std::string many;
  for (int i = 0; i < 256; ++i) many += " b" + std::to_string(i);
  program r("(literal z = 1)\n(literalize big" + many + ")\n");
  // This limit is checked while the literalize form is read, without waiting for a production.
  // b255 is the 256th name, and the class is dropped as a whole.
  EXPECT_EQ(r.err(), ">>> erro 31: fora do limite: b255\n");
  EXPECT_EQ(r.in().decls.class_count, 0);
}

TEST(Declarations, PpclassListing) {
  program p(
      "(literalize goal type status)\n"
      "(literalize task status owner)\n"
      "(p r (goal) --> (halt))\n"
      "(ppclass)\n(ppclass goal)\n");
  // Without a name ppclass lists the classes newest first, so task comes before goal. With a name
  // it lists that one alone, which gives the third block. The attributes inside a block keep the
  // order in which they were declared.
  EXPECT_EQ(
      p.out(),
      "\n(literalize task\n\tstatus\t\t; index = 1\n\towner\t\t; index = 2\n)\n"
      "\n(literalize goal\n\ttype\t\t; index = 2\n\tstatus\t\t; index = 1\n)\n"
      "\n(literalize goal\n\ttype\t\t; index = 2\n\tstatus\t\t; index = "
      "1\n)\n");
}

// One form (after setup lines) and the exact standard error it gives.
struct error_case {
  // Lines run before the form under test, or an empty string. They must not report anything
  // themselves, because the error text is compared as a whole.
  const char* setup;
  const char* form;
  // The complete text expected on standard error, with its line end. A form that reports two
  // faults has both lines here.
  const char* err;
};

// Where nothing stands after the last colon, the message has no item to show. The last three
// production rows show that literalize, literal and external are all refused once a production has
// been compiled.
const error_case declaration_errors[] = {
    {"", "(literalize a x x)", ">>> erro 19: atributo repetido: x\n"},
    {"(literalize goal)", "(literalize goal x)",
     ">>> erro 17: classe repetida: goal\n"},
    {"", "(literalize)", ">>> erro 42: falta nome da classe: )\n"},
    {"", "(literalize a x 5)", ">>> erro 7: falta ')': \n"},
    {"", "(literal color 2)", ">>> erro 39: falta '=': \n"},
    {"", "(literal color = x)", ">>> erro 40: falta numero: \n"},
    {"", "(literal color = 1.5)", ">>> erro 40: falta numero: \n"},
    {"", "(literal color = 0)", ">>> erro 31: fora do limite: 0\n"},
    {"", "(literal color = 126)", ">>> erro 31: fora do limite: 126\n"},
    {"", "(literal color = 1 color = 2)",
     ">>> erro 19: atributo repetido: color\n"},
    {"(literalize c x)", "(literal x = 1)",
     ">>> erro 19: atributo repetido: x\n"},
    {"(p r (a) --> (halt))", "(literalize b y)",
     ">>> erro 23: declaracoes devem vir no comeco: \n"},
    {"(p r (a) --> (halt))", "(literal q = 1)",
     ">>> erro 23: declaracoes devem vir no comeco: \n"},
    {"(p r (a) --> (halt))", "(external f g)",
     ">>> erro 23: declaracoes devem vir no comeco: \n"},
    {"", "(ppclass nosuch)", ">>> erro 12: classe nao definida: nosuch\n"},
    {"", "(vector-attribute a 1)", ">>> erro 7: falta ')': \n"},
};

// Positions beyond the range are refused whether written as numbers or reached by name: after
// (literal c = 1) numbering is off, x keeps index 0, and ^x is reported as out of range. Rows with
// "aviso" are warnings, but the production is refused just the same.
const error_case lhs_errors[] = {
    {"", "(p r (a ^2 << red <x> >>) --> (halt))", ">>> erro 9: falta '>>': \n"},
    {"", "(p r (a ^1 <v>) - (b ^2 <w>) --> (halt))",
     ">>> erro 22: variavel associada a condicao negativa: <w>\n"},
    {"", "(p r { <e> (a) } { <e> (b) } --> (halt))",
     ">>> erro 18: variavel repetida: <e>\n"},
    {"", "(p r (a ^200 1) --> (halt))", ">>> erro 31: fora do limite: 200\n"},
    {"", "(p r (a ^300 1) --> (halt))", ">>> erro 31: fora do limite: 300\n"},
    {"", "(p r (a ^-1 1) --> (halt))", ">>> erro 31: fora do limite: -1\n"},
    {"", "(p r (a ^127 1) --> (halt))", ">>> erro 31: fora do limite: 127\n"},
    {"(literal c = 1)\n(literalize a x)", "(p r (a ^x 1) --> (halt))",
     ">>> erro 31: fora do limite: x\n"},
    {"", "(p r (a ^nosuch 1) --> (halt))",
     ">>> erro 21: atributo inexistente: nosuch\n"},
    {"", "(p r (a ^(x) 1) --> (halt))",
     ">>> erro 34: deve ser atomo ou numero: (\n"},
    {"", "(p r (a ^2 < ) --> (halt))", ">>> erro 27: item invalido: )\n"},
    {"", "(p r { (a) b } --> (halt))", ">>> erro 1: falta variavel: \n"},
    {"", "(p r { <e> (a) --> (halt))", ">>> erro 4: falta '}': \n"},
    {"", "(p r (a ^2 { 1 2 ) --> (halt))", ">>> erro 4: falta '}': \n"},
    {"", "(p r (a ^2 1 --> (halt))", ">>> erro 7: falta ')': \n"},
    {"", "(p r - (a) --> (halt))",
     ">>> aviso: regra nao compilada: r: primeira condicao negativa\n"},
    {"", "(p r --> (halt))",
     ">>> aviso: regra nao compilada: r: sem condicoes\n"},
    {"", "(p r () --> (halt))",
     ">>> aviso: regra nao compilada: r: condicao vazia\n"},
    {"", "(p r (a ^2 { }) --> (halt))",
     ">>> aviso: regra nao compilada: r: conjuncao vazia\n"},
    {"", "(p r (a))", ">>> erro 3: falta '-->': \n"},
    {"", "(p (a) --> (halt))", ">>> erro 43: falta nome da regra: (\n"},
};

// Names are resolved while the text is read from left to right: (write <z>) fails although a later
// bind defines <z>, and remove rejects <y> because it is bound to a field and not to an element.
// No hook is installed for these rows, so the function f is unknown in them.
const error_case rhs_errors[] = {
    {"", "(p r (a) --> (foo))", ">>> erro 25: acao inexistente: foo\n"},
    {"", "(p r (a) --> (compute 1))",
     ">>> erro 25: acao inexistente: compute\n"},
    {"", "(p r (a) --> (write <y>))",
     ">>> erro 14: variavel nao definida: <y>\n"},
    {"", "(p r (a ^2 <y>) --> (remove <y>))",
     ">>> erro 14: variavel nao definida: <y>\n>>> erro 7: falta ')': \n"},
    {"", "(p r (a) --> (modify))", ">>> erro 27: item invalido: )\n"},
    {"", "(p r (a) --> (modify <e>))",
     ">>> erro 14: variavel nao definida: <e>\n"},
    {"", "(p r (a) --> (openfile f data.txt inout))",
     ">>> erro 36: falta 'in', ou 'out': inout\n"},
    {"", "(p r (a) --> (default f screen))",
     ">>> erro 10: falta 'trace', 'write' ou 'accept': screen\n"},
    {"", "(p r (a) --> (call 5))",
     ">>> erro 47: falta nome da funcao externa: 5\n"},
    {"", "(p r (a) --> (call f))", ">>> erro 11: funcao nao definida: f\n"},
    {"", "(p r (a) --> (write (f 1)))",
     ">>> erro 11: funcao nao definida: f\n"},
    {"", "(p r (a) --> (write (7)))",
     ">>> erro 47: falta nome da funcao externa: 7\n"},
    {"", "(p r (a) --> (bind x))", ">>> erro 1: falta variavel: \n"},
    {"", "(p r (a) --> (cbind 1))", ">>> erro 1: falta variavel: \n"},
    {"", "(p r (a) --> (write (litval (genatom))))",
     ">>> erro 27: item invalido: (\n"},
    {"", "(p r (a) --> (write <z>) (bind <z> 1))",
     ">>> erro 14: variavel nao definida: <z>\n"},
    {"", "(p r (a) --> (make a ^127 1))", ">>> erro 31: fora do limite: 127\n"},
    {"", "(p r (a) --> (make a ^128 1))", ">>> erro 31: fora do limite: 128\n"},
    {"", "(p r (a) --> (make a ^x 1))",
     ">>> erro 21: atributo inexistente: x\n"},
    {"(literal c = 1)\n(literalize a x)", "(p r (a) --> (make a ^x 1))",
     ">>> erro 31: fora do limite: x\n"},
    {"", "(p r (a) --> (make a ^(1) 1))",
     ">>> erro 34: deve ser atomo ou numero: (\n"},
    {"", "(p r (a) --> (make a ^<q> 1))",
     ">>> erro 14: variavel nao definida: <q>\n"},
    {"", "(p r (a) --> (make a ^2 }))", ">>> erro 27: item invalido: }\n"},
    {"", "(p r (a) --> (write (compute <q> + 1)))",
     ">>> erro 14: variavel nao definida: <q>\n>>> erro 27: item invalido: "
     "<q>\n"},
    {"", "(p r (a) --> (write (compute 1 + )))",
     ">>> erro 27: item invalido: )\n"},
    {"", "(p r (a) --> (write (compute (1 + 2)))", ">>> erro 7: falta ')': \n"},
    {"", "(p r (a) --> (write (substr <e> 1 2)))",
     ">>> erro 14: variavel nao definida: <e>\n"},
    {"", "(p r (a) --> (write (substr a 1 2)))",
     ">>> erro 27: item invalido: a\n"},
    {"", "(p r ({ <e> (a) }) --> (halt))", ">>> erro 4: falta '}': \n"},
    {"", "(p r (a) -->)", ">>> aviso: regra nao compilada: r: sem acoes\n"},
    {"", "(p r (a) --> (halt)", ">>> erro 7: falta ')': \n"},
    {"", "(pm nosuch)", ">>> erro 15: regra nao definida: nosuch\n"},
    {"", "(excise nosuch)", ">>> erro 15: regra nao definida: nosuch\n"},
};

// Runs each row in an interpreter of its own, so neither a declaration nor an error can carry over
// into the next row.
void run_cases(const error_case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const error_case& c = cases[i];
    std::string setup = c.setup;
    if (!setup.empty()) setup += "\n";
    program p(setup + c.form + "\n");
    // The form is added to the message because a failure inside the loop would otherwise not tell
    // which row it came from.
    EXPECT_EQ(p.err(), c.err) << c.form;
    // Every row is refused, whatever it reports (a missing ')' included):
    // a production r that the setup did not define must not exist.
    if (std::strncmp(c.form, "(p r", 4) == 0 &&
        std::strncmp(c.setup, "(p r", 4) != 0) {
      EXPECT_EQ(p.prod("r"), nullptr)
          << "a refused production was compiled: " << c.form;
    }
  }
}

TEST(Declarations, Errors) {
  run_cases(declaration_errors, std::size(declaration_errors));
}
TEST(ConditionParser, Errors) {
  run_cases(lhs_errors, std::size(lhs_errors));
}
TEST(ActionParser, Errors) {
  run_cases(rhs_errors, std::size(rhs_errors));
}

TEST(ConditionParser, ErrorsInFileNameTheLine) {
  // The same fault read from a file names the file and its line.
  test_console t;
  FILE* f = fopen("cp_unit_errors.ops", "w");
  ASSERT_NE(f, nullptr);
  // zz stands on the third line of the file, while the production starts on the second. The
  // expected message therefore shows that the line of the fault is reported, not the line where
  // the form begins.
  fputs("(literalize a x)\n(p r (a ^x 1)\n  (b ^zz 1)\n  --> (halt))\n", f);
  fclose(f);
  const char* argv[] = {"cp_unit_errors.ops"};
  run_main(t.in, 1, argv);
  // Removed before the check, since the interpreter has finished with the file by then and the
  // text to compare is already captured.
  remove("cp_unit_errors.ops");
  EXPECT_EQ(t.err(),
            ">>> cp_unit_errors.ops(3): erro 21: atributo inexistente: zz\n");
}

// ------------------------------------------------- condition parser

TEST(ConditionParser, RecordShape) {
  // The first program differs from the second only in ^x.y. That is taken as an attribute name and
  // refused, whereas ^3.9 in the second is a number and is cut to 3.
  program p(
      "(literalize goal status weight)\n"
      "(p r (goal ^status active ^weight > 3 7) (item ^2 { > 10 < 20 } "
      "<< red 4 2.5 >>) (foo ^x.y // <lit>) --> (halt))\n");
  ASSERT_EQ(p.err(), ">>> erro 21: atributo inexistente: x.y\n");
  program q(
      "(literalize goal status weight)\n"
      "(p r (goal ^status active ^weight > 3 7) (item ^2 { > 10 < 20 } "
      "<< red 4 2.5 >>) (foo ^3.9 // <lit>) --> (halt))\n");
  ASSERT_EQ(q.err(), "");
  const condition_code& code = *q.prod("r")->conditions;
  ASSERT_EQ(code.elements.size(), 3u);
  ASSERT_EQ(code.elements[0].kind, ce_kind::positive);
  // Class test, then status (1), weight (2) and the value after it (3).
  std::span<const cond_field> f = code.of(code.elements[0].fields);
  std::vector<int> positions;
  // The value 7 has no ^ of its own and takes the position after the previous one: weight is field
  // 2, so 7 is tested at field 3.
  for (const cond_field& x : f) positions.push_back(x.position);
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(f[2].attr, q.attr("weight"));
  // A predicate belongs to the one test it precedes, so > applies to the 3 and the 7 is back to
  // equality.
  EXPECT_EQ(code.of(f[2].tests)[0].pred, code::gt);
  EXPECT_EQ(code.of(f[3].tests)[0].pred, code::eq);
  // item is no class: its name is a test at position 0; a conjunction
  // gives two tests on one field; a disjunction one test of constants.
  f = code.of(code.elements[1].fields);
  // The three fields are the name at 0, the conjunction at 2 and the disjunction at 3, which
  // follows on from ^2 without a position of its own.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].position, 0);
  EXPECT_EQ(f[0].attr, nullptr);
  EXPECT_EQ(f[1].position, 2);
  EXPECT_EQ(f[1].tests.count, 2u);
  EXPECT_EQ(f[2].position, 3);
  ASSERT_EQ(f[2].tests.count, 1u);
  const cond_test& d = code.of(f[2].tests)[0];
  ASSERT_EQ(d.kind, cond_test_kind::disjunction);
  EXPECT_EQ(d.alternatives.count, 3u);
  for (const value_cell* c : code.of(d.alternatives)) EXPECT_NE(c, nullptr);
  // ^3.9 is position 3; // reads <lit> as an atom.
  f = code.of(code.elements[2].fields);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].position, 3);
  const cond_test& t = code.of(f[1].tests)[0];
  ASSERT_EQ(t.kind, cond_test_kind::constant);
  // After // the parser keeps the characters of <lit> as a plain atom, so the test is a constant
  // one and no variable record comes from it.
  const value_cell* lit = t.value;
  EXPECT_EQ(lit->tag, code::atom);
  EXPECT_STREQ(symbol_name(q.in(), lit->atom), "<lit>");
}

TEST(ConditionParser, VariableRecords) {
  // Positive elements are numbered 1 for (c), 2 for (a ...) and 3 for (<z>); the two negated b
  // elements take no number. An attribute is looked up by name alone, so ^y is allowed in an a
  // element although only class b declares it.
  program p(
      "(literalize a x)\n(literalize b y)\n"
      "(p r (c) - (b ^y <w>) { (a ^x <w> ^y <v>) <e> } (<z>) - (b ^y <v>) "
      "--> (halt))\n");
  ASSERT_EQ(p.err(), "");
  production* r = p.prod("r");
  var_def* w = find_by_key(p.sym("<w>"), r->vars);
  ASSERT_NE(w, nullptr);
  // First seen in the negated element, bound by positive element 2.
  EXPECT_EQ(w->kind, var_kind::field);
  EXPECT_EQ(w->matched_kind, var_kind::field);
  EXPECT_EQ(w->ce, 2);
  EXPECT_EQ(w->field, p.attr("x")->index);
  var_def* v = find_by_key(p.sym("<v>"), r->vars);
  EXPECT_EQ(v->ce, 2);
  EXPECT_EQ(v->field, p.attr("y")->index);
  var_def* z = find_by_key(p.sym("<z>"), r->vars);
  // A variable standing where the class name would be binds to the element as a whole, so its kind
  // is element although it is kept with the ordinary variables.
  EXPECT_EQ(z->kind, var_kind::element);  // bound to field 0
  EXPECT_EQ(z->ce, 3);
  var_def* e = find_by_key(p.sym("<e>"), r->evars);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, var_kind::element);
  EXPECT_EQ(e->ce, 2);
  // Names given to a whole element in braces have a list of their own, evars. Keeping <e> out of
  // vars is what lets remove and modify tell an element name from a field variable.
  EXPECT_EQ(find_by_key(p.sym("<e>"), r->vars), nullptr);
  EXPECT_EQ(list_length(r->vars), 3);
  // The program-wide count covers both lists of the production: <w>, <v> and <z> in vars, and <e>
  // in evars.
  EXPECT_EQ(p.in().vars.var_def_count, 4);
}

TEST(ConditionParser, PositiveElementLimit) {
  std::string ces;
  for (int i = 0; i < 255; ++i) ces += " (a)";
  // 255 positive elements are the most a production may have. The one added to the next program
  // makes 256, and the production is refused whole instead of being cut short.
  program ok("(p r" + ces + " --> (halt))\n");
  EXPECT_EQ(ok.err(), "");
  ASSERT_NE(ok.prod("r"), nullptr);
  program over("(p r" + ces + " (a) --> (halt))\n");
  EXPECT_EQ(over.err(),
            ">>> erro 32: erro no lado esquerdo: mais de 255 condicoes "
            "positivas\n");
  EXPECT_EQ(over.prod("r"), nullptr);
}

// ---------------------------------------------------- action parser

TEST(ActionParser, CodeLayout) {
  // The actions are checked by index below, in the order written: 0 and 1 make, 2 remove, 3 bind,
  // 4 cbind, 5 modify, 6 write, 7 bind, 8 openfile, 9 default.
  program p(
      "(literalize goal v type)\n"
      "(p r { <g> (goal ^v <x>) } --> (make goal ^type b ^v (compute <x> + 1))"
      " (make 5 ^126 a ^<x> c) (remove 1 <g> 2.0) (bind <n>) (cbind <c>)"
      " (modify <c> ^v 1) (write (substr <n> 1 inf)) (bind <x> 2)"
      " (openfile f (litval <x>) out) (default f accept))\n");
  ASSERT_EQ(p.err(), "");
  production* r = p.prod("r");
  const action_code& code = *r->actions;
  ASSERT_EQ(code.actions.size(), 10u);
  // make: class at 0, type at 2 with its attr_def, v at 1 with compute.
  ASSERT_EQ(code.actions[0].kind, action_kind::make);
  std::span<const field_item> pos = code.of(code.actions[0].make.items);
  // The items keep the order of the text, not that of the field numbers: ^type b comes before ^v
  // although type is field 2 and v is field 1.
  ASSERT_EQ(pos.size(), 3u);
  EXPECT_EQ(pos[0].where, position_kind::at);
  EXPECT_EQ(pos[0].position, 0);
  EXPECT_EQ(pos[1].position, 2);
  EXPECT_EQ(pos[1].attr, p.attr("type"));
  EXPECT_EQ(pos[2].position, 1);
  const term& comp = pos[2].value;
  ASSERT_EQ(comp.kind, term_kind::compute);
  // Nodes refer to their operands by index into the same action code, so a tree is followed
  // through code.node and not through pointers.
  const expr_node& plus = code.node(comp.root);
  EXPECT_EQ(plus.kind, expr_kind::plus);
  EXPECT_EQ(code.node(plus.ops.left).leaf.kind, operand_kind::variable);
  EXPECT_EQ(code.node(plus.ops.right).leaf.value->ival, 1);
  // (make 5 ^126 a ^<x> c): no class item; next, next, named by <x>.
  pos = code.of(code.actions[1].make.items);
  ASSERT_EQ(pos.size(), 3u);
  EXPECT_EQ(pos[0].where, position_kind::next);
  // ^126 is accepted but not stored as a position; its value is marked next, as if no ^ had been
  // written. ^127 is refused, as the error table shows.
  EXPECT_EQ(pos[1].where, position_kind::next);
  EXPECT_EQ(pos[1].attr, nullptr);
  EXPECT_EQ(pos[2].where, position_kind::named_by);
  EXPECT_EQ(pos[2].var, find_by_key(p.sym("<x>"), r->vars));
  // remove: three designators in order.
  ASSERT_EQ(code.actions[2].kind, action_kind::remove);
  std::span<const operand> des = code.of(code.actions[2].remove.elements);
  ASSERT_EQ(des.size(), 3u);
  EXPECT_EQ(des[0].value->ival, 1);
  EXPECT_EQ(des[1].var, find_by_key(p.sym("<g>"), r->evars));
  // A designator written 2.0 is kept as a floating-point value; the parser does not turn it into
  // an integer.
  EXPECT_EQ(des[2].value->tag, code::flt);
  // bind with no values; cbind adds to the element-variable list.
  ASSERT_EQ(code.actions[3].kind, action_kind::bind);
  EXPECT_EQ(code.actions[3].bind.values.count, 0u);
  var_def* nv = find_by_key(p.sym("<n>"), r->vars);
  ASSERT_NE(nv, nullptr);
  EXPECT_EQ(nv->kind, var_kind::bound);
  var_def* cv = find_by_key(p.sym("<c>"), r->evars);
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->kind, var_kind::bound);
  // No element on the left side matched <c>, so its element number is 0.
  EXPECT_EQ(cv->ce, 0);
  EXPECT_EQ(code.actions[4].cbind.var, cv);
  // modify may name <c> because the cbind before it has already added the record. Both actions
  // point at that one record.
  EXPECT_EQ(code.actions[5].modify.element.var, cv);
  // substr of a bind variable; inf is the end.
  ASSERT_EQ(code.actions[6].kind, action_kind::write);
  const term& sub = code.of(code.actions[6].terms.terms)[0];
  ASSERT_EQ(sub.kind, term_kind::substr);
  // The source of a substr may be a bind variable as well as an element name. It is found here in
  // vars, where the earlier (bind <n>) put it.
  EXPECT_EQ(code.operand_at(sub.substr.source).var, nv);
  EXPECT_TRUE(sub.substr.to_end);
  // A left-hand-side variable rebound by bind keeps its record.
  EXPECT_EQ(code.actions[7].bind.var, find_by_key(p.sym("<x>"), r->vars));
  EXPECT_EQ(find_by_key(p.sym("<x>"), r->vars)->kind, var_kind::field);
  // openfile: the name, the file term, the direction (in the image's
  // tree the file term and the direction hang at the end of the name's
  // left chain: ImageBytes, ActionTreesKeepTheirLayout).
  const action& open = code.actions[8];
  ASSERT_EQ(open.kind, action_kind::openfile);
  // The name and the file are full terms, so a call such as (litval <x>) is allowed where a plain
  // file name could stand.
  EXPECT_EQ(code.term_at(open.openfile.name).kind, term_kind::constant);
  EXPECT_EQ(code.term_at(open.openfile.file).kind, term_kind::litval);
  EXPECT_EQ(open.openfile.direction, stream_direction::out);
  ASSERT_EQ(code.actions[9].kind, action_kind::default_);
  EXPECT_EQ(code.actions[9].default_to.which, default_stream::accept);
}

TEST(ActionParser, NestingIsBounded) {
  // 100 levels of parentheses inside compute are accepted and the 101st is refused, with the
  // parenthesis itself as the faulty item. The parenthesis that opens compute is not among the
  // 100.
  std::string open(100, '('), close(100, ')');
  program ok("(p r (a) --> (write (compute " + open + "1" + close + ")))\n");
  EXPECT_EQ(ok.err(), "");
  program deep("(p r (a) --> (write (compute (" + open + "1" + close +
               "))))\n");
  EXPECT_EQ(deep.err(), ">>> erro 27: item invalido: (\n");
  // A long flat expression has a bound too: 1000 additions compile, and one more operator after
  // them is refused at that operator, here the *.
  std::string sum = "1";
  for (int i = 0; i < 1000; ++i) sum += " + 1";
  program wide("(p r (a) --> (write (compute " + sum + ")))\n");
  EXPECT_EQ(wide.err(), "");
  program wider("(p r (a) --> (write (compute " + sum + " * 2)))\n");
  EXPECT_EQ(wider.err(), ">>> erro 27: item invalido: *\n");
}

TEST(ActionParser, ExpressionPrecedence) {
  // Each of the three terms fixes one rule: the reach of a leading minus, the order of equal
  // operators, and parentheses against the order of the multiplying operators. The four
  // backslashes are two in the program text, the modulus operator.
  program p(
      "(p r (a ^1 <a> ^2 <b>) --> (write (compute - <a> * 2 + 1)"
      " (compute <a> - <b> - 1) (compute (<a> + 2) // <b> \\\\ 3)))\n");
  ASSERT_EQ(p.err(), "");
  const action_code& code = *p.prod("r")->actions;
  std::span<const term> t = code.of(code.actions[0].terms.terms);
  ASSERT_EQ(t.size(), 3u);
  auto node = [&code](uint32_t n) { return code.node(n); };
  // plus(unary-minus(times(<a>, 2)), 1)
  expr_node e = node(t[0].root);
  // The leading minus takes in the product but not the sum. With <a> = 5 the tree reads (-(5 * 2))
  // + 1, which is -9, and not -(5 * 2 + 1), which would be -11.
  ASSERT_EQ(e.kind, expr_kind::plus);
  ASSERT_EQ(node(e.ops.left).kind, expr_kind::negate);
  EXPECT_EQ(node(node(e.ops.left).ops.left).kind, expr_kind::times);
  EXPECT_EQ(node(e.ops.right).kind, expr_kind::leaf);
  // left-associative: (<a> - <b>) - 1
  e = node(t[1].root);
  // The operand on the right is the constant 1. With <a> = 7 and <b> = 2 this gives (7 - 2) - 1 =
  // 4, where grouping from the right would give 7 - (2 - 1) = 6.
  ASSERT_EQ(e.kind, expr_kind::minus);
  EXPECT_EQ(node(e.ops.left).kind, expr_kind::minus);
  EXPECT_EQ(node(e.ops.right).leaf.kind, operand_kind::constant);
  // ((<a> + 2) // <b>) \\ 3
  e = node(t[2].root);
  // Division and modulus rank equally and group from the left, so the division is done first
  // although the modulus is the root of the tree.
  ASSERT_EQ(e.kind, expr_kind::modulus);
  EXPECT_EQ(node(e.ops.left).kind, expr_kind::divide);
  EXPECT_EQ(node(node(e.ops.left).ops.left).kind, expr_kind::plus);
}

// ------------------------------------------------ external functions

TEST(External, RegistrationLookupAndCalls) {
  int runs = 0;
  // Registers three times under two names. Registering an existing name again replaces its
  // function, so the table ends with two entries.
  auto hook = [&runs](compiler_ctx& in) {
    ++runs;
    register_external(in, "double", [](compiler_ctx&) {});
    register_external(in, "twice", [](compiler_ctx&) {});
    register_external(in, "double", [](compiler_ctx&) {});  // replaces, no copy
  };
  // The order of these forms is the point. The production named early calls double before
  // (external double) has been read and is refused, although the host does supply the function.
  program p(
      "(p early (a) --> (call double))\n"
      "(external double)\n(external twice)\n"
      "(p r (a ^1 <x>) --> (call double 1 <x> (genatom)) (write (twice <x> "
      "2)))\n"
      "(pm r)\n",
      hook);
  EXPECT_EQ(p.err(), ">>> erro 11: funcao nao definida: double\n");
  // The hook ran once for the whole program, not once for each of the two (external ...) forms.
  EXPECT_EQ(runs, 1);
  interp& in = p.in();
  EXPECT_EQ(list_length(in.ext.names), 2);
  ext_entry* d = external_lookup(in, p.sym("double"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(external_name(in, d), p.sym("double"));
  EXPECT_TRUE(external_has_name(in, p.sym("twice")));
  // r is a known symbol, being the name of a production, but not a function, so the lookup gives
  // null.
  EXPECT_EQ(external_lookup(in, p.sym("r")), nullptr);
  EXPECT_EQ(external_name(in, nullptr), no_symbol);
  const action_code& code = *p.prod("r")->actions;
  ASSERT_EQ(code.actions[0].kind, action_kind::call);
  // The call action keeps the entry itself and not the name, so it is compared with the entry
  // found by lookup.
  EXPECT_EQ(code.actions[0].call.fn, d);
  EXPECT_EQ(p.out(),
            "\n(p r\n\t(\"a\" \n\t\t ^1 <x>)\n-->\n\t(call\n\t\t\"double\" 1 "
            "<x> (genatom))\n"
            "\t(write\n\t\t(\"twice\" <x> 2)))\n");
  // The value tables stop at 126 entries.
  for (int i = 0; i < 130; ++i) value_table_push(in, in.values.nil_cell);
  // 130 values were pushed, more than the table holds. The surplus is dropped, and the last index
  // stays on the final slot. The result table below behaves in the same way.
  EXPECT_EQ(in.ext.value_last, value_table_size - 1);
  for (int i = 0; i < 130; ++i) result_table_push(in, in.values.one_cell);
  EXPECT_EQ(in.ext.result_last, value_table_size - 1);
}

// ---------------------------------------------------------- network

TEST(Network, WorkedExample) {
  program p(
      "(literalize goal type v)\n(literalize item v)\n(literalize block v)\n"
      "(p r (goal ^type a ^v <x>) (item ^v <x>) - (block ^v <x>) --> "
      "(halt))\n");
  ASSERT_EQ(p.err(), "");
  // v is shared by three classes and takes 1, so type gets 2. The field numbers in the node checks
  // below rest on these two lines.
  ASSERT_EQ(p.attr("v")->index, 1);
  ASSERT_EQ(p.attr("type")->index, 2);
  production* r = p.prod("r");
  net_node* f1 = root(p)->next;
  // Branches below one node form a list built of forks, with next as one branch and second as the
  // rest. Three class tests need two forks: goal, then a fork holding item and block.
  ASSERT_EQ(f1->kind, node::fork);
  net_node* n1 = f1->next;
  expect_const(n1, code::eq, 0, "goal", p);
  net_node* n2 = n1->next;
  expect_const(n2, code::eq, 2, "a", p);
  // The entry is the last node of the first element's own tests. What follows it is the chain of
  // joins down to the terminal node.
  EXPECT_EQ(r->entry, n2);
  net_node* j2 = n2->next;
  ASSERT_EQ(j2->kind, node::join);
  EXPECT_EQ(j2->count, 1);
  net_node* t2 = j2->next;
  // The variable <x> was bound at field 1 of element 1 and is compared with field 1 of the item
  // element, which is v in both.
  expect_join_test(t2, 1, code::eq, 1, 1);
  net_node* j3 = t2->next;
  ASSERT_EQ(j3->kind, node::not_);
  EXPECT_EQ(j3->count, 1);
  net_node* t3 = j3->next;
  expect_join_test(t3, 1, code::eq, 1, 1);
  net_node* prod = t3->next;
  ASSERT_EQ(prod->kind, node::prod);
  EXPECT_EQ(prod->prod, r);
  EXPECT_EQ(production_terminal(r), prod);
  net_node* f2 = f1->second;
  ASSERT_EQ(f2->kind, node::fork);
  net_node* n3 = f2->next;
  expect_const(n3, code::eq, 0, "item", p);
  // A later element hangs its tests off the root like the first one, and its path ends in a right
  // node that leads into the second input of its join.
  ASSERT_EQ(n3->next->kind, node::right);
  EXPECT_EQ(n3->next->next, j2);
  net_node* n4 = f2->second;
  expect_const(n4, code::eq, 0, "block", p);
  ASSERT_EQ(n4->next->kind, node::right);
  EXPECT_EQ(n4->next->next, j3);
  // The six are goal, type a, item, the comparison of item's v, block and the comparison of
  // block's v. Where <x> is first bound nothing is compared, so that is not counted.
  EXPECT_EQ(r->test_count, 6);
  // root, 4 tests, 2 forks, 2 joins, 2 right nodes, 2 join tests, 1 prod
  EXPECT_EQ(p.in().net.node_count, 14);
}

TEST(Network, IdenticalFirstElementsShareTheAlphaPath) {
  program p("(p r1 (a ^2 1) --> (halt))\n(p r2 (a ^2 1) (b) --> (halt))\n");
  ASSERT_EQ(p.err(), "");
  // The root's list: a, then b.
  ASSERT_EQ(root(p)->next->kind, node::fork);
  // Both productions test class a and ^2 1 in the same order, so these two nodes exist once and
  // serve both.
  net_node* n1 = root(p)->next->next;
  expect_const(n1, code::eq, 0, "a", p);
  expect_const(root(p)->next->second, code::eq, 0, "b", p);
  net_node* n2 = n1->next;
  EXPECT_EQ(p.prod("r1")->entry, n2);
  // r2's entry is a new pass node on a fork beside r1's terminal node.
  ASSERT_EQ(n2->next->kind, node::fork);
  EXPECT_EQ(n2->next->next->kind, node::prod);
  net_node* pass = n2->next->second;
  EXPECT_EQ(pass->kind, node::pass);
  // The node after the shared tests already leads to r1's terminal, so r2 gets a pass node as a
  // start of its own, and its join hangs there.
  EXPECT_EQ(p.prod("r2")->entry, pass);
  EXPECT_EQ(pass->next->kind, node::join);
  // Shared tests make no nodes: root, 2 tests and r1's prod; r2 adds the
  // pass node, 2 forks, b's test, join, right node and its prod.
  EXPECT_EQ(p.in().net.node_count, 11);
  expect_sound(p);
}

TEST(Network, SharingFollowsPathOrder) {
  // r3 and r4 hold the same two tests in opposite order. Sharing follows the written order from
  // the class test downwards, so r3 runs through r1's node and r4 through r2's.
  program p(
      "(p r1 (a ^1 1) --> (halt))\n(p r2 (a ^2 2) --> (halt))\n"
      "(p r3 (a ^1 1 ^2 2) --> (halt))\n(p r4 (a ^2 2 ^1 1) --> (halt))\n");
  ASSERT_EQ(p.err(), "");
  net_node* a = root(p)->next;
  expect_const(a, code::eq, 0, "a", p);
  // r1's x test, then r2's y test as the next list member.
  ASSERT_EQ(a->next->kind, node::fork);
  net_node* x = a->next->next;
  net_node* y = a->next->second;
  EXPECT_EQ(x->field, 1);
  EXPECT_EQ(y->field, 2);
  // r3 and r4 share the class test and their first test only.
  EXPECT_EQ(production_terminal(p.prod("r1")),
            x->next->kind == node::fork ? x->next->next : x->next);
  // The second test of r3 is a new node below r1's test. It equals y in content but depends on the
  // test above it, so y cannot serve for it; the two EXPECT_NE lines check this, and the same
  // holds for r4.
  EXPECT_EQ(p.prod("r3")->entry->field, 2);
  EXPECT_EQ(p.prod("r4")->entry->field, 1);
  EXPECT_NE(p.prod("r3")->entry, y);
  EXPECT_NE(p.prod("r4")->entry, x);
  expect_sound(p);
  // Four class tests were written, one node holds them.
  int class_tests = 0;
  // Follows only the second branches, that is, along the list below the root. A list of three
  // members has two forks and gives three rounds; with a single member there is no fork and the
  // loop ends after one.
  for (const net_node* n = root(p)->next; n;
       n = n->kind == node::fork ? n->second : nullptr)
    ++class_tests;
  EXPECT_EQ(class_tests, 1);
}

TEST(Network, ElementRepeatedAtTheHeadJoinsItself) {
  program p("(p r (a ^1 1) (a ^1 1) --> (halt))\n");
  ASSERT_EQ(p.err(), "");
  // The node after the class test, ^1 1, is where both elements end, because the second finds all
  // its tests already there.
  net_node* end = root(p)->next->next;
  ASSERT_EQ(end->next->kind, node::fork);
  net_node* j = end->next->next;
  // The same node therefore feeds both inputs of the join: directly as element 1, and through the
  // right node as element 2.
  net_node* r = end->next->second;
  EXPECT_EQ(j->kind, node::join);
  EXPECT_EQ(r->kind, node::right);
  EXPECT_EQ(r->next, j);
  // Counts tests as written, not nodes: two for each element, although the network holds only two
  // test nodes.
  EXPECT_EQ(p.prod("r")->test_count, 4);
}

TEST(Network, SecondElementExtendsTheFirst) {
  program p("(p r (a ^1 1) (a ^1 1 ^2 2) --> (halt))\n");
  ASSERT_EQ(p.err(), "");
  net_node* end = root(p)->next->next;
  ASSERT_EQ(end->next->kind, node::fork);
  EXPECT_EQ(end->next->next->kind, node::join);
  // The second element shares the first one's tests and adds ^2 2. The new test goes beside the
  // join on the fork, so it restricts element 2 without affecting what enters the join as element
  // 1.
  net_node* extra = end->next->second;
  EXPECT_EQ(extra->kind, node::const_test);
  EXPECT_EQ(extra->field, 2);
  ASSERT_EQ(extra->next->kind, node::right);
  EXPECT_EQ(extra->next->next, end->next->next);
  expect_sound(p);
}

TEST(Network, IntraElementTests) {
  // <v> is bound at x (field 1) and <w> at z (field 3). Binding makes no node; only the further
  // uses of <v> inside the same element turn into intra_test nodes.
  program p(
      "(literalize a x y z)\n"
      "(p r (a ^x <v> ^y > <v> ^z { <w> <> <v> }) (b ^1 <v> ^2 <w>) --> "
      "(halt))\n");
  ASSERT_EQ(p.err(), "");
  ASSERT_EQ(root(p)->next->kind, node::fork);
  net_node* n = root(p)->next->next->next;  // after the class test
  ASSERT_EQ(n->kind, node::intra_test);
  EXPECT_EQ(n->pred, code::gt);
  EXPECT_EQ(n->bound_field, 1);
  EXPECT_EQ(n->field, 2);
  n = n->next;
  ASSERT_EQ(n->kind, node::intra_test);
  EXPECT_EQ(n->pred, code::ne);
  // In { <w> <> <v> } the first part binds <w> and the second compares the same field 3 with <v>,
  // so the pair leaves one test.
  EXPECT_EQ(n->bound_field, 1);
  EXPECT_EQ(n->field, 3);
  EXPECT_EQ(p.prod("r")->entry, n);
  // Element 2: two join tests against element 1, no intra tests.
  net_node* j = n->next;
  ASSERT_EQ(j->kind, node::join);
  EXPECT_EQ(j->count, 2);
  expect_join_test(j->next, 1, code::eq, 1, 1);
  // <w> occurs at field 2 of element 2 and was bound at field 3 of element 1; the helper takes the
  // bound field before the tested one.
  expect_join_test(j->next->next, 1, code::eq, 3, 2);
  // class, 2 intra, class b, 2 join tests
  EXPECT_EQ(p.prod("r")->test_count, 6);
}

TEST(Network, NegatedElementsJoinAfterPositiveOnes) {
  // The negated b is written between a and c but is joined last. Positive elements come first, so
  // a variable that first appears in a negated element can still be bound by a positive one
  // written after it.
  program p("(p r (a ^1 <v>) - (b ^1 <v>) (c ^1 <v>) --> (halt))\n");
  ASSERT_EQ(p.err(), "");
  net_node* j = p.prod("r")->entry->next;
  ASSERT_EQ(j->kind, node::join);  // c
  net_node* t = j->next;
  expect_join_test(t, 1, code::eq, 1, 1);
  ASSERT_EQ(t->next->kind, node::not_);  // b
  expect_join_test(t->next->next, 1, code::eq, 1, 1);
  EXPECT_EQ(t->next->next->next->kind, node::prod);
}

TEST(Network, DisjunctionTriesAlternativesLastFirst) {
  // Both elements have the same class and the same disjunction. That lets the test show that the
  // class test is shared while an equal disjunction is built anew.
  program p("(p r (a ^1 << x y z >> ^2 2) (a ^1 << x y z >>) --> (halt))\n");
  ASSERT_EQ(p.err(), "");
  net_node* a = root(p)->next;
  // Element 1 ends below the class test; element 2's class test is shared
  // and its disjunction hangs beside element 1's on a fork.
  ASSERT_EQ(a->next->kind, node::fork);
  net_node* o = a->next->next;
  // Three alternatives take two or_ nodes: the first holds z, the second holds y, and x hangs
  // directly on the second one's next.
  ASSERT_EQ(o->kind, node::or_);
  expect_const(o->alt, code::eq, 1, "z", p);
  ASSERT_EQ(o->next->kind, node::or_);
  expect_const(o->next->alt, code::eq, 1, "y", p);
  net_node* first = o->next->next;
  expect_const(first, code::eq, 1, "x", p);
  net_node* exit = first->next;
  EXPECT_EQ(exit->kind, node::pass);
  EXPECT_EQ(o->alt->next, exit);
  EXPECT_EQ(o->next->alt->next, exit);
  // The test after the disjunction is new, never shared.
  EXPECT_EQ(exit->next->kind, node::const_test);
  // A disjunction counts as one test however many alternatives it has: class, disjunction and ^2 2
  // for the first element, class and disjunction for the second.
  EXPECT_EQ(p.prod("r")->test_count, 5);
  net_node* o2 = a->next->second;
  ASSERT_EQ(o2->kind, node::or_);
  EXPECT_NE(o2, o);
  expect_sound(p);
}

TEST(Network, EmptyDisjunctionIsNeverSatisfied) {
  program p("(p r (a ^1 << >>) --> (halt))\n");
  ASSERT_EQ(p.err(), "");
  // Only the class test hangs below the root; nothing below it.
  EXPECT_EQ(root(p)->next->next, nullptr);
  // The production is still compiled and has its terminal node, but no path from the root leads to
  // it.
  ASSERT_NE(production_terminal(p.prod("r")), nullptr);
}

TEST(Network, ElementWithoutConstantTests) {
  // The second element of r2 consists of variables alone. They bind without comparing anything, so
  // it makes no test node and its right node hangs on the root beside class a.
  program p("(p r1 (a) --> (halt))\n(p r2 (a) (<x> ^1 <y>) --> (halt))\n");
  ASSERT_EQ(p.err(), "");
  // The second element's alpha end is the root itself.
  ASSERT_EQ(root(p)->next->kind, node::fork);
  net_node* r = root(p)->next->second;
  ASSERT_EQ(r->kind, node::right);
  EXPECT_EQ(r->next->kind, node::join);
  // <x> and <y> occur nowhere else, so the join has no comparison to make and accepts every pair.
  EXPECT_EQ(r->next->count, 0);
  expect_sound(p);
}

// The two cases that arise only while the network is empty.
TEST(Network, EmptyNetworkFirstElementWithoutTests) {
  // The three elements are picked for their beginnings: no tests at all, a plain class test, and a
  // disjunction in the place of the class name.
  program p("(p r (<e>) (a ^1 1) - (<< b c >>) --> (halt))\n");
  ASSERT_EQ(p.err(), "");
  production* r = p.prod("r");
  // An element without tests ends where it began, so the root itself serves as the entry.
  EXPECT_EQ(r->entry, root(p));
  // The root's next is a fork whose first branch is the first join, so the
  // element still enters it as element 1; element 2's tests hang beside.
  // The negated element's disjunction then wraps that whole structure.
  net_node* f = root(p)->next;
  ASSERT_EQ(f->kind, node::fork);
  // A fork's first branch keeps what was there before and its second takes the newcomer. The or_
  // was added last and therefore sits on the outer fork.
  EXPECT_EQ(f->second->kind, node::or_);
  net_node* f0 = f->next;
  ASSERT_EQ(f0->kind, node::fork);
  ASSERT_EQ(f0->next->kind, node::join);
  expect_const(f0->second, code::eq, 0, "a", p);
  EXPECT_EQ(production_terminal(r)->prod, r);
  expect_sound(p);
}

TEST(Network, EmptyNetworkFirstElementBeginsWithDisjunction) {
  // The class position holds the disjunction, so there is no class test above it and the or_ node
  // is the first thing below the root.
  program p("(p r (<< a b >> ^1 1) --> (halt))\n");
  ASSERT_EQ(p.err(), "");
  net_node* o = root(p)->next;
  ASSERT_EQ(o->kind, node::or_);  // linked directly, no empty branch
  net_node* exit = o->alt->next;
  ASSERT_EQ(exit->kind, node::pass);
  net_node* t = exit->next;
  // The entry is the ^1 1 test after the exit node, as that is the last test of the element.
  EXPECT_EQ(p.prod("r")->entry, t);
  EXPECT_EQ(t->next->kind, node::prod);
  expect_sound(p);
}

TEST(Network, SingleElementWithoutTestsOnEmptyNetwork) {
  program p("(p r (<x>) --> (halt))\n(p s (<y>) --> (halt))\n");
  ASSERT_EQ(p.err(), "");
  EXPECT_EQ(p.prod("r")->entry, root(p));
  // r already occupies the place below the root, so s cannot use the root as its entry as r did,
  // and it gets a pass node.
  EXPECT_EQ(p.prod("s")->entry->kind, node::pass);
  EXPECT_EQ(p.prod("r")->test_count, 0);
  expect_sound(p);
}

// --------------------------------------------------- production table

TEST(Productions, RedefinitionAndExcise) {
  // The first redefinition, of r1, succeeds. The second, of r2, has an unknown action and is
  // refused, which must leave the r2 compiled earlier in place.
  program p(
      "(p r1 (a) --> (halt))\n(p r2 (b) --> (halt))\n"
      "(p r1 (c) --> (halt))\n"
      "(p r2 (c) --> (foo))\n");
  // The notice about a repeated name goes to the console output and not to the error stream. There
  // is none for r2, whose new text was refused.
  EXPECT_EQ(p.out(), ">>> aviso: regra repetida: r1\n");
  EXPECT_EQ(p.err(), ">>> erro 25: acao inexistente: foo\n");
  interp& in = p.in();
  EXPECT_EQ(in.prods.count, 2);
  // The redefined production moved to the end of the list.
  EXPECT_EQ(static_cast<production*>(in.prods.list->p), p.prod("r2"));
  EXPECT_EQ(static_cast<production*>(in.prods.list->next->p), p.prod("r1"));
  expect_const(p.prod("r1")->entry, code::eq, 0, "c", p);
}

TEST(Productions, ExciseKeepsOthersReachable) {
  // m has both subtrees (greater names left, smaller right) when removed.
  std::string src;
  // m is entered first, and the names after it fall on both sides, so removing it means joining
  // two subtrees. x is removed by the same form.
  for (const char* n : {"m", "t", "c", "a", "e", "p", "x", "n"})
    src += std::string("(p ") + n + " (k ^1 " + n + ") --> (halt))\n";
  src += "(excise m x)\n";
  program p(src);
  ASSERT_EQ(p.err(), "");
  // Eight productions were entered and two excised. The table is checked by looking up each
  // remaining name, the list by its length, so that neither structure can lose a member unnoticed.
  EXPECT_EQ(p.in().prods.count, 6);
  EXPECT_EQ(p.prod("m"), nullptr);
  EXPECT_EQ(p.prod("x"), nullptr);
  for (const char* n : {"t", "c", "a", "e", "p", "n"})
    EXPECT_NE(p.prod(n), nullptr) << n;
  EXPECT_EQ(list_length(p.in().prods.list), 6);
  // excise without a name removes everything, and pm then has nothing to print, so the output
  // stays empty.
  program all(src + "(excise)\n(pm)\n");
  EXPECT_EQ(all.in().prods.count, 0);
  EXPECT_EQ(all.in().prods.list, nullptr);
  EXPECT_EQ(all.in().prods.table, nullptr);
  EXPECT_EQ(all.out(), "");
}

TEST(Productions, ExcisedTerminalIsCleared) {
  // r1 is named twice in the same excise form. It is removed once, and the repetition is not
  // reported as an error.
  program p(
      "(p r1 (a ^1 1) --> (halt))\n(p r2 (a ^1 1) --> (halt))\n"
      "(excise r1 r1)\n");
  ASSERT_EQ(p.err(), "");
  EXPECT_EQ(p.in().prods.count, 1);
  net_node* n2 = root(p)->next->next;
  ASSERT_EQ(n2->next->kind, node::fork);
  // Excising does not take the node out of the network, since the path above it is shared. The
  // node stays on its fork with prod set to null, and r2 beside it is untouched.
  EXPECT_EQ(n2->next->next->prod, nullptr);  // r1's terminal node
  EXPECT_EQ(production_terminal(p.prod("r2"))->prod, p.prod("r2"));
}

TEST(Productions, CompactTreesReuseParseCells) {
  program p("(p r1 (a ^1 1) --> (halt))\n");
  // The cell count after a single production is the base against which the second program is
  // measured.
  int full = p.in().trees.full_cells;
  program q("(p r1 (a ^1 1) --> (halt))\n(p r2 (a ^1 2) --> (halt))\n");
  // The second production parses into the cells the first one released;
  // only its production-table cell is new.
  EXPECT_EQ(q.in().trees.full_cells, full + 1);  // r2's table cell
  // (halt) stored as one record.
  EXPECT_EQ(q.in().prods.action_code_bytes,
            2 * static_cast<int64_t>(sizeof(action_code) + sizeof(action)));
}

// A form refused part way leaves nothing behind: its cells (the tree cut
// short or whole) with the constants they hold, its action code and its
// variable records all go back, so a long session of mistyped productions
// keeps the memory it had after the first of them.
TEST(Productions, RefusedFormsLeaveNothingBehind) {
  // The forms fail at different depths: after complete conditions, inside a nested compute, at a
  // missing arrow, or with no actions at all. Together they cover constants, variables and
  // half-built actions that must be given back.
  const char* const forms[] = {
      "(p t1 (goal ^x <x> ^y 12 ^z 2.5) --> (make goal ^x <x> ^y (compute "
      "<x> + 1)) (write a b <w>))",
      "(p t2 (goal ^x <x>) - (goal ^y <x>) --> (bind <b> 1 2 3) (wirte <b>))",
      "(p t3 (goal ^x { <x> > 3 < 10 }) (goal ^nosuch <x>) --> (halt))",
      "(p t4 (goal ^x <x> ^y << a b c >>) (make goal))",
      "(p t5 (goal ^x <x>) --> (modify 1 ^x (compute <x> * (2 + ))))",
      "(p t6 { <g> (goal ^x <x>) } --> (remove <h>))",
      "(p t7 (goal ^x 7.5) - (goal ^y <z>) --> (halt))",
      "(p t8 (goal ^x 3) --> )",
  };
  ops5_interp* h = nullptr;
  ASSERT_EQ(ops5_create(&h, 0, 0), OPS5_OK);
  ops5_set_output_file(h, OPS5_OUTPUT, nullptr);
  ops5_set_output_file(h, OPS5_ERRORS, nullptr);
  ASSERT_EQ(ops5_eval(h, "(literalize goal x y z)"), OPS5_OK);
  interp& in = *h->in;
  auto round = [&] {
    for (const char* f : forms) ops5_eval(h, f);
  };
  // Two rounds fill the free lists as the forms take them, in turn.
  round();
  // Measured and not written as a number, because refusals given as warnings, such as t8 without
  // actions, do not count as errors.
  const int32_t errors = in.errors.error_count;
  round();
  const int64_t main_used = area_used(in.main_area);
  const int64_t strings = area_used(in.string_area);
  // Atoms are watched separately from the areas: misspelt names like wirte may enter the symbol
  // table once, but repeating the form must not add them again.
  const int32_t atoms = in.symbols.atom_count;
  for (int i = 0; i < 200; ++i) round();
  EXPECT_EQ(area_used(in.main_area), main_used);
  EXPECT_EQ(area_used(in.string_area), strings);
  EXPECT_EQ(in.symbols.atom_count, atoms);
  EXPECT_EQ(in.vars.var_def_count, 0);
  EXPECT_EQ(in.prods.count, 0);
  // Two rounds before the measurement and 200 after it make 202, each with the same number of
  // errors. A round that reported fewer would mean that a form had slipped through.
  EXPECT_EQ(in.errors.error_count, 202 * errors);
  ops5_destroy(h);
}

TEST(Productions, KeptLeftSideUnderP) {
  test_console t("(p r (a) --> (halt))\n(pm)\n");
  // With this option the production's conditions are kept, as the last check shows, yet pm prints
  // nothing.
  const char* argv[] = {"/P"};
  run_main(t.in, 1, argv);
  // Compared with the prompts left in: they are the whole output, which shows that pm added no
  // text.
  EXPECT_EQ(t.out(), "ops5: ops5: ops5: ");
  production* r = find_production(t.in, find_symbol(t.in, "r", 1));
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->conditions, nullptr);
}

// ---------------------------------------------------------- listing

TEST(Listing, EightLineExample) {
  program p(
      "(literalize goal status)\n"
      "(p start (goal ^status active) --> (make goal ^status done) (halt))\n"
      "(pm)\n");
  // Atoms are printed in quotes, while attribute names, variables and keywords such as halt stand
  // bare.
  EXPECT_EQ(p.out(),
            "\n(p start\n\t(\"goal\" \n\t\t ^status \"active\")\n-->\n"
            "\t(make \"goal\"\n\t\t^status \"done\")\n\t(halt))\n");
}

TEST(Listing, Forms) {
  // Collects the printable forms in one production. Expected differences from the source: computes
  // come out fully parenthesised, // <lit> becomes a quoted atom, and the 9 after ^126 stands
  // bare, because it was stored as the value for the next position.
  program p(
      "(literalize goal type v)\n"
      "(p r { <g> (goal ^type a ^v <x>) } (item ^2 { > 10 <= 20 } "
      "^3 << red 3 >>) - (goal ^v <=> <x>) { (x ^4 >= 1.5) <h> }\n"
      " --> (remove 1 2) (modify <g> ^type b 7) (bind <y> 1 2 3)"
      " (cbind <c>) (write (crlf) <x> (tabto 10) (rjust 5) (genatom)"
      " (litval <x>) (accept) (accept in1) (acceptline a b))"
      " (write (compute <x> + 2 * <y>) (compute - (<x> // 2) \\\\ 3)"
      " (substr <g> 2 inf) (substr 1 1 <x>))"
      " (openfile f data.txt in) (openfile (accept) (litval x) out)"
      " (default f trace) (default nil write) (closefile f g)"
      " (return 1 <x>) (make goal ^v // <lit> ^126 9 ^<x> 4) (make 5 a))\n"
      "(pm r)\n");
  ASSERT_EQ(p.err(), "");
  EXPECT_EQ(
      p.out(),
      "\n(p r\n"
      "\t{(\"goal\" \n\t\t ^type \"a\" \n\t\t ^v <x>)\n\t\t\t\t\t\t\t<g>}\n"
      "\t(\"item\" \n\t\t ^2 { > 10 <= 20 } \n\t\t ^3  << \"red\" 3 >> )\n"
      "\t- (\"goal\" \n\t\t ^v <=> <x>)\n"
      "\t{(\"x\" \n\t\t ^4 >= 1.5)\n\t\t\t\t\t\t\t<h>}\n"
      "-->\n"
      "\t(remove  1 2)\n"
      "\t(modify <g>\n\t\t^type \"b\" 7)\n"
      "\t(bind <y> 1 2 3)\n"
      "\t(cbind <c>)\n"
      "\t(write\n\t\t(crlf) <x> (tabto 10) (rjust 5) (genatom)"
      "\n\t\t(litval <x>) (accept) (accept \"in1\") (acceptline \"a\" \"b\"))\n"
      "\t(write (compute (<x> + (2 * <y>))) (compute  - (((<x> // 2) \\\\ 3)))"
      "\n\t\t(substr <g> 2 inf)\n\t\t(substr 1 1 <x>))\n"
      "\t(openfile \"f\" \"data.txt\" in)\n"
      "\t(openfile (accept)\n\t\t(litval \"x\") out)\n"
      "\t(default \"f\" trace)\n"
      "\t(default \"nil\" write)\n"
      "\t(closefile \"f\" \"g\")\n"
      "\t(return\n\t\t 1 <x>)\n"
      "\t(make \"goal\"\n\t\t^v \"<lit>\" 9\n\t\t^<x> 4)\n"
      "\t(make  5 \"a\"))\n");
}

TEST(Listing, ReadsBackAsTheSameProduction) {
  const char* decl = "(literalize goal type v)\n";
  const char* prod =
      "(p r { <g> (goal ^type << a b >> ^v <x>) } - (goal ^v > <x>)"
      " --> (modify <g> ^v (compute <x> + 1)) (bind <b> (acceptline q))"
      " (write (substr <b> 1 inf) (rjust 4) |two words|)"
      " (openfile (acceptline) out.txt out) (default (litval <x>) accept))\n";
  program p(std::string(decl) + prod);
  ASSERT_EQ(p.err(), "");
  // The first listing is the reference, not the source text, since the listing has its own layout
  // and quoting. What is required is that listing, reading and listing again changes nothing.
  std::string first = p.listing("r");
  // The listing holds the production only, so the class declaration has to be put in front again
  // or ^type and ^v would be unknown.
  program q(std::string(decl) + first + "\n");
  ASSERT_EQ(q.err(), "");
  EXPECT_EQ(q.listing("r"), first);
}

TEST(Listing, DamagedStoredRecordsNeverCrash) {
  // Records may lack what the parser always gives them.  (Damaged trees
  // of an image are refused when it is read: ImageBytes,
  // MalformedActionTreesAreRefused.)
  program p("(p r (a) --> (halt))\n");
  interp& in = p.in();
  production* r = p.prod("r");
  // A pattern with a constant test without its value, a variable test
  // without its variable and a disjunction with a missing constant.
  condition_code_draft d;
  // A list with one entry that is null, to be told apart from an empty disjunction, which is valid
  // input.
  value_cell* none = nullptr;
  const cond_test tests[] = {d.constant(code::eq, nullptr),
                             variable_test(code::lt, nullptr),
                             disjunction_test(d.add({&none, 1}))};
  // One field at position 0 without an attribute, carrying all three incomplete tests, so that the
  // listing and the builder each meet them in turn.
  const cond_field field{0, nullptr, d.add(tests)};
  d.elements.push_back(
      condition_element{ce_kind::positive, d.add({&field, 1})});
  // Takes the place of the conditions the parser made. The production's actions stay as they were,
  // which is why the listing can still be expected to end in (halt).
  r->conditions = store_condition_code(in, d);
  std::string text = p.listing("r");
  EXPECT_NE(text.find("-->\n\t(halt))"), std::string::npos) << text;
  EXPECT_EQ(p.err(), "");
  // build_net skips what it cannot follow.
  build_net(in, r, *r->conditions);
  // r was compiled once already, so this second build adds to the same network. The walk covers
  // the old nodes and the new ones together.
  expect_sound(p);
}

// Random productions built from the grammar: whatever compiles lists as
// text that compiles back to the same listing.
struct production_generator {
  // The fixed seed gives the same productions on every run with a given standard library. The
  // engine's numbers are laid down by the standard, but how uniform_int_distribution maps them is
  // not.
  std::mt19937 rng{20261222};
  // Gives 0 to n - 1, both ends included, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  // The array length is deduced from the argument, so adding a word to a table needs no change
  // here.
  template <size_t N>
  const char* one(const char* const (&words)[N]) {
    return words[pick(static_cast<int>(N))];
  }

  std::string constant() {
    static const char* const c[] = {"a",   "b",     "1",   "-2",
                                    "2.5", "|x y|", "nil", "0"};
    return one(c);
  }
  std::string variable() {
    static const char* const v[] = {"<x>", "<y>", "<z>"};
    return one(v);
  }
  std::string term() {
    static const char* const pred[] = {
        "", "<> ", "< ", "<= ", "> ", ">= ", "<=> "};
    // Cases 0 to 2 come up once in six each and the plain constant three times in six. The
    // disjunction takes constants only, since a variable inside << >> is refused.
    switch (pick(6)) {
      case 0:
        return "<< " + constant() + " " + constant() + " >>";
      case 1:
        return "// <lit>";
      case 2:
        return std::string(one(pred)) + variable();
      default:
        return std::string(one(pred)) + constant();
    }
  }
  std::string tests() {
    // Three times in four a single test, otherwise a conjunction of two.
    if (pick(4)) return term();
    return "{ " + term() + " " + term() + " }";
  }
  std::string pattern() {
    static const char* const cls[] = {"goal", "item", "other"};
    // The empty entry leaves the position out, so the value falls on the field after the previous
    // one. ^2.7 exercises the cutting of fractions and means position 2.
    static const char* const pos[] = {"^x ", "^y ", "^3 ", "^2.7 ", ""};
    std::string p = std::string("(") + one(cls);
    for (int i = pick(4); i > 0; --i)
      p += std::string(" ") + one(pos) + tests();
    return p + ")";
  }
  std::string value() {
    // Seven special forms and, through the two numbers left over, a constant twice in nine.
    switch (pick(9)) {
      case 0:
        return "(compute " + variable() + " + 2 * (" + variable() + " - 1))";
      case 1:
        return "(compute - " + variable() + " // 3 \\\\ 2)";
      case 2:
        return "(litval " + variable() + ")";
      case 3:
        // Refers to <e>, so the text is valid only inside a production that names an element so;
        // production() sees to that.
        return "(substr <e> 1 inf)";
      case 4:
        return "(genatom)";
      case 5:
        return "(acceptline a " + variable() + ")";
      case 6:
        return variable();
      default:
        return constant();
    }
  }
  std::string action() {
    static const char* const pos[] = {"^x ",   "^y ",   "^5 ",
                                      "^126 ", "^<x> ", ""};
    std::string items;
    // From none to two items. They are drawn before the action is chosen and used only by make and
    // modify.
    for (int i = pick(3); i > 0; --i)
      items += std::string(" ") + one(pos) + value();
    switch (pick(10)) {
      case 0:
        return "(make goal" + items + ")";
      case 1:
        return "(make 7" + items + ")";
      case 2:
        return "(modify <e>" + items + ")";
      case 3:
        return "(remove 1 <e>)";
      case 4:
        return "(bind <b> " + value() + " " + value() + ")";
      case 5:
        return "(cbind <c>)";
      case 6:
        return "(openfile " + value() + " " + value() + " out)";
      case 7:
        return "(default " + value() + " trace)";
      case 8:
        return "(halt)";
      default:
        return "(write (crlf) " + value() + " (tabto 4) (rjust 3) " + value() +
               ")";
    }
  }
  std::string production(int n) {
    // The fixed first element names <e> and binds <x>, <y> and <z>. The terms and actions drawn
    // afterwards can therefore use these names without being refused as undefined.
    std::string p =
        "(p r" + std::to_string(n) + " { <e> (goal ^x <x> ^y <y> ^3 <z>) }";
    // Up to three further elements, negated about once in three. The first element is positive, so
    // a negated one never leads the production.
    for (int i = pick(4); i > 0; --i) p += (pick(3) ? " " : " - ") + pattern();
    p += " -->";
    // At least one action, because a production without actions is refused.
    for (int i = 1 + pick(4); i > 0; --i) p += " " + action();
    return p + ")\n";
  }
};

TEST(Listing, RandomProductionsReadBack) {
  const std::string decl = "(literalize goal x y)\n(literalize item y x)\n";
  production_generator g;
  int compiled = 0;
  // 40 rounds of 12 make 480 productions. Each round numbers them from 0, so the names differ
  // inside a program and nothing is redefined.
  for (int round = 0; round < 40; ++round) {
    std::string src = decl;
    for (int i = 0; i < 12; ++i) src += g.production(i);
    program p(src + "(pm)\n");
    EXPECT_EQ(p.status, 0);
    // Errors of the first program are not checked, since the generator may write something the
    // compiler refuses. What compiled is counted, so that the test cannot pass on empty listings.
    compiled += p.in().prods.count;
    std::string listing = p.out();
    program q(decl + listing + "(pm)\n");
    // Every production in the listing was accepted once, so here a single error is a failure, and
    // the listing is printed to show the cause.
    EXPECT_EQ(q.err(), "") << listing;
    EXPECT_EQ(q.out(), listing);
    expect_sound(q);
  }
  EXPECT_GT(compiled, 100);  // most random productions are valid
}

}  // namespace

// A first element that can never match (an empty disjunction) links
// nothing below the root; a later element without constant tests must
// then enter its join from the right only, never as element 1.
TEST(Network, UnsatisfiableFirstElementStaysUnsatisfiable) {
  // The makes supply elements that the variable-only conditions would accept. If one of these
  // entered the join as element 1, the production would match and the conflict set would not be
  // empty.
  const char* const cases[] = {
      "(p r (<< >>) (<x>) --> (halt))\n(make b)\n(make c)\n",
      "(p r (<< >> ^1 <x>) - (^2 <> <x>) --> (halt))\n(make b)\n",
      "(p r (<< >>) (<x>) (<y>) --> (halt))\n(make b)\n(make c)\n",
  };
  for (const char* src : cases) {
    program s(src);
    EXPECT_EQ(s.err(), "") << src;
    ASSERT_NE(s.prod("r"), nullptr) << src;
    EXPECT_EQ(s.cs_size(), 0) << src;
  }
  // A production added afterwards still sees every element.
  program s(
      "(p r (<< >>) (<x>) --> (halt))\n(p q (<y>) --> (halt))\n(make b)\n");
  // q matches the single b element. r shares the same root but contributes nothing, so the one
  // instantiation must belong to q.
  EXPECT_EQ(s.cs_size(), 1);
  EXPECT_EQ(s.in().cs.first->prod, s.prod("q"));
}

// A name the table keeps without an entry point (as an image read leaves
// a function this build lacks) is refused with a warning, both as a call
// action and as a function term; a real entry point compiles.
TEST(External, ExternalNameWithoutEntryPointIsRefusedWithAWarning) {
  auto hook = [](compiler_ctx& in) {
    // An empty std::function stands for the missing entry point: the name is registered and passes
    // (external ghost), but there is nothing to call.
    register_external(in, "ghost", std::function<void(compiler_ctx&)>{});
    register_external(in, "real", [](compiler_ctx&) {});
  };
  program s(
      "(external ghost real)\n"
      "(p a (x) --> (call ghost))\n"
      "(p b (x) --> (write (ghost 1)))\n"
      "(p c (x) --> (call real) (write (real 1)))\n",
      hook);
  EXPECT_EQ(s.err(),
            ">>> aviso: regra nao compilada: a: funcao externa sem ponto de "
            "entrada: ghost\n"
            ">>> aviso: regra nao compilada: b: funcao externa sem ponto de "
            "entrada: ghost\n");
  EXPECT_EQ(s.prod("a"), nullptr);
  EXPECT_EQ(s.prod("b"), nullptr);
  // Shows that the two refusals are due to ghost alone: c uses the same two forms, a call action
  // and a function term, and compiles.
  EXPECT_NE(s.prod("c"), nullptr);
}

// The term of default and the file term of openfile have one cell hung
// after them, the name term of openfile two: a simple value below an
// accept, acceptline or external-function term is its operand unless it
// is the file term itself.  Each action lists as written and reads back.
TEST(Listing, OperandsOfTermsInOpenfileAndDefault) {
  // The action as written and the lines pm prints for it. The rest of the production is the same
  // for every case and is added in the loop.
  struct listing_case {
    const char* action;
    const char* text;
  };
  const listing_case cases[] = {
      {"(default (accept <x>) trace)", "\t(default (accept <x>) trace)"},
      {"(default (acceptline a b) write)",
       "\t(default (acceptline \"a\" \"b\") write)"},
      {"(default (f 1) accept)", "\t(default\n\t\t(\"f\" 1) accept)"},
      {"(default (acceptline) write)", "\t(default (acceptline) write)"},
      {"(openfile x (accept g) in)", "\t(openfile \"x\" (accept \"g\") in)"},
      {"(openfile x (f <x> 2) in)", "\t(openfile \"x\"\n\t\t(\"f\" <x> 2) in)"},
      {"(openfile (accept g) x in)", "\t(openfile (accept \"g\") \"x\" in)"},
      {"(openfile (accept) x in)", "\t(openfile (accept) \"x\" in)"},
      {"(openfile (f) (acceptline a) out)",
       "\t(openfile\n\t\t(\"f\") (acceptline \"a\") out)"},
  };
  // Passed to both programs of a case, because each one has an interpreter of its own and starts
  // without registered functions.
  auto hook = [](compiler_ctx& in) {
    register_external(in, "f", [](compiler_ctx&) {});
  };
  const std::string head = "(external f)\n";
  for (const listing_case& c : cases) {
    std::string expected =
        std::string("\n(p r\n\t(\"a\" \n\t\t ^1 <x>)\n-->\n") + c.text + ")\n";
    program s(head + "(p r (a ^1 <x>) --> " + c.action + ")\n(pm)\n", hook);
    EXPECT_EQ(s.err(), "") << c.action;
    EXPECT_EQ(s.out(), expected) << c.action;
    // The printed text is read as a program again, with (external f) before it, since the listing
    // does not repeat declarations.
    program back(head + expected + "(pm)\n", hook);
    EXPECT_EQ(back.err(), "") << c.action;
    EXPECT_NE(back.out().find(expected), std::string::npos) << c.action;
  }
}

namespace {

TEST(RefusedProduction, WarnedNamingItAndWhyNotCountedAsError) {
  // Each form is refused for its shape and not for a faulty name. The third row repeats the second
  // with the closing parenthesis on a line of its own, which must not change the answer.
  struct {
    const char* production;
    const char* why;
  } cases[] = {
      {"(p r - (a ^x 1) (a ^x 2) --> (halt))", "primeira condicao negativa"},
      {"(p r (a ^x 1) -->)", "sem acoes"},
      {"(p r (a ^x 1)\n  -->\n  )", "sem acoes"},
      {"(p r (a) () --> (halt))", "condicao vazia"},
      {"(p r (a ^x {}) --> (halt))", "conjuncao vazia"},
      {"(p r --> (halt))", "sem condicoes"},
      {"(p r x (a) --> (halt))", "item antes da primeira condicao: x"},
  };
  for (const auto& c : cases) {
    test_console t(ops5_test::one_rule_prelude + c.production + "\n(pm r)\n");
    ops5::start_interp(t.in);
    ops5::main_loop(t.in);
    // Not compiled (pm names no such rule), and the warning is no error.
    EXPECT_EQ(t.err(), std::string(">>> aviso: regra nao compilada: r: ") +
                           c.why + "\n>>> erro 15: regra nao definida: r\n")
        << c.production;
    // The one error is the failed (pm r); had the warning been counted as well, this would be 2.
    EXPECT_EQ(t.in.errors.error_count, 1) << c.production;
  }
}

}  // namespace
