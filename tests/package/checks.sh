# The counting checks of the package tests; sourced, not run.
#   check DESCRIPTION COMMAND...   the command must succeed
#   fail DESCRIPTION               a failed check
#   finish                         prints the counts and exits, 0 only when nothing failed
passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*"
}
check() {
  local what=$1
  shift
  if "$@"; then pass; else fail "$what"; fi
}
finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
  exit
}
