# The steps that finish an installation of the suite, shared by the Debian package's
# maintainer scripts (installed as <prefix>/share/folvane/folvane-install-steps.sh) and by
# scripts/install.sh. Sourced by a POSIX shell; defines functions only.

# folvane_product_group ROOT: the product group "folvane" with the desktop's users in it,
# and the data root ROOT as a folder of that group that its members share (2770). The
# superuser's step of the package; later rights come from lxinstal.
folvane_product_group() {
  root=$1
  if ! getent group folvane >/dev/null; then
    groupadd --system folvane
  fi
  uid_min=$(awk '$1 == "UID_MIN" { print $2 }' /etc/login.defs 2>/dev/null)
  uid_max=$(awk '$1 == "UID_MAX" { print $2 }' /etc/login.defs 2>/dev/null)
  getent passwd | awk -F: -v lo="${uid_min:-1000}" -v hi="${uid_max:-60000}" \
    '$3 >= lo && $3 <= hi && $7 !~ /(nologin|false)$/ { print $1 }' |
    while read -r user; do
      usermod -a -G folvane "$user"
    done
  family=$(dirname "$root")
  install -d -m 0750 -g folvane "$family"
  chgrp folvane "$family"
  install -d -m 2770 -g folvane "$root"
  # What older versions left there joins the group; links are not followed.
  chgrp -R -h folvane "$root"
}

# folvane_finish_install BIN VERSION [silent]: records the installed version and the
# viewer's path, and runs lxinstal on the program folder BIN (normal, or silent for an
# installation without questions), which finishes the installation; it answers 1 when
# it ran on the install folder.
folvane_finish_install() {
  bin=$1
  version=$2
  step=FinalNormalSetup
  [ "${3:-}" = silent ] && step=FinalSilentSetup
  "$bin/lxinstal" RecordInstall "$version" "$bin" || return 1
  status=0
  "$bin/lxinstal" "$step" 0 "" "" "$bin" "" || status=$?
  if [ "$status" -ne 1 ]; then
    echo "lxinstal $step ended with $status" >&2
    return 1
  fi
}

# The installer's checks and the removal's steps, through lxisass and lxlasted. Their
# messages come from multilng.txt beside this fragment (share/folvane of an installation).

# folvane_support_folder VERSION MESSAGES: a new private folder with the setup's version
# file and message file, as lxisass reads its support folder; its path on stdout.
folvane_support_folder() {
  support=$(mktemp -d) || return 1
  printf '%s\r\n' "$1" >"$support/lxversion.dat"
  if [ -f "$2" ]; then
    cp "$2" "$support/multilng.txt"
  fi
  echo "$support"
}

# folvane_check_install BIN VERSION INSTALLED: before the files of version VERSION
# replace those of the installed version INSTALLED (empty: none) in BIN, lxisass checks
# that the installation may go on (rights, open viewers, the versions; INSTALLED equal
# to VERSION is a reinstall), hands the folders over, closes the suite and stops its
# servers. Fails when the installation is refused; without an lxisass in BIN there is no
# installed suite to check against.
folvane_check_install() {
  bin=$1
  [ -x "$bin/lxisass" ] || return 0
  support=$(folvane_support_folder "$2" "$bin/../share/folvane/multilng.txt") || return 1
  reinstall=""
  [ -n "$3" ] && [ "$3" = "$2" ] && reinstall=--reinstall
  status=0
  "$bin/lxisass" CheckInstall 0 "" "$support" "$bin" "" "--installed=$3" $reinstall || status=$?
  if [ "$status" -eq 1 ] || [ "$status" -eq 2 ]; then
    "$bin/lxisass" SetInstallPath 0 "" "$support" "$bin" "" >/dev/null || true
    "$bin/lxisass" CloseViewer 0 "" "$support" "$bin" "" >/dev/null || true
    "$bin/lxisass" StartInstall 0 "" "$support" "$bin" "" >/dev/null || true
  fi
  rm -rf "$support"
  if [ "$status" -ne 1 ] && [ "$status" -ne 2 ]; then
    echo "The installation of Folvane Viewer $2 is refused (lxisass CheckInstall ended with $status)." >&2
    return 1
  fi
}

# folvane_query_uninstall BIN keep|delete [update]: before the files of BIN go, lxisass
# closes the suite, deletes the servers' leftovers, the shortcuts and the login start and,
# for delete, the user's data. Fails when the removal is refused (the data-share service
# runs). With update the removal is part of an update: only the suite's entries go.
folvane_query_uninstall() {
  bin=$1
  [ -x "$bin/lxisass" ] || return 0
  expected=3
  update=""
  if [ "${3:-}" = update ]; then
    expected=1
    update=--update
  fi
  status=0
  "$bin/lxisass" QueryUninstall 0 "" "$bin/../share/folvane" "$bin" "" "--user-data=$2" $update || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "The removal of Folvane Viewer is refused (lxisass QueryUninstall ended with $status)." >&2
    return 1
  fi
}

# folvane_keep_removal_steps PREFIX KIT: copies lxisass, lxlasted, the libraries they load
# and the messages of the installation PREFIX into the new private folder KIT, so that the
# end of the removal runs after the program files are gone.
folvane_keep_removal_steps() {
  prefix=$1
  kit=$2
  rm -rf "$kit"
  mkdir -p -m 0700 "$kit/bin" "$kit/lib" "$kit/share/folvane"
  for program in lxisass lxlasted; do
    [ -x "$prefix/bin/$program" ] && cp -p "$prefix/bin/$program" "$kit/bin/"
  done
  if [ -d "$prefix/lib" ]; then
    cp -pR "$prefix/lib/." "$kit/lib/"
  fi
  [ -f "$prefix/share/folvane/multilng.txt" ] && cp -p "$prefix/share/folvane/multilng.txt" "$kit/share/folvane/"
  [ -f "$prefix/share/folvane/folvane-install-steps.sh" ] && cp -p "$prefix/share/folvane/folvane-install-steps.sh" "$kit/"
  return 0
}

# folvane_end_removal KIT [purge]: the end of a removal from the kept steps: with purge
# the user's data first (when the removal before kept them), then lxlasted; the kit goes
# with a purge.
folvane_end_removal() {
  kit=$1
  if [ "${2:-}" = purge ] && [ -x "$kit/bin/lxisass" ] && [ ! -f "$kit/userdata-deleted" ]; then
    "$kit/bin/lxisass" QueryUninstall 0 "" "$kit/share/folvane" "$kit/bin" "" --user-data=delete >/dev/null || true
    : >"$kit/userdata-deleted"
  fi
  if [ -x "$kit/bin/lxlasted" ]; then
    "$kit/bin/lxlasted" || true
  fi
  if [ "${2:-}" = purge ]; then
    rm -rf "$kit"
  fi
  return 0
}
