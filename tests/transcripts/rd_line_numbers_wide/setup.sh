# 40000 lines, then an error on line 40001; 30000 more, then one on 70001.
{ yes '' | head -n 40000; echo '(foo)'; yes '; comment' | head -n 29999; echo '(bar)'; } > big.ops
