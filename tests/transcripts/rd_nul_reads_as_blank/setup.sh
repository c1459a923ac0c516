# A NUL inside a quoted atom, inside a word, and between two tokens.
printf '(literalize a x y)\n(p r (a ^x |b\0c| ^y <v>) --> (write |got| <v> (crlf)))\n(make a ^x |b c| ^y one\0two)\n' > nul.ops
