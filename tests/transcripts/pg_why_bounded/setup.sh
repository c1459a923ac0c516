# A working memory whose partial matches are too many to count: 3000
# elements in each of three classes, with joins that every pair passes.
{
  echo '(literalize a x)'
  echo '(literalize b y)'
  echo '(literalize c z)'
  echo '(p first (a ^x -1) --> (halt))'
  for ((i = 0; i < 3000; i++)); do
    echo "(make a ^x $i)"
    echo "(make b ^y $i)"
    echo "(make c ^z $i)"
  done
  echo '(p cross (a ^x <v>) (b ^y <w>) (c ^z <> <v>) (c ^z 99999) --> (halt))'
  echo '(p equal (a ^x <v>) (b ^y <v>) (c ^z <v>) --> (halt))'
  echo '(why cross equal)'
} > big.ops
