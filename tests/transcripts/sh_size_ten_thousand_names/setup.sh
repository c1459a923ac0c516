# A data set of 10 000 distinct names.
{
  echo '(literalize person name)'
  echo '(p last (person ^name n10000) --> (write found n10000 (crlf)))'
  for i in $(seq 10000); do echo "(make person ^name n$i)"; done
} > names.ops
