// Lexer, keyword table and error reporter, driven through an interpreter
// whose console reads a string.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interp.h"
#include "reader/errors.h"
#include "reader/keywords.h"
#include "reader/lexer.h"
#include "test_util.h"

namespace ops5 {
namespace {

// An interpreter reading `text` at its console, its error stream captured.
struct reader_fixture {
  // Must outlive in_file: fmemopen reads this string's own buffer and makes no copy, so the string
  // may not be reassigned or resized while the stream is open.
  std::string text;
  FILE* in_file;
  // open_memstream allocates and moves this buffer itself, and updates the pointer and length at a
  // flush or close. Read the pair after fflush, and free the buffer after fclose.
  char* out_buf = nullptr;
  size_t out_len = 0;
  char* err_buf = nullptr;
  size_t err_len = 0;
  FILE* out_file;
  FILE* err_file;
  std::unique_ptr<interp> in;

  // The streams are opened in the body, after `text` has its final contents, and before the
  // interpreter that is handed them. `text` must not be empty; a case that may be empty goes
  // through nonempty().
  explicit reader_fixture(std::string t) : text(std::move(t)) {
    in_file = fmemopen(text.data(), text.size(), "r");
    out_file = open_memstream(&out_buf, &out_len);
    err_file = open_memstream(&err_buf, &err_len);
    in = std::make_unique<interp>(in_file, out_file, err_file);
    build_keyword_table(in->reader.keyword_table);
  }
  ~reader_fixture() {
    // The order matters: the interpreter goes while its streams are still open, then the streams
    // close, and the buffers are freed last because fclose may still write into them or move them.
    in.reset();
    fclose(in_file);
    fclose(out_file);
    fclose(err_file);
    free(out_buf);
    free(err_buf);
  }
  std::string err() {
    // Without the flush, err_buf and err_len could still describe an older state and miss the
    // latest reports.
    fflush(err_file);
    return std::string(err_buf, err_len);
  }
  // Returns a reference to the interpreter's one current token, not a copy. The next call
  // overwrites it, so a test that keeps the reference must check it before reading on.
  const current_token& next() {
    next_token(*in);
    return in->reader.tok;
  }
};

// Empty input: fmemopen refuses a zero-sized buffer, so feed a blank.
std::string nonempty(const std::string& s) {
  // The lexer skips the blank as a delimiter, so the case "" still meets the end of input as its
  // first token.
  return s.empty() ? " " : s;
}

// One input and the first token it must give. `text` is what the token holds once quoting is taken
// off: |a b| is listed as a b with `quoted` set.
struct token_case {
  const char* input;
  token_code code;
  const char* text;
  bool quoted;
};

// An operator counts as one only when it is the whole word: --> is the arrow, but -->x and -- are
// plain atoms. In the same way <x> is a variable and <x an atom.
TEST(Lexer, TokenClassesAndOperators) {
  // Quote characters inside a word are ordinary and ';' ends it, so a|b"c'd;e gives a|b"c'd. A
  // leading ' quotes just the word that touches it: in "' x" the blank follows at once, which
  // leaves an empty quoted atom.
  const token_case cases[] = {
      {"=", code::eq, "=", false},
      {"<>", code::ne, "<>", false},
      {"<", code::lt, "<", false},
      {"<=", code::le, "<=", false},
      {">", code::gt, ">", false},
      {">=", code::ge, ">=", false},
      {"<=>", code::same_type, "<=>", false},
      {"{", code::lbrace, "{", false},
      {"}", code::rbrace, "}", false},
      {"(", code::lparen, "(", false},
      {")", code::rparen, ")", false},
      {"^", code::caret, "^", false},
      {"-->", code::arrow, "-->", false},
      {"<<", code::disj_open, "<<", false},
      {">>", code::disj_close, ">>", false},
      {"//", code::slash2, "//", false},
      {"+", code::plus, "+", false},
      {"-", code::minus, "-", false},
      {"*", code::times, "*", false},
      {"\\\\", code::backslash2, "\\\\", false},
      {"--", code::atom, "--", false},
      {"->", code::atom, "->", false},
      {"-->x", code::atom, "-->x", false},
      {"--x", code::atom, "--x", false},
      {"-.5", code::atom, "-.5", false},
      {"-a", code::atom, "-a", false},
      {"/", code::atom, "/", false},
      {"/x", code::atom, "/x", false},
      {"//x", code::atom, "//x", false},
      {"\\", code::atom, "\\", false},
      {"\\\\x", code::atom, "\\\\x", false},
      {"=x", code::atom, "=x", false},
      {"+5", code::atom, "+5", false},
      {"*a", code::atom, "*a", false},
      {">>x", code::atom, ">>x", false},
      {">=x", code::atom, ">=x", false},
      {">x", code::atom, ">x", false},
      {"<x>", code::variable, "<x>", false},
      {"<x", code::atom, "<x", false},
      {"<<x>>", code::variable, "<<x>>", false},
      {"<=x", code::atom, "<=x", false},
      {"<<x", code::atom, "<<x", false},
      {"<a>b>", code::variable, "<a>b>", false},
      {"<a>b", code::atom, "<a>b", false},
      {"<>x", code::atom, "<>x", false},
      {"abc", code::atom, "abc", false},
      {"a|b\"c'd;e", code::atom, "a|b\"c'd", false},
      {"\xe9t\xe9", code::atom, "\xe9t\xe9", false},
      {"|a b|", code::atom, "a b", true},
      {"\"a b\"", code::atom, "a b", true},
      {"|12|", code::atom, "12", true},
      {"|make|", code::atom, "make", true},
      {"'make", code::atom, "make", true},
      {"'12", code::atom, "12", true},
      {"'<x>", code::atom, "<x>", true},
      {"' x", code::atom, "", true},
      {"||", code::atom, "", true},
      {"|a\"b|", code::atom, "a\"b", true},
      {"", code::eof, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // A new interpreter for each case, so that no lookahead, line count or error count carries
    // over from the one before.
    reader_fixture f(nonempty(c.input));
    const current_token& t = f.next();
    EXPECT_EQ(t.code, c.code);
    EXPECT_STREQ(t.text, c.text);
    // The length counts bytes of the stored text, without quotes: 3 for |a b|, and 3 for the two
    // accented letters around a t.
    EXPECT_EQ(t.length, static_cast<int16_t>(strlen(c.text)));
    EXPECT_EQ(t.quoted, c.quoted);
    EXPECT_EQ(f.err(), "");
  }
}

// One numeric spelling and the token it must give. The float value is checked for integers and big
// numbers too; for atoms both values are fillers.
struct number_case {
  const char* input;
  token_code code;  // integer, float, or atom for a malformed number
  int32_t ivalue;   // integers only
  float fvalue;
};

// A malformed number is no error but an atom: 1e lacks its exponent digits and 1.2.3 has a second
// point. In each case the text must stay exactly as typed, whatever value was worked out.
TEST(Lexer, Numbers) {
  const number_case cases[] = {
      {"0", code::integer, 0, 0.0f},
      {"42", code::integer, 42, 42.0f},
      {"-5", code::integer, -5, -5.0f},
      {"32767", code::integer, 32767, 32767.0f},
      {"32768", code::integer, 32768, 32768.0f},
      {"-40000", code::integer, -40000, -40000.0f},
      {"2147483647", code::integer, 2147483647, 2147483648.0f},
      {"-2147483648", code::integer, INT32_MIN, -2147483648.0f},
      // Beyond the 32-bit range, or beyond the floats: never held at the
      // end of the range, but a token of its own, kept as typed.
      {"2147483648", code::big_number, 0, 2147483648.0f},
      {"-2147483649", code::big_number, 0, -2147483648.0f},
      {"99999999999999", code::big_number, 0, 99999999999999.0f},
      {"1e39", code::big_number, 0, INFINITY},
      {"-3.5e38", code::big_number, 0, -INFINITY},
      {"1e99999", code::big_number, 0, INFINITY},
      {"3.4e38", code::flt, 0, 3.4e38f},
      {"1e-99999", code::flt, 0, 0.0f},
      // The integer value comes from the digits; the float value is
      // accumulated in single precision, where 2^24 + 1 is not
      // representable.
      {"16777217", code::integer, 16777217, 16777216.0f},
      {"-5.5", code::flt, 0, -5.5f},
      {".5", code::flt, 0, 0.5f},
      {"5.", code::flt, 0, 5.0f},
      {".", code::flt, 0, 0.0f},
      {"0.1", code::flt, 0, 0.1f},
      {"1e3", code::flt, 0, 1000.0f},
      {"1E3", code::flt, 0, 1000.0f},
      {"1e+3", code::flt, 0, 1000.0f},
      {"1e-2", code::flt, 0, 0.01f},
      {"2.5e1", code::flt, 0, 25.0f},
      {"-2.5e-1", code::flt, 0, -0.25f},
      {"1e", code::atom, 0, 0},
      {"1e+", code::atom, 0, 0},
      {"1e3x", code::atom, 0, 0},
      {"1.2.3", code::atom, 0, 0},
      {"1.5x", code::atom, 0, 0},
      {"12abc", code::atom, 0, 0},
      {"-12abc", code::atom, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    reader_fixture f(c.input);
    const current_token& t = f.next();
    EXPECT_EQ(t.code, c.code);
    EXPECT_STREQ(t.text, c.input);
    EXPECT_FALSE(t.quoted);
    // For the other codes the 0 in the table is a filler, so ivalue is left unchecked there.
    if (c.code == code::integer) {
      EXPECT_EQ(t.ivalue, c.ivalue);
    }
    if (c.code != code::atom) {
      // This comparison allows a few units in the last place, since a value built up digit by
      // digit, such as 0.1, need not equal the compiler's literal bit for bit. Infinities of the
      // right sign compare equal.
      EXPECT_FLOAT_EQ(t.fvalue, c.fvalue);
    }
  }
}

// Several tokens in a row: delimiters, comments and blanks between them.
TEST(Lexer, Sequences) {
  struct seq_case {
    const char* input;
    std::vector<std::string> texts;  // "" stands for the end of input
  };
  // Byte 255 reads as an end of input in mid-stream, after which b is still delivered. Its literal
  // is split in two because \xffb would be taken as one hex escape. The last row shows that the
  // end can be read again and again.
  const seq_case cases[] = {
      {"a(b", {"a", "(", "b", ""}},
      {"^attr", {"^", "attr", ""}},
      {"x;comment\ny", {"x", "y", ""}},
      {"; whole line\n  ;another\nfoo", {"foo", ""}},
      {"a\r\nb\tc\fd\ve", {"a", "b", "c", "d", "e", ""}},
      {"(p r{<x>}-->(halt))",
       {"(", "p", "r", "{", "<x>", "}", "-->", "(", "halt", ")", ")", ""}},
      {"a\xff"
       "b",
       {"a", "", "b", ""}},
      {"x", {"x", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    reader_fixture f(c.input);
    for (const std::string& want : c.texts) {
      const current_token& t = f.next();
      // An empty string is the mark for the end of input, so this table cannot expect an empty
      // quoted atom.
      if (want.empty())
        EXPECT_EQ(t.code, code::eof);
      else
        EXPECT_EQ(std::string(t.text), want);
    }
  }
}

// Reading a leaves the end mark as lookahead. The end token then replaces it with a blank, so the
// following call skips the blank, asks the stream again and gets a second end token.
TEST(Lexer, EndOfInputLeavesBlankLookahead) {
  reader_fixture f("a");
  f.next();
  EXPECT_EQ(lookahead(*f.in), end_of_input);
  EXPECT_EQ(f.next().code, code::eof);
  EXPECT_EQ(lookahead(*f.in), ' ');
  EXPECT_EQ(f.next().code, code::eof);
}

// Three ways for a quote to go unclosed: |abc is cut by the newline, "q by the ';' whose comment
// swallows r and the second quote, and |z by the end of input. Each still gives its atom, with one
// report.
TEST(Lexer, UnclosedQuote) {
  reader_fixture f("|abc\nx \"q;r\"\ny |z");
  const current_token& t = f.next();
  EXPECT_EQ(t.code, code::atom);
  EXPECT_TRUE(t.quoted);
  EXPECT_STREQ(t.text, "abc");
  EXPECT_STREQ(f.next().text, "x");
  // The ';' starts a comment even inside quotes.
  EXPECT_STREQ(f.next().text, "q");
  EXPECT_STREQ(f.next().text, "y");
  EXPECT_STREQ(f.next().text, "z");  // cut by the end of input
  EXPECT_EQ(f.next().code, code::eof);
  const std::string e = ">>> erro 37: falta '\"' ou '|': \n";
  // The report is the same whichever quote opened the atom, and its detail after the colon is
  // empty, so three identical lines are expected.
  EXPECT_EQ(f.err(), e + e + e);
  EXPECT_EQ(f.in->errors.error_count, 3);
}

// A token holds an atom of the longest length an image keeps.
static_assert(max_token_text == 255);

// The length reveals the cut: 256 letters are typed, the text keeps 255 and the length says 256.
// The rest of the word is consumed, so b is the next token and not a leftover a.
TEST(Lexer, OverlongToken) {
  std::string w(max_token_text + 1, 'a');
  reader_fixture f(w + " b");
  const current_token& t = f.next();
  EXPECT_EQ(t.code, code::atom);
  EXPECT_EQ(t.length, max_token_text + 1);
  EXPECT_EQ(std::string(t.text), std::string(max_token_text, 'a'));
  EXPECT_EQ(f.err(), ">>> erro 38: linha demasiado longa: " +
                         std::string(max_token_text, 'a') + "\n");
  EXPECT_STREQ(f.next().text, "b");

  // An overlong number is still a number, made of all its digits: far
  // beyond the integers.
  reader_fixture g(std::string(max_token_text + 2, '1'));
  EXPECT_EQ(g.next().code, code::big_number);
  // Two digits too many still make a single report.
  EXPECT_EQ(g.in->errors.error_count, 1);
}

// The tokens are 281, 400 and 256 characters long, the middle one quoted. Each has its own letter,
// so a remainder read as a separate token would show up as the wrong letter in the loop.
TEST(Lexer, OverlongTokenReportedOncePerToken) {
  // 186 characters once ended the program through 26 reports; now each
  // overlong token is reported once, however long it is.
  reader_fixture f(std::string(max_token_text + 26, 'x') + " |" +
                   std::string(400, 'q') + "| " +
                   std::string(max_token_text + 1, 'z'));
  for (char c : {'x', 'q', 'z'}) {
    const current_token& t = f.next();
    EXPECT_EQ(t.code, code::atom);
    EXPECT_EQ(std::string(t.text), std::string(max_token_text, c));
  }
  EXPECT_EQ(f.in->errors.error_count, 3);
  std::string want;
  for (char c : {'x', 'q', 'z'})
    want += ">>> erro 38: linha demasiado longa: " +
            std::string(max_token_text, c) + "\n";
  EXPECT_EQ(f.err(), want);
}

// read_literal_word takes a word without classifying it: a variable, a number and an arrow all
// come back as quoted atoms. The ')' still ends the word --> and stays for the next token.
TEST(Lexer, SkipLineAndLiteralWord) {
  reader_fixture f("a b c\n<x> 12 -->)");
  f.next();
  skip_line(*f.in);
  // skip_line drops b and c but leaves the newline itself as lookahead; the word read next passes
  // over it as a blank.
  EXPECT_EQ(lookahead(*f.in), '\n');
  for (const char* w : {"<x>", "12", "-->"}) {
    read_literal_word(*f.in);
    EXPECT_EQ(f.in->reader.tok.code, code::atom);
    EXPECT_TRUE(f.in->reader.tok.quoted);
    EXPECT_STREQ(f.in->reader.tok.text, w);
  }
  EXPECT_EQ(f.next().code, code::rparen);
  skip_line(*f.in);  // stops at the end of input
  EXPECT_EQ(lookahead(*f.in), end_of_input);
}

// The whole text must match: neither the prefix i nor the longer inf will do for in, and case
// counts, so IN differs.
TEST(Lexer, TokenIs) {
  reader_fixture f("in |out| IN");
  f.next();
  EXPECT_TRUE(token_is(*f.in, "in"));
  EXPECT_FALSE(token_is(*f.in, "i"));
  EXPECT_FALSE(token_is(*f.in, "inf"));
  f.next();
  EXPECT_TRUE(token_is(*f.in, "out"));  // quoting does not matter
  f.next();
  EXPECT_FALSE(token_is(*f.in, "in"));
}

// With the flag set, the next newline is delivered as an end of input. The flag is off again once
// that end token has been returned, so ghi and jkl then read across an ordinary newline.
TEST(Lexer, NewlineEndsInput) {
  reader_fixture f("abc |def\nghi\njkl");
  f.in->reader.newline_ends_input = true;
  EXPECT_STREQ(f.next().text, "abc");
  // The quoted atom stops at the replaced newline and reads no further.
  EXPECT_STREQ(f.next().text, "def");
  EXPECT_EQ(f.next().code, code::eof);
  EXPECT_FALSE(f.in->reader.newline_ends_input);
  EXPECT_STREQ(f.next().text, "ghi");
  EXPECT_STREQ(f.next().text, "jkl");
  // The replaced newline counts as well: the ones after def and ghi take the count from 1 to 3.
  EXPECT_EQ(f.in->inputs.console.line, 3);
}

// Each source keeps its own lookahead and line count across switches.
TEST(Lexer, SourcesKeepTheirOwnState) {
  // The console and a file are read in turn. Lookahead and line count belong to the source, so a
  // switch in the middle must neither lose the character already read nor count its newline twice.
  reader_fixture f("a\nb\n");
  std::string file_text = "x\n\ny z";
  FILE* fs = fmemopen(file_text.data(), file_text.size(), "r");
  input_source file;
  file.stream = fs;

  EXPECT_STREQ(f.next().text, "a");
  // A line is counted when its newline is read, even as lookahead: a alone already brings the
  // count to 2.
  EXPECT_EQ(f.in->inputs.console.line, 2);  // its newline is the lookahead
  // switch_input returns the source that was current before, so a caller can go back to it later.
  EXPECT_EQ(switch_input(*f.in, &file), &f.in->inputs.console);
  EXPECT_STREQ(f.next().text, "x");
  EXPECT_STREQ(f.next().text, "y");
  // Two newlines stand between x and y, hence 1 + 2 = 3. The console's count is unaffected.
  EXPECT_EQ(file.line, 3);
  EXPECT_EQ(lookahead(*f.in), ' ');
  switch_input(*f.in, &f.in->inputs.console);
  EXPECT_EQ(lookahead(*f.in), '\n');
  EXPECT_STREQ(f.next().text, "b");
  EXPECT_EQ(f.in->inputs.console.line, 3);
  switch_input(*f.in, &file);
  EXPECT_STREQ(f.next().text, "z");
  EXPECT_EQ(file.line, 3);
  // The interpreter outlives `file`, a local declared after the fixture, so it must stop pointing
  // there before the stream closes and the local goes.
  switch_input(*f.in, &f.in->inputs.console);
  fclose(fs);
}

// Reading from the console shows what was written before the read.
TEST(Lexer, ConsoleReadFlushesOutput) {
  reader_fixture f("a");
  fputs("ops5: ", f.out_file);
  f.next();
  // Read without a flush here on purpose: the prompt can be in the buffer because the console read
  // flushed it, which is what this checks.
  EXPECT_EQ(std::string(f.out_buf, f.out_len), "ops5: ");
}

// A one-letter word shows the sum: p is 112, 112 << 4 is 1792, and 1792 mod 111 is 16. Two words
// with one hash, such as write and trace, are kept apart by probing.
TEST(Keywords, HashAndTable) {
  EXPECT_EQ(keyword_hash("p"), 16);
  EXPECT_EQ(keyword_hash("make"), 26);
  EXPECT_EQ(keyword_hash("write"), 87);
  EXPECT_EQ(keyword_hash("trace"), 87);
  // Bytes from 128 count as negative: (0xffe9 << 4) mod 2^16 = 65168.
  EXPECT_EQ(keyword_hash("\xe9"), 65168 % 111);
  EXPECT_EQ(keyword_hash("vector-attribute"), keyword_hash("vector-att"));
  // A probe steps back 17 slots and wraps round at 111: 20 - 17 is 3, and 16 - 17 is -1, which
  // becomes 110. As 17 and 111 share no factor, repeated probes reach every slot.
  EXPECT_EQ(keyword_probe(20), 3);
  EXPECT_EQ(keyword_probe(16), 110);

  uint8_t table[keyword_slots];
  // The array starts uninitialised, so the build has to clear the slots it leaves empty as well as
  // fill the others.
  build_keyword_table(table);
  int home = 0, stored = 0;
  for (int s = 0; s < keyword_slots; ++s) {
    // A slot holds an index into keyword_list, with 0 for empty. That is why the keywords are
    // numbered from 1.
    if (table[s] == 0) continue;
    ++stored;
    if (keyword_hash(keyword_list[table[s]].name) == s) ++home;
  }
  EXPECT_EQ(stored, keyword_count);
  // 39 keywords sit in the slot their hash names; the rest were moved on by probing. Adding,
  // removing or reordering keywords can change this number and the slot checked below.
  EXPECT_EQ(home, 39);
  EXPECT_EQ(table[79], keyword_count);  // write
  int tries = 1;
  // Follows the probes from the hash of write: 87, 70, 53, 36, 19, 2, 96, 79. That is eight slots
  // looked at, the first included.
  for (int s = 87; s != 79; s = keyword_probe(s)) ++tries;
  EXPECT_EQ(tries, 8);
}

// Each keyword must survive the whole path: read as a word, found through the table, and named
// again from its code.
TEST(Keywords, Lookup) {
  for (int k = 1; k <= keyword_count; ++k) {
    reader_fixture f(keyword_list[k].name);
    f.next();
    EXPECT_EQ(keyword_lookup(*f.in), keyword_list[k].code)
        << keyword_list[k].name;
    EXPECT_STREQ(keyword_name(keyword_list[k].code), keyword_list[k].name);
  }
  // None of these may match. Quoting turns a keyword into a plain atom and case counts. The near
  // misses, such as vector-attr and writes, need a comparison of the full text, since a hash alone
  // does not tell words apart.
  for (const char* w :
       {"MAKE", "|make|", "\"make\"", "'make", "foo", "vector-attr",
        "vector-attributex", "writ", "writes", "lexx"}) {
    reader_fixture f(w);
    f.next();
    EXPECT_EQ(keyword_lookup(*f.in), 0) << w;
  }
  EXPECT_EQ(keyword_name(code::atom), nullptr);
  // Compared as a std::string, because two C strings would be compared by address.
  EXPECT_EQ(keyword_name(code::kw_p), std::string("p"));
}

// report_error_token takes its detail from the current token, here foo, while report_error is
// given it. A null detail prints as nothing after the colon.
TEST(Errors, ConsoleForm) {
  reader_fixture f("foo");
  f.next();
  report_error_token(*f.in, err::no_such_command);
  report_error(*f.in, err::file_not_found, "demo.ops");
  report_error(*f.in, err::missing_quote, nullptr);
  EXPECT_EQ(f.err(),
            ">>> erro 24: comando inexistente: foo\n"
            ">>> erro 30: arquivo nao encontrado: demo.ops\n"
            ">>> erro 37: falta '\"' ou '|': \n");
  EXPECT_EQ(f.in->errors.error_count, 3);
}

// The token <=> is none of the expected kinds, so each row must fail with its own error number.
// Codes without a message of their own, such as the left brace and the end of input, share 27.
TEST(Errors, ExpectToken) {
  const struct {
    token_code expected;
    int error;
  } cases[] = {
      {code::atom, 2},    {code::eq, 39},      {code::integer, 40},
      {code::flt, 40},    {code::arrow, 3},    {code::variable, 1},
      {code::rbrace, 4},  {code::minus, 5},    {code::lparen, 6},
      {code::rparen, 7},  {code::caret, 8},    {code::disj_close, 9},
      {code::lbrace, 27}, {code::kw_make, 27}, {code::eof, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    reader_fixture f("<=>");
    f.next();
    EXPECT_FALSE(expect_token(*f.in, c.expected));
    // The wording comes from error_message, so this checks the choice of number and the layout,
    // not the text of each message.
    EXPECT_EQ(f.err(), ">>> erro " + std::to_string(c.error) + ": " +
                           error_message(static_cast<err>(c.error)) + ": \n");
    EXPECT_EQ(f.in->reader.tok.code, code::same_type);  // not consumed
  }
  // A float where an integer is expected is no number to the check.
  reader_fixture n("1.5");
  n.next();
  EXPECT_FALSE(expect_token(*n.in, code::integer));
  EXPECT_EQ(n.err(), ">>> erro 40: falta numero: \n");
  reader_fixture f(")");
  f.next();
  EXPECT_TRUE(expect_token(*f.in, code::rparen));
  EXPECT_EQ(f.err(), "");
  EXPECT_EQ(f.in->errors.error_count, 0);
}

// The first 25 reports return normally. The 26th still prints its own line, then the closing
// message without a newline, and leaves by throwing program_exit with status 1.
TEST(Errors, TwentySixthEndsTheProgram) {
  reader_fixture f(" ");
  for (int i = 0; i < 25; ++i) report_error(*f.in, err::missing_rparen, "");
  std::string want;
  for (int i = 0; i < 26; ++i) want += ">>> erro 7: falta ')': \n";
  try {
    report_error(*f.in, err::missing_rparen, "");
    // Reached only if the report returns. FAIL leaves the test at once, so the output is not
    // compared after that.
    FAIL() << "no end of program";
  } catch (const program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(f.err(), want + ">>> excedeu numero maximo de erros");
}

TEST(Errors, AtATerminalTheLimitNeverEndsTheSession) {
  reader_fixture f(" ");
  // Set by hand, because the fixture's console is a memory stream and not a terminal.
  f.in->inputs.console_terminal = true;
  for (int i = 0; i < 1000; ++i) report_error(*f.in, err::missing_rparen, "");
  EXPECT_EQ(f.in->errors.error_count, 1000);
  EXPECT_EQ(f.err().find("excedeu"), std::string::npos);
}

// fatal prints its text as given, adding neither number nor newline, and passes its last argument
// on as the exit status.
TEST(Errors, Fatal) {
  reader_fixture f(" ");
  try {
    fatal(*f.in, ">>> erro limite: esgotou area\n", 1);
    FAIL() << "no end of program";
  } catch (const program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(f.err(), ">>> erro limite: esgotou area\n");
}

}  // namespace
}  // namespace ops5

namespace ops5 {
namespace {

// Hostile input: random bytes never break the token invariants.
TEST(Lexer, RandomBytes) {
  // A fixed seed gives the same inputs on each run, so the round number in the trace is enough to
  // repeat a failure. The unsigned arithmetic wraps round by definition.
  uint32_t seed = 12345;
  auto rnd = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const char alphabet[] = "()<>=-+*/\\|\"';^{}.eE0123456789ax \n\r\t\xff\x80";
  for (int round = 0; round < 300; ++round) {
    std::string s;
    int n = 1 + static_cast<int>(rnd() >> 16) % 400;
    for (int i = 0; i < n; ++i) {
      // The upper half is used because the low bits of such a generator repeat after short
      // periods. One draw in four gives a raw byte, which may be 0 or 255; the others pick from
      // the alphabet, without its closing null.
      uint32_t r = rnd() >> 16;
      s += r % 4 == 0 ? static_cast<char>(r >> 4)
                      : alphabet[(r >> 4) % (sizeof alphabet - 1)];
    }
    SCOPED_TRACE(round);
    reader_fixture f(s);
    try {
      // The bound keeps the loop finite even if calls stop making progress; the check after it
      // then expects to stand at an end token.
      for (int k = 0; k < 2 * n + 2; ++k) {
        const current_token& t = f.next();
        ASSERT_LE(strlen(t.text), static_cast<size_t>(max_token_text));
        // At most, not equal: an overlong token has a length beyond its stored text, and a zero
        // byte within a token makes strlen stop early.
        ASSERT_LE(strlen(t.text), static_cast<size_t>(t.length));
        // An end token alone is not enough to stop, since a byte 255 gives one in mid-stream; the
        // stream itself must have run out too.
        if (t.code == code::eof && feof(f.in_file)) break;
      }
      EXPECT_EQ(f.in->reader.tok.code, code::eof);
    } catch (const program_exit& e) {
      EXPECT_EQ(e.status, 1);  // only the error limit may end it
    }
  }
}

}  // namespace
}  // namespace ops5

namespace {

using ops5_test::run_ops5;

// A quoted atom stopped by a byte 255 drops it like a closing quote, so the
// input goes on after it; only a newline turned into the end of an
// accepted line is kept.
TEST(Lexer, QuotedAtomStoppedByByte255) {
  // The literal is split after \xff because d, e and f are hex digits and would join the escape.
  ops5_test::test_console t(
      "|abc\xff"
      "def ghi");
  ops5::build_keyword_table(t.in.reader.keyword_table);
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) {
    ops5::next_token(t.in);
    texts.push_back(t.in.reader.tok.code == ops5::code::eof
                        ? "<eof>"
                        : t.in.reader.tok.text);
  }
  // No <eof> between abc and def: the byte that stopped the quoted atom was consumed with it and
  // does not become an end token of its own.
  EXPECT_EQ(texts, (std::vector<std::string>{"abc", "def", "ghi", "<eof>"}));
  EXPECT_EQ(t.err(), ">>> erro 37: falta '\"' ou '|': \n");

  // At top level the failed form then skips the rest of its line.
  auto r = run_ops5("(|abc\xff(bar)\n(baz)\n");
  // The quote is reported while the token is read, before abc is looked up as a command. There is
  // no report for bar, which was skipped with its line, while baz on the next line is tried.
  EXPECT_EQ(r.err,
            ">>> erro 37: falta '\"' ou '|': \n"
            ">>> erro 24: comando inexistente: abc\n"
            ">>> erro 24: comando inexistente: baz\n");
  // One prompt for each of the two forms, and a third at which the end of input is met.
  EXPECT_EQ(r.out, "ops5: ops5: ops5: ");
}

// An overlong word keeps its first 255 characters wherever it is read, so
// the element made at top level matches the production's constant, and the
// atom holds no byte from beyond the token text.
TEST(Lexer, OverlongAtomInPatternKeepsItsStoredText) {
  // Three characters too many: 258 are typed and 255 kept. The word is read in a production, in a
  // make and in a ppwm pattern, and all three must cut it at the same place.
  const std::string word(ops5::max_token_text + 3, 'y');
  const std::string stored(ops5::max_token_text, 'y');
  auto r = run_ops5("(literalize a x)\n(p r (a ^x " + word +
                    ") --> (write hit))\n(make a ^x " + word +
                    ")\n(ppwm a ^x " + word + ")\n(run)\n(exit)\n");
  const std::string e38 =
      ">>> erro 38: linha demasiado longa: " + stored + "\n";
  std::string errs;
  for (int i = 0; i < 3; ++i) errs += e38;  // one per word
  EXPECT_EQ(r.err, errs);
  // Element 1 is listed because the ppwm pattern matches it, and hit appears because the
  // production fired. Both depend on the stored texts being equal.
  EXPECT_EQ(r.out, "ops5: ops5: ops5: ops5: 1: (a ^x " + stored +
                       ")\nops5: hit ops5: ");
  EXPECT_EQ(r.status, 1);  // errors were reported
}

}  // namespace
