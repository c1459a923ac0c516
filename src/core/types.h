// Basic types and the token codes shared by every subsystem.
//
// One byte space names token classes, operators, keywords and (reusing the
// same values) the tags of value cells, list cells and tree cells.
#pragma once

#include <cstdint>

namespace ops5 {

struct core_ctx;

using symbol_id = uint32_t;  // an atom's id in the symbol table
constexpr symbol_id no_symbol = UINT32_MAX;  // "not found"; never an id
using time_tag = int32_t;  // 32 bits: a long run never wraps
using token_code = uint8_t;

// The last field position of an element: 0 holds the class name,
// 1..max_field the attributes (an element has max_field + 1 fields).
constexpr int max_field = 125;
// The values one vector holds (substr, acceptline, bind of several values,
// the arguments and results of an external function): as many as an
// element has fields, since a vector's values go into one element.
constexpr int max_vector_values = max_field + 1;
// The largest number one byte holds: the counts and positions that
// records and the binary image keep in 8 bits.
constexpr int byte_max = UINT8_MAX;
// Elements of a token, positive condition elements of a production: they
// are numbered in 8 bits.
constexpr int max_elements = byte_max;

namespace code {
// Predicates and punctuation.
constexpr token_code eq = 0x80, ne = 0x81, lt = 0x82, le = 0x83, gt = 0x84,
                     ge = 0x85, same_type = 0x86;
constexpr token_code lbrace = 0x87, rbrace = 0x88, lparen = 0x89, rparen = 0x8a,
                     caret = 0x8b, arrow = 0x8c;
constexpr token_code disj_open = 0x8d, disj_close = 0x8e, slash2 = 0x8f;
constexpr token_code plus = 0x95, minus = 0x96, times = 0x97, backslash2 = 0x98,
                     unary_minus = 0x99;
// Token classes, also value-cell tags.
constexpr token_code atom = 0xca, flt = 0xcb, integer = 0xcc, variable = 0xcd;
// A number beyond the 32-bit integers or the floats: a token class of its
// own, which no parser takes as a value.
constexpr token_code big_number = 0xd6;
constexpr token_code eof = 0xff;
// List-cell tags: an integer element (the code of integer) or a pointer.
constexpr token_code int_elem = 0xcc, ptr_elem = 0xce;
// Tree-cell kinds and term-result tags.
constexpr token_code constant = 0xcf, vector = 0xd0, attr_table = 0xd1,
                     class_table = 0xd2, inf = 0xd5;
// Change directions (the codes of '+' and '-').
constexpr token_code add = 0x95, del = 0x96;
// Positions with a special meaning in actions and patterns: the class
// name's, and two just above the last field.
constexpr uint8_t class_field = 0;
constexpr uint8_t next_field = 0x7e, var_field = 0x7f;
static_assert(next_field == max_field + 1 && var_field == max_field + 2);
// A tree cell's kind byte holds a field position or a token code.
static_assert(var_field < code::eq, "positions lie below every token code");

// Keyword codes.
constexpr token_code kw_in = 0x90, kw_out = 0x91, kw_p = 0x92, kw_trace = 0x93;
constexpr token_code kw_make = 0x9a, kw_remove = 0x9b, kw_modify = 0x9c,
                     kw_halt = 0x9d, kw_bind = 0x9e, kw_cbind = 0x9f,
                     kw_call = 0xa0, kw_write = 0xa1, kw_openfile = 0xa2,
                     kw_closefile = 0xa3, kw_return = 0xa4;
constexpr token_code kw_litval = 0xa5, kw_substr = 0xa6, kw_genatom = 0xa7,
                     kw_crlf = 0xa8, kw_rjust = 0xa9, kw_tabto = 0xaa,
                     kw_accept = 0xab, kw_acceptline = 0xac, kw_compute = 0xad;
constexpr token_code kw_default = 0xae, kw_run = 0xaf, kw_ppwm = 0xb0,
                     kw_pm = 0xb1, kw_cs = 0xb2, kw_matches = 0xb3,
                     kw_strategy = 0xb4, kw_mea = 0xb5, kw_lex = 0xb6,
                     kw_watch = 0xb7, kw_pbreak = 0xb8, kw_exit = 0xb9,
                     kw_back = 0xba, kw_wm = 0xbb, kw_excise = 0xbc,
                     kw_load = 0xbd, kw_step = 0xbe, kw_system = 0xbf,
                     kw_ppclass = 0xc0, kw_save = 0xc1, kw_edit = 0xc2,
                     kw_editor = 0xc3, kw_info = 0xc4, kw_read = 0xc5,
                     kw_literalize = 0xc6, kw_literal = 0xc7,
                     kw_vector_attribute = 0xc8, kw_external = 0xc9,
                     kw_dump = 0xd4;
// The external-function cell of call actions and function terms.
constexpr token_code ext_fn_cell = 0xc9;
}  // namespace code

// Ends the program with the given exit status.  Thrown by every fatal
// path and caught by the main loop, so an embedding program (or a test)
// survives the end of one interpreter.
struct program_exit {
  int status;
  bool out_of_memory = false;  // the heap (or the host's bound) gave no more
};

}  // namespace ops5
