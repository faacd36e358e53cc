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
