// The compiler layer's record: tree cells, the declarations, variable
// records, the network, the production table and the external functions.
#pragma once

#include "compiler/decls.h"
#include "compiler/external.h"
#include "compiler/net.h"
#include "compiler/productions.h"
#include "compiler/tree.h"
#include "compiler/vars.h"
#include "reader/context.h"

namespace ops5 {

struct compiler_ctx : reader_ctx {
  tree_state trees;
  decls_state decls;
  vars_state vars;
  net_state net;
  productions_state prods;
  external_state ext;

  using reader_ctx::reader_ctx;
};

}  // namespace ops5
