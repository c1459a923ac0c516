// Randomized round trips of whole programs: a generated program must behave
// the same when run from source, when saved and loaded back, and when
// written as an image and read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compiler/external.h"
#include "core/values.h"
#include "test_files.h"
#include "test_util.h"

namespace {

using ops5_test::test_console;

using ops5_test::file_text;
using ops5_test::temp_dir;

struct outcome {
  std::string out, err;
};

// The one external function the programs may call: it doubles the
// integer it is given.
void register_dbl(ops5::compiler_ctx& in) {
  ops5::register_external(in, "dbl", [](ops5::compiler_ctx& in) {
    int16_t v = ops5::int_value(in, in.ext.value_table[0]);
    ops5::result_table_push(in,
                            ops5::int_cell(in, static_cast<int16_t>(2 * v)));
  });
}

// The whole program on console input; prompts are dropped.  The function
// is linked only for programs that declare it: a read runs the hook, which
// would add its name to the atoms of a program that never used it.
outcome run(const std::string& input, bool linked) {
  test_console t(input);
  if (linked) ops5::set_registration_hook(t.in, register_dbl);
  try {
    ops5::run_main(t.in, 0, nullptr);
  } catch (const ops5::program_exit&) {
  }
  std::string s = t.out();
  const std::string p = "ops5: ";
  for (size_t i; (i = s.find(p)) != std::string::npos;) s.erase(i, p.size());
  return {s, t.err()};
}

// ---- the generator ---------------------------------------------------------

struct attr {
  std::string name;
  bool numeric;
};

struct klass {
  std::string name;
  std::vector<int> attrs;  // indexes into the attribute pool
  bool vec = false;        // also names the vector attribute
};

struct bound_var {
  std::string name;
  bool numeric;
};

class program_gen {
 public:
  explicit program_gen(uint32_t seed) : rng_(seed) {}

  std::string program, data;
  bool external() const { return external_; }

  void generate() {
    declarations();
    int np = pick(2, 5);
    for (int i = 0; i < np; ++i) {
      production(i);
      if (i == 0 && late_vec_)
        program += "(vector-attribute " + one(pool_).name + ")\n";
    }
    initial_memory();
  }

 private:
  std::mt19937 rng_;
  std::vector<attr> pool_;
  std::vector<klass> classes_;
  bool have_vec_ = false;
  bool late_vec_ = false;  // a scalar made a vector after numbering
  bool external_ = false;
  bool literal_ = false;

  // per production
  std::vector<bound_var> vars_;
  std::vector<std::string> vec_vars_;  // bound by bind to several values
  std::vector<std::string> pending_;   // met in a negated element first
  struct ce_info {
    int cls;
    std::string elem_var;  // empty when none
  };
  std::vector<ce_info> ces_;  // positive condition elements
  std::set<std::string> elem_names_;
  int last_make_class_ = -1;
  int fresh_ = 0;

  int pick(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
  }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  template <class T>
  const T& one(const std::vector<T>& v) {
    return v[static_cast<size_t>(pick(0, static_cast<int>(v.size()) - 1))];
  }

  std::string atom() {
    static const std::vector<std::string> atoms = {"x",   "y",    "z",
                                                   "red", "blue", "nil"};
    return one(atoms);
  }
  std::string number() {
    if (chance(15)) return chance(50) ? "1.5" : "-2.5";
    return std::to_string(pick(-1, 4));
  }
  std::string value_of(const attr& a) { return a.numeric ? number() : atom(); }

  void declarations() {
    int n = pick(3, 6);
    for (int i = 0; i < n; ++i)
      pool_.push_back({"f" + std::to_string(i), chance(50)});
    have_vec_ = chance(50);
    late_vec_ = !have_vec_ && chance(15);
    external_ = chance(30);
    if (external_) program += "(external dbl)\n";
    literal_ = chance(25);
    if (literal_) {
      program += "(literal";
      for (int i = 0; i < n; ++i)
        program += " " + pool_[i].name + " = " + std::to_string(i + 1);
      if (have_vec_) program += " vec = " + std::to_string(n + 1);
      program += ")\n";
    }
    if (have_vec_)
      program += literal_ && chance(30) ? "(vector-attribute vec lonely)\n"
                                        : "(vector-attribute vec)\n";
    int nc = pick(2, 4);
    for (int c = 0; c < nc; ++c) {
      klass k;
      k.name = "k" + std::to_string(c);
      std::vector<int> all(n);
      for (int i = 0; i < n; ++i) all[i] = i;
      std::shuffle(all.begin(), all.end(), rng_);
      all.resize(static_cast<size_t>(pick(2, std::min(4, n))));
      k.attrs = all;
      k.vec = have_vec_ && chance(60);
      program += "(literalize " + k.name;
      size_t vec_at =
          k.vec ? static_cast<size_t>(pick(0, static_cast<int>(k.attrs.size())))
                : k.attrs.size() + 1;
      for (size_t i = 0; i <= k.attrs.size(); ++i) {
        if (i == vec_at) program += " vec";
        if (i < k.attrs.size()) program += " " + pool_[k.attrs[i]].name;
      }
      // outside literal an attribute stays at field 0, and unused
      if (literal_ && c == 0 && chance(30)) program += " unnumbered";
      program += ")\n";
      classes_.push_back(k);
    }
  }

  std::string new_var() { return "<v" + std::to_string(fresh_++) + ">"; }

  const bound_var* some_var(bool numeric) {
    std::vector<const bound_var*> c;
    for (const bound_var& v : vars_)
      if (v.numeric == numeric) c.push_back(&v);
    if (c.empty()) return nullptr;
    return one(c);
  }

  // Tests on one field of a positive (or negated) condition element.
  std::string field_tests(const attr& a, bool positive) {
    int k = pick(0, 9);
    if (k <= 2) return value_of(a);
    if (k == 3) {
      if (!a.numeric) return chance(50) ? "<> " + atom() : "<=> " + atom();
      static const std::vector<std::string> preds = {
          ">", "<", ">=", "<=", "<>", "<=>"};
      return one(preds) + " " + number();
    }
    if (k == 4) {
      std::string s = "<<";
      for (int i = pick(1, 3); i > 0; --i) s += " " + value_of(a);
      return s + " >>";
    }
    if (k == 5) {
      const bound_var* v = some_var(a.numeric);
      std::string s = "{";
      if (v && chance(50)) s += " " + v->name;
      if (a.numeric && v && chance(40))
        s += " < " + v->name + " << 0 1 2 3 4 >>";
      else if (a.numeric)
        s += " > " + std::to_string(pick(-2, 1)) + " <> 7";
      else
        s += " <> " + atom() + " <> " + atom();
      return s + " }";
    }
    if (k == 6 && !a.numeric) return "// " + atom();
    // a variable: a join with an earlier one, or a new binding
    const bound_var* v = some_var(a.numeric);
    if (v && chance(50)) return (chance(80) ? "" : "<> ") + v->name;
    if (!positive) return value_of(a);
    std::string name = new_var();
    vars_.push_back({name, a.numeric});
    if (a.numeric && chance(30)) return "{ " + name + " >= -1 }";
    return name;
  }

  std::string pattern(int cls, bool positive) {
    const klass& k = classes_[cls];
    std::string s = "(" + k.name;
    std::vector<int> attrs = k.attrs;
    std::shuffle(attrs.begin(), attrs.end(), rng_);
    attrs.resize(static_cast<size_t>(pick(0, static_cast<int>(attrs.size()))));
    for (int ai : attrs) {
      // a field named by its number when the index is known
      if (literal_ && chance(20))
        s += " ^" + std::to_string(ai + 1) + " " +
             field_tests(pool_[ai], positive);
      else
        s += " ^" + pool_[ai].name + " " + field_tests(pool_[ai], positive);
    }
    return s + ")";
  }

  std::string compute_expr(int depth) {
    auto leaf = [&]() -> std::string {
      const bound_var* v = some_var(true);
      if (v && chance(60)) return v->name;
      return std::to_string(pick(0, 9));
    };
    if (depth == 0 || chance(40)) return leaf();
    int op = pick(0, 4);
    std::string l = compute_expr(depth - 1);
    switch (op) {
      case 0:
        return l + " + " + compute_expr(depth - 1);
      case 1:
        return l + " - " + compute_expr(depth - 1);
      case 2:
        return "(" + l + ") * " + leaf();
      case 3:
        return "(" + l + ") // " + std::to_string(pick(1, 3));
      default:
        return "(" + l + ") \\\\ " + std::to_string(pick(2, 5));
    }
  }

  std::string designator(int ce) {
    const ce_info& c = ces_[ce];
    if (!c.elem_var.empty() && chance(60)) return c.elem_var;
    return std::to_string(ce + 1);
  }

  // A value for a field of attribute a in make or modify.
  std::string rhs_value(const attr& a) {
    int k = pick(0, 9);
    if (k <= 2) return value_of(a);
    if (k <= 5) {
      const bound_var* v = some_var(a.numeric);
      if (v) return v->name;
      return value_of(a);
    }
    if (a.numeric) {
      if (k <= 8)
        return "(compute " + std::string(chance(20) ? "- " : "") +
               compute_expr(2) + ")";
      if (external_ && chance(50))
        return "(dbl " + std::to_string(pick(0, 3)) + ")";
      return "(litval " + one(pool_).name + ")";
    }
    if (k == 6) return "(genatom)";
    if (k == 7) return "// " + atom();
    return atom();
  }

  std::string fields(int cls) {
    const klass& k = classes_[cls];
    std::string s;
    for (int ai : k.attrs)
      if (chance(60))
        s += "\n      ^" + pool_[ai].name + " " + rhs_value(pool_[ai]);
    if (k.vec && chance(50)) {
      if (!ces_.empty() && chance(50))
        s += " ^vec (substr " +
             designator(pick(0, static_cast<int>(ces_.size()) - 1)) + " 1 " +
             (chance(50) ? "inf" : std::to_string(pick(1, 3))) + ")";
      else if (!vec_vars_.empty() && chance(50))
        s += " ^vec " + one(vec_vars_);
      else
        s += " ^vec " + atom() + " " + atom();
    }
    return s;
  }

  std::string write_item() {
    int k = pick(0, 9);
    switch (k) {
      case 0:
        return "(crlf)";
      case 1:
        return "(tabto " + std::to_string(pick(1, 30)) + ")";
      case 2:
        return "(rjust " + std::to_string(pick(1, 6)) + ") " + atom();
      case 3:
        return "(litval " + one(pool_).name + ")";
      case 4:
        if (!ces_.empty())
          return "(substr " +
                 designator(pick(0, static_cast<int>(ces_.size()) - 1)) + " " +
                 std::to_string(pick(0, 2)) + " inf)";
        return atom();
      case 5:
        return "(compute " + compute_expr(2) + ")";
      case 6:
      case 7: {
        if (!vec_vars_.empty() && chance(30)) return one(vec_vars_);
        if (!vars_.empty()) return one(vars_).name;
        return atom();
      }
      default:
        if (external_ && chance(30))
          return "(dbl " + std::to_string(pick(0, 9)) + ")";
        return chance(50) ? atom() : number();
    }
  }

  void production(int index) {
    vars_.clear();
    vec_vars_.clear();
    pending_.clear();
    ces_.clear();
    elem_names_.clear();
    last_make_class_ = -1;
    std::string p = "(p r" + std::to_string(index);
    int npos = pick(1, 4);
    int nneg = chance(40) ? pick(1, 2) : 0;
    // negated elements go after the first positive one
    std::vector<bool> order(static_cast<size_t>(npos + nneg), true);
    for (int i = 0; i < nneg; ++i)
      order[static_cast<size_t>(pick(1, npos + nneg - 1))] = false;
    for (size_t i = 0; i < order.size(); ++i) {
      int cls = pick(0, static_cast<int>(classes_.size()) - 1);
      const klass& k = classes_[cls];
      if (!order[i]) {
        std::string pat = pattern(cls, false);
        // a variable first met here and bound by a later positive element
        bool later = std::find(order.begin() + static_cast<long>(i) + 1,
                               order.end(), true) != order.end();
        if (later && chance(40)) {
          std::string v = new_var();
          pending_.push_back(v);
          pat.insert(pat.size() - 1, " ^" + pool_[one(k.attrs)].name + " " + v);
        }
        p += "\n   - " + pat;
        continue;
      }
      std::string pat = pattern(cls, true);
      for (const std::string& v : pending_) {
        const attr& a = pool_[one(k.attrs)];
        pat.insert(pat.size() - 1, " ^" + a.name + " " + v);
        vars_.push_back({v, a.numeric});
      }
      pending_.clear();
      ce_info ce{cls, ""};
      if (chance(40)) {
        // sometimes the element variable shares its name with a field
        // variable: designators must still name the element
        if (!vars_.empty() && chance(25) &&
            !elem_names_.count(vars_.back().name))
          ce.elem_var = vars_.back().name;
        else
          ce.elem_var = "<e" + std::to_string(fresh_++) + ">";
        elem_names_.insert(ce.elem_var);
        p += chance(50) ? "\n   {" + pat + " " + ce.elem_var + "}"
                        : "\n   {" + ce.elem_var + " " + pat + "}";
      } else {
        p += "\n   " + pat;
      }
      ces_.push_back(ce);
    }
    p += "\n-->";
    std::vector<bool> touched(ces_.size(), false);
    int nact = pick(1, 4);
    for (int i = 0; i < nact; ++i) {
      int k = pick(0, 9);
      int ce = pick(0, static_cast<int>(ces_.size()) - 1);
      if ((k == 1 || k == 2) && touched[static_cast<size_t>(ce)]) k = 0;
      switch (k) {
        case 0: {
          int cls = pick(0, static_cast<int>(classes_.size()) - 1);
          std::string f = fields(cls);
          if (chance(15)) {
            // a field position computed at run time
            std::string b = "<b" + std::to_string(fresh_++) + ">";
            int ai = one(classes_[cls].attrs);
            p += "\n   (bind " + b + " (litval " + pool_[ai].name + "))";
            f += " ^" + b + " " + value_of(pool_[ai]);
          } else if (literal_ && chance(30)) {
            int ai = one(classes_[cls].attrs);
            f += " ^" + std::to_string(ai + 1) + " " + value_of(pool_[ai]);
          }
          p += "\n   (make " + classes_[cls].name + f + ")";
          last_make_class_ = cls;
          if (chance(40)) {
            std::string c = "<c" + std::to_string(fresh_++) + ">";
            p += "\n   (cbind " + c + ")";
            if (chance(60)) {
              ces_.push_back({cls, c});
              touched.push_back(false);
              p += "\n   (modify " + c + fields(cls) + ")";
              touched.back() = true;
              ces_.pop_back();
              touched.pop_back();
            }
          }
          break;
        }
        case 1: {
          touched[static_cast<size_t>(ce)] = true;
          p += "\n   (modify " + designator(ce) + fields(ces_[ce].cls) + ")";
          break;
        }
        case 2: {
          touched[static_cast<size_t>(ce)] = true;
          std::string r = "\n   (remove " + designator(ce);
          int other = pick(0, static_cast<int>(ces_.size()) - 1);
          if (other != ce && !touched[static_cast<size_t>(other)] &&
              chance(40)) {
            touched[static_cast<size_t>(other)] = true;
            r += " " + designator(other);
          }
          p += r + ")";
          break;
        }
        case 3: {
          std::string b = "<b" + std::to_string(fresh_++) + ">";
          if (chance(70)) {
            p += "\n   (bind " + b + " (compute " + compute_expr(2) + "))";
            vars_.push_back({b, true});
          } else {
            p += "\n   (bind " + b + " " + atom() + " " + number() + ")";
            vec_vars_.push_back(b);
          }
          break;
        }
        case 4:
          if (external_) {
            p += "\n   (call dbl " + std::to_string(pick(0, 9)) + ")";
            break;
          }
          [[fallthrough]];
        default: {
          std::string w = "\n   (write";
          for (int j = pick(1, 4); j > 0; --j) w += " " + write_item();
          p += w + ")";
          break;
        }
      }
    }
    if (chance(10))
      p += "\n   (halt)";
    else if (chance(8))
      p += "\n   (return " + write_item() + " " + atom() + ")";
    program += p + ")\n";
  }

  void initial_memory() {
    data += chance(50) ? "(watch 1)\n" : "(watch 2)\n";
    if (chance(30)) data += "(strategy mea)\n";
    for (int i = pick(3, 8); i > 0; --i) {
      const klass& k = one(classes_);
      data += "(make " + k.name;
      if (chance(15)) data += " " + atom();  // the first field, unnamed
      for (int ai : k.attrs)
        if (chance(75))
          data += " ^" + pool_[ai].name + " " + value_of(pool_[ai]);
      data += ")\n";
    }
    data += "(run " + std::to_string(pick(3, 15)) + ")\n(wm)\n(cs)\n";
  }
};

// ---- the round trips -------------------------------------------------------

struct case_text {
  std::string program, data;
  bool linked;
};

void check_round_trips(const case_text& g) {
  temp_dir dir;
  const std::string src = dir.file("prog.ops"), img = dir.file("prog.img");

  outcome source = run(g.program + g.data, g.linked);
  // run-time errors name their production on the error stream; the
  // generated program itself must compile cleanly
  ASSERT_EQ(source.err.find(">>>"), std::string::npos) << source.err;
  outcome listing = run(g.program + "(pm)\n", g.linked);

  // save, then load in a fresh interpreter
  outcome saved = run(g.program + "(save " + src + ")\n", g.linked);
  ASSERT_EQ(saved.err, "");
  outcome loaded = run("(load " + src + ")\n" + g.data, g.linked);
  EXPECT_EQ(loaded.err, source.err);
  EXPECT_EQ(loaded.out, source.out);
  outcome loaded_pm =
      run("(load " + src + ")\n(pm)\n(save " + src + "2)\n", g.linked);
  EXPECT_EQ(loaded_pm.out, listing.out);
  // save lists the newest class first, so every load declares the classes
  // in the other order: the next generation must still be the same
  // program, and from there the texts repeat every second generation.
  // (a listing moves the output column, so it runs apart from the data)
  outcome second_pm =
      run("(load " + src + "2)\n(pm)\n(save " + src + "3)\n", g.linked);
  EXPECT_EQ(second_pm.out, listing.out);
  outcome second = run("(load " + src + "2)\n" + g.data, g.linked);
  EXPECT_EQ(second.err, source.err);
  EXPECT_EQ(second.out, source.out);
  run("(load " + src + "3)\n(save " + src + "4)\n", g.linked);
  EXPECT_EQ(file_text(src + "4"), file_text(src + "2"));

  // write, then read in a fresh interpreter
  outcome written = run(g.program + "(write " + img + ")\n", g.linked);
  ASSERT_EQ(written.err, "");
  outcome read = run("(read " + img + ")\n" + g.data, g.linked);
  EXPECT_EQ(read.err, source.err);
  EXPECT_EQ(read.out, source.out);
  outcome again =
      run("(read " + img + ")\n(pm)\n(write " + img + "2)\n", g.linked);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out, "");  // nothing is listed after a read
  // A read puts every list back reversed, so the second generation of
  // the image restores the first one's bytes, and runs the same.
  outcome twice =
      run("(read " + img + "2)\n(write " + img + "3)\n" + g.data, g.linked);
  EXPECT_EQ(twice.err, source.err);
  EXPECT_EQ(twice.out, source.out);
  EXPECT_EQ(file_text(img + "3"), file_text(img));
}

// Programs the generator once broke, kept as fixed rows.
const case_text regressions[] = {
    // shared attributes are numbered in the order their classes were
    // declared: save must keep that order
    {"(literalize k0 f2 f0)\n(literalize k1 f3 f0 f1)\n(literalize k2 f1 f3)\n"
     "(p r (k1 ^f0 <x> ^f3 <y>) --> (write (litval f1) (litval f3) <x> <y>)\n"
     "   (make k2 ^f1 <x> ^f3 <y>))\n",
     "(watch 2)\n(make k1 ^f0 1 ^f3 2 ^f1 3)\n(run 2)\n(wm)\n", false},
    // a scalar made a vector after the first production keeps its field
    {"(literalize k0 f0 f1 f2)\n(p r0 (k0 ^f1 <v>) --> (write <v> (litval "
     "f1)))\n"
     "(vector-attribute f1)\n(p r1 (k0 ^f2 2) --> (bind <b> a b) (make k0 ^f1 "
     "<b>))\n",
     "(watch 2)\n(make k0 ^f0 x ^f1 y ^f2 2)\n(run 3)\n(wm)\n", false},
    // under literal, an attribute left out of it stays at field 0
    {"(literal f0 = 1 f1 = 2)\n(vector-attribute w)\n(literalize k0 f0 f1 f9)\n"
     "(p r0 (k0 ^f1 <v>) --> (write <v> (litval f9) (litval w)))\n",
     "(watch 1)\n(make k0 ^f0 x ^f1 y)\n(run 3)\n(wm)\n", false},
};

TEST(DifferentialImage, RegressionRows) {
  for (const case_text& c : regressions) {
    SCOPED_TRACE(c.program + c.data);
    check_round_trips(c);
  }
}

TEST(DifferentialImage, RandomProgramsSurviveSaveLoadAndWriteRead) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    program_gen g(seed);
    g.generate();
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + g.program + g.data);
    check_round_trips({g.program, g.data, g.external()});
    if (HasFailure()) break;  // one case is enough to read
  }
}

}  // namespace
