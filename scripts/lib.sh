# Shared by the scripts: where things are, and installing what is missing.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PACKAGES_FILE="$ROOT/scripts/packages.txt"

# Each takes a package list file, packages.txt when none is given.
required_packages() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "${1:-$PACKAGES_FILE}" | grep -v '^$'
}

missing_packages() {
  local p
  for p in $(required_packages "${1:-$PACKAGES_FILE}"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# Installs every package of the list (packages.txt, or the file given) that is not installed yet
# (apt-get update first).
install_packages() {
  local missing
  missing=$(missing_packages "${1:-$PACKAGES_FILE}")
  [ -z "$missing" ] && return 0
  echo "Installing: $(echo $missing | tr '\n' ' ')"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

jobs_count() { nproc 2>/dev/null || echo 2; }
