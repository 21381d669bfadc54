# Shared by the benchmarks' run.sh scripts (sourced).

# Replaces the table between "<!-- NAME results -->" and
# "<!-- end NAME results -->" in bench/README.md with the file TABLE.
#   keep_in_notes NAME TABLE
keep_in_notes() {
  local readme
  readme="$(dirname "${BASH_SOURCE[0]}")/README.md"
  [ -f "$readme" ] && grep -q "<!-- $1 results -->" "$readme" || return 0
  {
    sed "/<!-- $1 results -->/q" "$readme"
    echo
    cat "$2"
    echo
    sed -n "/<!-- end $1 results -->/,\$p" "$readme"
  } >"$readme.new"
  mv "$readme.new" "$readme"
}
