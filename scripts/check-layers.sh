#!/usr/bin/env bash
# The layering check: fails when a source file includes a header of a layer above its own.
# Lowest first: platform, link, firmware, loader, update; app and cli stand side by side on top.
# The virtual world (sim) is reached only from the demo, the command line's virtual mode, tests
# and benchmarks; Qt only from app, tests and benchmarks; link, firmware, loader and update include
# no header of the system or of a library beyond the C++ library's.
# Usage: check-layers.sh [source tree], by default this repository.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

core="platform link firmware loader update"
folders="app bench cli firmware fuzz link loader platform sim tests tools update"

# The folders a file may include from, by where it stands; "*" for any.
may_include() {
  case "$1" in
    platform/*) echo "platform" ;;
    link/*) echo "platform link" ;;
    firmware/*) echo "platform link firmware" ;;
    loader/*) echo "platform link firmware loader" ;;
    update/*) echo "$core" ;;
    app/demo/*) echo "$core app sim" ;;
    app/*) echo "$core app" ;;
    cli/Cli.cpp | cli/VirtualProbes.*) echo "$core cli sim" ;; # the virtual mode
    cli/*) echo "$core cli" ;;
    sim/*) echo "platform link firmware loader sim" ;;
    tools/*) echo "platform link firmware loader tools" ;;
    fuzz/*) echo "$core fuzz" ;;
    tests/* | bench/*) echo "*" ;;
    *) echo "" ;;
  esac
}

contains() { [[ " $1 " == *" $2 "* ]]; }

# The C++ library's headers: the only <...> headers link, firmware, loader and update include.
# Anything else there (the system's, a library's, <asm/...>, <sys/...>) is the platform's to do.
standard_headers="algorithm any array atomic barrier bit bitset charconv chrono compare complex concepts
  condition_variable coroutine deque exception execution filesystem format forward_list fstream functional
  future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map memory
  memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
  semaphore set shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
  string_view syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map
  unordered_set utility valarray variant vector version
  cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg cstddef cstdint
  cstdio cstdlib cstring ctime cuchar cwchar cwctype"
standard_headers=$(echo $standard_headers)

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' | sort -u)
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -type f -print | sed 's|^\./||' | sort)
fi

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  allowed=$(may_include "$file")
  [ -n "$allowed" ] || continue
  while IFS=: read -r line text; do
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^/\"]+)/[^\"]*\" ]]; then
      target=${BASH_REMATCH[1]}
      contains "$folders" "$target" || continue
      if [ "$allowed" != "*" ] && ! contains "$allowed" "$target"; then
        fail "$file:$line: includes from $target/, which is not below it"
      fi
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*)[/\>] ]]; then
      case "$file" in
        app/* | tests/* | bench/*) ;;
        *) fail "$file:$line: includes Qt (${BASH_REMATCH[1]}) below the window" ;;
      esac
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
      header=${BASH_REMATCH[1]}
      case "$file" in
        link/* | firmware/* | loader/* | update/*) ;;
        *) continue ;;
      esac
      contains "$standard_headers" "$header" && continue
      case "$file:$header" in
        # The checksum's folding path: the compiler's own intrinsics, no system behind them.
        loader/MemoryChecksum.cpp:immintrin.h | loader/MemoryChecksum.cpp:arm_neon.h) ;;
        *) fail "$file:$line: includes the system header <$header>; only the C++ library may be included here, the rest is the platform's" ;;
      esac
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done

if [ "$failures" -ne 0 ]; then
  echo "layering check: $failures include(s) against the layers" >&2
  exit 1
fi
echo "layering check: ${#files[@]} files, no include against the layers"
