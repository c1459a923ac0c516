cat > ed.sh <<'EOS'
if grep -q p "$1"; then sed -i 's/active/ready/' "$1"; else printf '(p new (goal ^status ready) --> (write new))\n' > "$1"; fi
EOS
