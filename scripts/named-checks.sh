# Named checks for the package tests; sourced. Set check_label and scratch (a folder) first.
# check DESCRIPTION COMMAND...: one named check; its output is shown when it fails. The command
# runs as an if condition, where errexit is off: a check function returns its failures itself.
passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@" >"$scratch/out" 2>&1; then
    passed=$((passed + 1))
    echo "$check_label: $name: ok"
  else
    failed=$((failed + 1))
    echo "$check_label: $name: FAILED"
    sed 's/^/    /' "$scratch/out"
  fi
}

# prints EXPECTED COMMAND...: the command succeeds and prints exactly EXPECTED.
prints() {
  local expected=$1 printed
  shift
  printed=$("$@") || return 1
  [ "$printed" = "$expected" ] || { echo "printed '$printed', expected '$expected'"; return 1; }
}
