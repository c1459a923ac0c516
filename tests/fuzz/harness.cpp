// Fuzzing harness: inert host services, a private folder, and the checks
// made after every input.
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/condition_code.h"
#include "interp.h"
#include "match/invariants.h"
#include "match/pump.h"
#include "platform/platform.h"
#include "program/image.h"
#include "shell/shell.h"

namespace ops5_fuzz {

int open_descriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the listing's own
}

namespace {

// Firings one input may make: enough for real programs, and every run
// ends.
constexpr int64_t firing_budget = 500;
// Memory the storage areas may take for one console input: a join that
// grows without end meets the interpreter's own fatal "esgotou area" (a
// path worth fuzzing too) before the sanitized process runs out of room.
// (The image target's comparisons need their interpreters alike: none.)
constexpr int64_t memory_budget = int64_t{128} << 20;

// The private folder every file name lands in; made once per process and
// removed at its end.
struct sandbox_folder {
  std::string path;
  sandbox_folder() {
    char tmpl[] = "/tmp/ops5_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    path = tmpl;
  }
  ~sandbox_folder() {
    empty();
    rmdir(path.c_str());
  }
  // Removes what the last input wrote (the interpreter makes no folders).
  void empty() const {
    int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    DIR* d = dir >= 0 ? fdopendir(dir) : nullptr;
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    for (const std::string& n : names) unlinkat(dirfd(d), n.c_str(), 0);
    closedir(d);
  }
};

const sandbox_folder& folder() {
  static const sandbox_folder f;
  return f;
}

// The console output and error of every interpreter: discarded.
FILE* discard() {
  static FILE* f = std::fopen("/dev/null", "w");
  return f;
}

// Files the interpreter holds by its own tables: sources being read and the
// files opened under internal names.
int files_held(const ops5::interp& in) {
  int n = 0;
  for (int i = 0; i < in.inputs.depth; ++i)
    if (in.inputs.stack[i].src.stream) ++n;
  for (int i = 0; i < in.streams.count; ++i)
    if (in.streams.table[i].src.stream) ++n;
  return n;
}

// Names without a folder part only: every file stays in the private folder.
bool plain_name(const char* name) {
  return *name && !std::strchr(name, '/');
}

void make_inert(ops5::interp& in) {
  ops5::without_terminal(in.host);
  in.host.run_command = [](const char*) { return true; };
  in.host.may_open = plain_name;
  in.host.firing_budget = firing_budget;
}

// An empty console input, shared (opened once, like discard()).
FILE* nothing() {
  static FILE* f = std::fopen("/dev/null", "r");
  return f;
}

// A console on the given text, in memory: no descriptor is taken.
struct console_text {
  std::string text;
  FILE* f;
  explicit console_text(std::string t)
      : text(std::move(t)),
        f(text.empty() ? nothing() : fmemopen(text.data(), text.size(), "r")) {}
  ~console_text() {
    if (f && f != nothing()) std::fclose(f);
  }
  console_text(const console_text&) = delete;
  console_text& operator=(const console_text&) = delete;
};

// The checks made on an interpreter still alive after its input.
std::string after_input(ops5::interp& in, int descriptors) {
  if (std::string fault = ops5::invariant_fault(in); !fault.empty())
    return "invariants do not hold: " + fault;
  if (open_descriptors() != descriptors + files_held(in))
    return "a file is open that no table holds";
  return "";
}

// Runs commands on an interpreter already started; a fatal path ends them
// as it ends the program.
void run_commands(ops5::interp& in, const std::string& text) {
  console_text con(text);
  in.inputs.console = ops5::input_source{};
  in.inputs.console.stream = con.f;
  in.reader.input = &in.inputs.console;
  in.shell.exit_requested = false;
  try {
    ops5::main_loop(in);
  } catch (const ops5::program_exit&) {
  }
  in.inputs.console.stream = nullptr;
}

}  // namespace

in_private_folder::in_private_folder()
    : previous(open(".", O_RDONLY | O_DIRECTORY)) {
  folder().empty();
  if (chdir(folder().path.c_str()) != 0) std::abort();
}

in_private_folder::~in_private_folder() {
  folder().empty();
  if (previous >= 0) {
    (void)!fchdir(previous);
    close(previous);
  }
}

std::string console_input(const uint8_t* data, size_t size) {
  in_private_folder here;
  console_text con(std::string(reinterpret_cast<const char*>(data), size));
  if (!con.f || !discard() || !nothing()) return "no console";
  int descriptors = open_descriptors();
  std::string fault;
  {
    ops5::interp in(con.f, discard(), discard());
    make_inert(in);
    in.host.memory_budget = memory_budget;
    // A fatal limit (the budget spent) ends the session in the middle of
    // a change, as it ends the program: the state is only destroyed then.
    bool fatal = false;
    in.out.on_error_data = &fatal;
    in.out.on_error = [](void* data, int, const char* line) {
      if (std::strstr(line, "erro limite")) *static_cast<bool*>(data) = true;
    };
    ops5::run_main(in, 0, nullptr);
    if (!fatal) fault = after_input(in, descriptors);
  }
  if (fault.empty() && open_descriptors() != descriptors)
    fault = "a file is left open after the interpreter ended";
  clearerr(discard());
  clearerr(nothing());
  return fault;
}

namespace {

// The image an interpreter writes after reading `bytes` into a fresh
// program; empty when the read is refused.  `fault` is set when an
// accepted image cannot be written, or the interpreter fails its checks.
std::vector<uint8_t> written_after_read(const std::vector<uint8_t>& bytes,
                                        int descriptors, std::string& fault) {
  std::vector<uint8_t> out;
  ops5::interp in(nothing(), discard(), discard());
  make_inert(in);
  ops5::start_interp(in);
  if (ops5::read_image_bytes(in, bytes) && !ops5::image_bytes(in, out))
    fault = "an accepted image cannot be written";
  if (fault.empty()) fault = after_input(in, descriptors);
  return out;
}

}  // namespace

namespace {

// Output of an interpreter, in memory.
struct captured {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  ~captured() {
    if (f) std::fclose(f);
    std::free(buf);
  }
  captured() = default;
  captured(const captured&) = delete;
  captured& operator=(const captured&) = delete;
  std::string text() {
    std::fflush(f);
    return std::string(buf ? buf : "", len);
  }
};

// One element for every positive condition element of every production,
// in compilation order: its equality tests against constants (the first
// constant of a disjunction) give its values, so most productions find
// their elements.  Both interpreters of a comparison get the same ones.
void make_witnesses(ops5::interp& in) {
  for (const ops5::list_cell* l = in.prods.list; l; l = l->next) {
    const auto* p = static_cast<const ops5::production*>(l->p);
    if (!p->conditions) continue;
    const ops5::condition_code& code = *p->conditions;
    for (const ops5::condition_element& ce : code.elements) {
      if (ce.kind != ops5::ce_kind::positive) continue;
      std::vector<ops5::field_value> written;
      int top = 0;
      for (const ops5::cond_field& f : code.of(ce.fields))
        for (const ops5::cond_test& t : code.of(f.tests)) {
          const ops5::value_cell* v =
              t.kind == ops5::cond_test_kind::constant &&
                      t.pred == ops5::code::eq
                  ? t.value
              : t.kind == ops5::cond_test_kind::disjunction &&
                      t.alternatives.count > 0
                  ? code.of(t.alternatives)[0]
                  : nullptr;
          if (!v || f.position > ops5::max_field) continue;
          written.push_back({f.position, const_cast<ops5::value_cell*>(v)});
          if (f.position > top) top = f.position;
        }
      if (!written.empty()) {
        ops5::wme* w = ops5::make_wme(in, written, top);
        ops5::propagate_change(in, ops5::code::add, w);
      }
    }
  }
}

// The text of a file of the private folder.
std::string file_text(const char* name) {
  std::string text;
  if (FILE* f = std::fopen(name, "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
      text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// What a saved text declares and compiles: every name each declaration
// gives, with the position of every attribute of every class (sorted: a
// read gives classes, attributes and vector attributes in the reverse of
// their order in the image, a load in the order of the text, and a
// literal block only says the positions the classes then show), and the
// productions in their order, the order of compilation.  Every top-level
// form begins with '(' at the start of a line.
std::vector<std::string> program_meaning(const std::string& text) {
  std::vector<std::string> forms, decls;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\n(", at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string form = text.substr(at, end - at);
    at = end;
    const size_t start = form.find('(');
    if (start == std::string::npos) continue;
    form.erase(0, start);
    // The blank line between two forms is not part of either.
    form.erase(form.find_last_not_of(" \t\n") + 1);
    if (form.rfind("(p ", 0) == 0) {
      forms.push_back(form);
    } else if (form.rfind("(literal\n", 0) != 0) {
      // A declaration, one name (and its position) a line, each with the
      // form's first line; the closing parenthesis ends whichever line is
      // last.
      if (form.back() == ')') form.pop_back();
      const size_t line = form.find('\n');
      const std::string head = form.substr(0, line);
      if (line == std::string::npos) decls.push_back(head);
      for (size_t l = line; l != std::string::npos;) {
        const size_t next = form.find('\n', l + 1);
        decls.push_back(head + " " + form.substr(l + 1, next - l - 1));
        l = next;
      }
    }
  }
  std::sort(decls.begin(), decls.end());
  decls.insert(decls.end(), forms.begin(), forms.end());
  return decls;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The first item where two listings part, for the message of a fault.
std::string first_difference(const std::vector<std::string>& a,
                             const std::vector<std::string>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return ": \"" + (i < a.size() ? a[i] : "(end)") + "\" where \"" +
         (i < b.size() ? b[i] : "(end)") + "\"";
}

// One interpreter of a comparison: its program, what it saves and what
// it writes when it runs its witnesses.
struct program_run {
  captured out, err;
  ops5::interp in{nothing(), out.f, err.f};
  std::string saved, ran, ran_err;
  std::vector<uint8_t> image;
  program_run() {
    make_inert(in);
    ops5::start_interp(in);
  }
  // Images the program (which numbers the fields of a program that has no
  // production yet, so every listing shows the same positions), saves it
  // under `name`, then runs its witnesses.  False when it cannot be imaged.
  bool save_and_run(const char* name) {
    if (!ops5::image_bytes(in, image)) return false;
    run_commands(in, std::string("(save ") + name + ")\n");
    saved = file_text(name);
    const size_t out_from = out.text().size(), err_from = err.text().size();
    make_witnesses(in);
    in.host.firing_budget = 100;
    run_commands(in, "(run)\n(wm)\n(cs)\n");
    ran = out.text().substr(out_from);
    ran_err = err.text().substr(err_from);
    return true;
  }
};

// A program known to be one source text can say, through the image and
// the saved text: the program of an accepted image is saved and loaded
// (an image may hold what no text can say: the reader checks that it is
// safe to run, not that the compiler would have made it, so a text that
// does not load back ends the comparison).  That program (c), its image
// read back (d), d's image read back (r) and d's saved text loaded back
// (e) save alike, up to the order of the declarations.  Fed the same
// elements, r runs as c does and e as d does: a read reverses each class's
// attributes, and an element prints a position two attributes share under
// the name its class lists first, so only a second read brings c's names
// back.
std::string compare_saved(const std::vector<uint8_t>& bytes, int descriptors) {
  {
    program_run a;
    if (!ops5::read_image_bytes(a.in, bytes))
      return "an image read once is refused";
    run_commands(a.in, "(save a.ops)\n");
    if (std::string f = after_input(a.in, descriptors); !f.empty()) return f;
  }
  program_run c;
  run_commands(c.in, "(load a.ops)\n");
  if (!c.err.text().empty()) return "";
  if (!c.save_and_run("c.ops"))
    return "a program loaded from its text cannot be imaged";
  program_run d;
  if (!ops5::read_image_bytes(d.in, c.image))
    return "the image of a program loaded from its text is refused";
  if (!d.save_and_run("d.ops")) return "an accepted image cannot be written";
  program_run r;
  if (!ops5::read_image_bytes(r.in, d.image))
    return "an image written after a read is refused";
  if (!r.save_and_run("r.ops")) return "an accepted image cannot be written";
  program_run e;
  run_commands(e.in, "(load d.ops)\n");
  if (!e.err.text().empty())
    return "a saved program does not load back: " + e.err.text();
  if (!e.save_and_run("e.ops"))
    return "a program loaded from its text cannot be imaged";
  const std::vector<std::string> meaning = program_meaning(c.saved);
  struct comparison {
    const char* what;
    const program_run *run, *like;
  };
  for (const comparison& k :
       {comparison{"a program read from its image", &d, &c},
        comparison{"a program read from its image twice", &r, &c},
        comparison{"a saved program loaded back", &e, &d}}) {
    const std::vector<std::string> mine = program_meaning(k.run->saved);
    if (mine != meaning)
      return std::string(k.what) + " saves otherwise" +
             first_difference(mine, meaning);
    if (k.run == &d) continue;
    if (k.run->ran != k.like->ran)
      return std::string(k.what) + " runs otherwise" +
             first_difference(lines(k.run->ran), lines(k.like->ran));
    if (k.run->ran_err != k.like->ran_err)
      return std::string(k.what) + " reports otherwise" +
             first_difference(lines(k.run->ran_err), lines(k.like->ran_err));
  }
  // The four are alive together: each holds its own files.
  int held = 0;
  for (program_run* p : {&c, &d, &r, &e}) {
    if (std::string f = ops5::invariant_fault(p->in); !f.empty())
      return "invariants do not hold: " + f;
    held += files_held(p->in);
  }
  if (open_descriptors() != descriptors + held)
    return "a file is open that no table holds";
  return "";
}

}  // namespace

std::string image_input(const uint8_t* data, size_t size) {
  in_private_folder here;
  const std::vector<uint8_t> bytes(data, data + size);
  if (!discard() || !nothing()) return "no console";
  int descriptors = open_descriptors();
  std::string fault;
  bool accepted = false;
  {
    ops5::interp a(nothing(), discard(), discard());
    make_inert(a);
    ops5::start_interp(a);
    if (ops5::read_image_bytes(a, bytes)) {
      accepted = true;
      // A read puts the attribute and class lists (and the variable lists)
      // in the reverse of the written order, so two reads give the bytes
      // back.
      std::vector<uint8_t> first, second, third;
      if (!ops5::image_bytes(a, first))
        fault = "an accepted image cannot be written";
      if (fault.empty()) second = written_after_read(first, descriptors, fault);
      if (fault.empty()) third = written_after_read(second, descriptors, fault);
      if (fault.empty() && (second.empty() || third != first))
        fault = "an image does not survive writing and reading back";
      // The program read is listed, saved and loaded back.
      if (fault.empty())
        run_commands(a, "(pm)\n(ppclass)\n(info)\n(save s)\n(write w)\n");
      if (fault.empty()) {
        ops5::interp c(nothing(), discard(), discard());
        make_inert(c);
        ops5::start_interp(c);
        run_commands(c, "(load s)\n(pm)\n");
        fault = after_input(c, descriptors);
      }
    }
    if (fault.empty()) fault = after_input(a, descriptors);
  }
  if (fault.empty() && accepted) fault = compare_saved(bytes, descriptors);
  if (fault.empty() && open_descriptors() != descriptors)
    fault = "a file is left open after the interpreter ended";
  clearerr(discard());
  clearerr(nothing());
  return fault;
}

}  // namespace ops5_fuzz
