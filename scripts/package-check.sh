#!/usr/bin/env bash
# CI's check of the suite's Debian package on a fresh machine, run as the superuser:
# packs the build tree FOLVANE_BUILD (default build/) with cpack, installs the package
# with dpkg -i, converts the sample library into the machine's data root, starts the
# installed database and page servers headless and fetches the library's first page
# from the page server. It says what the data root holds and what was installed, and
# ends every program the installation started. Then it installs the same package again
# (a reinstall, which passes, while the installer's check refuses the same version to a
# new installation), removes the package (dpkg -r) and purges it (dpkg -P), and says
# after each step what remained. Between the reinstall and the removal the installed
# updater installs a newer build of the same package, signed with a throw-away key, as
# an update that the download service has unpacked. FOLVANE_PACKAGE_KEEP=1 leaves the
# package installed and skips the update and the removal.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${FOLVANE_BUILD:-$top/build}"
prefix=/opt/folvane-viewer
root="/var/lib/PELTRON/Folvane Viewer"
if [ "$(id -u)" != 0 ]; then
  echo "package-check: must run as the superuser" >&2
  exit 2
fi

# The programs of the installed prefix that run now, by process id.
installed_pids() {
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null || true)
    case "$exe" in
      "$prefix"/bin/*) echo "${p#/proc/}" ;;
    esac
  done
}
stop_installed() {
  for pid in $(installed_pids); do
    kill "$pid" 2>/dev/null || true
  done
  for _ in $(seq 50); do
    [ -z "$(installed_pids)" ] && return 0
    sleep 0.1
  done
  for pid in $(installed_pids); do
    kill -9 "$pid" 2>/dev/null || true
  done
}
standin=""
# The update step's temporary files, its key's home and the keyring it put in place.
update_work=""
keyring="$prefix/bin/folvane-keyring.gpg"
keyring_placed=0
end_update_step() {
  if [ -n "$update_work" ]; then
    gpgconf --homedir "$update_work/gnupg" --kill all 2>/dev/null || true
    if [ "$keyring_placed" = 1 ]; then
      if [ -f "$update_work/keyring.before" ]; then
        cp -p "$update_work/keyring.before" "$keyring"
      else
        rm -f "$keyring"
      fi
      keyring_placed=0
    fi
    rm -rf "$update_work"
    update_work=""
  fi
}
finish() {
  [ -n "$standin" ] && kill "$standin" 2>/dev/null || true
  end_update_step
  stop_installed
  if [ "${FOLVANE_PACKAGE_KEEP:-0}" != 1 ] && dpkg-query -W folvane-viewer >/dev/null 2>&1; then
    dpkg -P folvane-viewer >/dev/null || true
  fi
}
trap finish EXIT

(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls -t "$build"/folvane-viewer_*.deb | head -n 1)
echo "Package: $package"
# As an administrator installs it, with the questions debconf may ask (the noninteractive
# installation of another product's setup only finishes the rights and the entries).
env -u DEBIAN_FRONTEND dpkg -i "$package"
echo "Installed: $(dpkg-query -W -f='${Package} ${Version} ${Status}' folvane-viewer)"
stop_installed

hive=/etc/folvane/HKLM.reg
echo "Machine settings ($hive):"
grep -E '^"(Install|Installed|AppMain)"' "$hive" | sed 's/^/  /'
echo "Maker's folder: $(stat -c '%A %U:%G' "$(dirname "$root")")"
echo "Data root ($root):"
find "$root" -printf '  %M %g %P\n' | sort -k3
if find "$root" -type f -perm /111 | grep -q .; then
  echo "package-check: an executable file is in the data root" >&2
  exit 1
fi
[ -f "$root/folrefer.xml" ] || { echo "package-check: no folrefer.xml" >&2; exit 1; }
echo "Autostart entry:"
sed 's/^/  /' /etc/xdg/autostart/folvane-viewer-service-server.desktop
echo "Menu entry: $(ls /usr/share/applications/folvane-viewer.desktop)"

# The sample library, converted as the install command does it.
samples="$root/samples"
"$build/bin/makefol" --samples "$samples" >/dev/null
ready=$(mktemp)
"$build/bin/datsrvstandin" >"$ready" &
standin=$!
for _ in $(seq 100); do
  grep -q ready "$ready" && break
  sleep 0.1
done
"$prefix/bin/lxdbconv" "-m:regsubp" "-e:$samples"
kill "$standin" 2>/dev/null || true
wait "$standin" 2>/dev/null || true
standin=""
rm -f "$ready"

started=$(mktemp)
nohup "$prefix/bin/lxdbsrv" >/dev/null 2>&1 &
nohup "$prefix/bin/lxserver" >/dev/null 2>&1 &
uri=""
for _ in $(seq 200); do
  user_hive=$(find "${XDG_CONFIG_HOME:-$HOME/.config}/folvane" -name HKCU.reg -newer "$started" 2>/dev/null | head -n 1 || true)
  if [ -n "$user_hive" ]; then
    uri=$(sed -n 's/^"URI"=sz:"\(.*\)"$/\1/p' "$user_hive" | head -n 1 || true)
    [ -n "$uri" ] && break
  fi
  sleep 0.1
done
rm -f "$started"
[ -n "$uri" ] || { echo "package-check: the page server reported no address" >&2; exit 1; }
page="${uri%/}/$("$build/bin/makefol" --first-page)"
body=$(curl -fsS "$page")
echo "First page of the sample library ($page):"
echo "$body" | sed -n 's:.*<title>\(.*\)</title>.*:  title "\1":p' | head -n 1
[ -n "$body" ]

fail() {
  echo "package-check: $*" >&2
  exit 1
}
# What the suite left on the machine, outside the data root's own listing.
remains() {
  echo "  program folder $prefix: $([ -d "$prefix" ] && echo "present ($(find "$prefix" -type f | wc -l) files)" || echo gone)"
  echo "  menu entry: $([ -e /usr/share/applications/folvane-viewer.desktop ] && echo present || echo gone)"
  echo "  autostart entry: $([ -e /etc/xdg/autostart/folvane-viewer-service-server.desktop ] && echo present || echo gone)"
  echo "  machine settings /etc/folvane: $([ -e /etc/folvane ] && echo present || echo gone)"
  echo "  kept removal steps /var/lib/folvane-viewer: $([ -e /var/lib/folvane-viewer ] && echo present || echo gone)"
  echo "  package state: $(dpkg-query -W -f='${db:Status-Status}' folvane-viewer 2>/dev/null || echo not-installed)"
  echo "  product group: $(getent group folvane >/dev/null && echo present || echo gone)"
  if [ -d "$root" ]; then
    echo "  data root $root: $(find "$root" -type f | wc -l) files, of them:"
    find "$root" -type f -printf '    %P\n' | sort | head -n 20
  else
    echo "  data root $root: gone"
  fi
}

if [ "${FOLVANE_PACKAGE_KEEP:-0}" != 1 ]; then
  version=$(dpkg-query -W -f='${Version}' folvane-viewer)
  # The installer's check, as the install command runs it: the same version is refused.
  support=$(mktemp -d)
  printf '%s\r\n' "$version" >"$support/lxversion.dat"
  cp "$prefix/share/folvane/multilng.txt" "$support/"
  status=0
  "$prefix/bin/lxisass" CheckInstall 0 "" "$support" "$prefix/bin" "" 2>"$support/boxes" || status=$?
  echo "CheckInstall of the installed version $version as a new installation: $status (0 refuses); its message:"
  sed 's/^/  /' "$support/boxes"
  rm -rf "$support"
  [ "$status" = 0 ] || fail "the same version was not refused to a new installation"

  echo "Second dpkg -i of the same version (a reinstall over itself):"
  env -u DEBIAN_FRONTEND dpkg -i "$package" >/dev/null
  stop_installed
  remains

  # A newer build of the installed package (the same files, a higher version in the
  # package and in its maintainer scripts, which record the version), signed with a
  # throw-away key whose public keyring takes the place where the installed updater
  # looks for it. It is laid out as the download service leaves an unpacked update and
  # installed by the installed lxupdate run by the superuser: the windowless step that
  # the user stage starts through the elevation command, with its language argument and
  # its exchange file as standard output. That step opens no display: it checks that no
  # viewer runs, verifies the package's signature and installs it with the package
  # tool, and reports in the exchange file; closing the viewers and servers before it,
  # the progress dialog and the restart of the viewer after it are the desktop user's
  # stages, which do not run here.
  update_started=$SECONDS
  for tool in dpkg-deb gpg gpg-agent gpgconf; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh)"
  done
  newer="${version%.*}.$((${version##*.} + 1))"
  echo "lxupdate installing a signed newer build $newer:"
  update_work=$(mktemp -d)
  dpkg-deb -R "$package" "$update_work/tree"
  old_quoted="\"$(printf '%s' "$version" | sed 's/[.]/\\./g')\""
  sed -i "s/^Version: .*/Version: $newer/" "$update_work/tree/DEBIAN/control"
  for script in preinst postinst; do
    sed -i "s/$old_quoted/\"$newer\"/g" "$update_work/tree/DEBIAN/$script"
  done
  grep -q "\"$newer\"" "$update_work/tree/DEBIAN/postinst" || fail "the postinst of the newer build records no version"
  newer_package="$update_work/folvane-viewer_${newer}.deb"
  # Quick to make: the repacked files are compressed lightly.
  dpkg-deb -Zgzip -z1 --root-owner-group -b "$update_work/tree" "$newer_package" >/dev/null
  rm -rf "$update_work/tree"
  [ "$(dpkg-deb -f "$newer_package" Version)" = "$newer" ] || fail "the newer build has no version $newer"

  gnupg="$update_work/gnupg"
  mkdir -m 0700 "$gnupg"
  gpg_batch=(gpg --batch --quiet --homedir "$gnupg" --pinentry-mode loopback --passphrase "")
  "${gpg_batch[@]}" --quick-gen-key "Folvane package check <package-check@localhost>" ed25519 sign never
  "${gpg_batch[@]}" --output "$update_work/folvane-keyring.gpg" --export
  "${gpg_batch[@]}" --output "$newer_package.sig" --detach-sign "$newer_package"
  gpgconf --homedir "$gnupg" --kill all 2>/dev/null || true
  # The keyring beside the installed updater, in the root-owned program folder: only the
  # superuser may say whose packages the updater installs.
  had_keyring=0
  if [ -f "$keyring" ]; then
    had_keyring=1
    cp -p "$keyring" "$update_work/keyring.before"
  fi
  keyring_placed=1
  install -m 0644 -o root -g root "$update_work/folvane-keyring.gpg" "$keyring"
  echo "  keyring $keyring: $(stat -c '%A %U:%G' "$keyring"), folder $(stat -c '%A %U:%G' "$prefix/bin")"

  # The update folder as the download service leaves it: setup.dat of the archive, the
  # package and its signature under their stored names, the package's version note.
  update="$root/update"
  install -d "$update"
  installer="$update/Folvane Viewer.msi"
  cp "$newer_package" "$installer"
  cp "$newer_package.sig" "$update/language.mst"
  printf '\xef\xbb\xbf%s' "$newer" >"$update/Folvane Viewer.ver"
  touch -r "$installer" "$update/Folvane Viewer.ver"
  name=$(basename "$newer_package")
  printf '%s\r\n' '<?xml version="1.0" encoding="utf-8"?>' '<language exefile="apt-get" install="install">' \
    "<lang clcd=\"en-US\" lgcd=\"en\" langid=\"0009\"><item name=\"file\" value=\"$name\"/><item name=\"trans\" value=\"$name.sig\"/></lang>" \
    '</language>' >"$update/setup.dat"
  echo "  update folder $update before:"
  find "$update" -type f -printf '    %P\n' | sort

  # As the elevation command starts it: the superuser's plain environment, no display,
  # and the exchange file (new, owner-only) as standard output.
  exchange="$update_work/exchange.txt"
  install -m 0600 /dev/null "$exchange"
  status=0
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$(getent passwd root | cut -d: -f6)" USER=root LOGNAME=root \
    SHELL=/bin/sh "$prefix/bin/lxupdate" -l:0009 <"/dev/null" >"$exchange" 2>"$update_work/errors.txt" || status=$?
  echo "  lxupdate -l:0009 as the superuser ended with $status; its exchange file:"
  sed 's/^/    /' "$exchange"
  if [ -s "$update_work/errors.txt" ]; then
    echo "  its standard error:"
    sed 's/^/    /' "$update_work/errors.txt"
  fi
  stop_installed
  grep -qx "RESULT SETUP 0" "$exchange" || fail "the updater did not install the newer build"
  installed_now=$(dpkg-query -W -f='${Version} ${db:Status-Status}' folvane-viewer)
  recorded=$(sed -n 's/^"Install"=sz:"\(.*\)"\r\{0,1\}$/\1/p' "$hive" | head -n 1)
  echo "  installed now: $installed_now; the machine settings' Install: $recorded"
  [ "$installed_now" = "$newer installed" ] || fail "the package is not the newer build"
  [ "$recorded" = "$newer" ] || fail "the machine settings do not record the newer build"
  echo "  update folder after (the superuser's step keeps it; the desktop user's progress dialog"
  echo "  deletes the package's files after a success and the restart stage clears the rest):"
  find "$update" -type f -printf '    %P\n' | sort
  end_update_step
  [ "$had_keyring" = 1 ] || [ ! -e "$keyring" ] || fail "the throw-away keyring stayed"
  echo "  the step took $((SECONDS - update_started)) s"

  echo "dpkg -r folvane-viewer (the user's data stay):"
  dpkg -r folvane-viewer >/dev/null
  remains
  [ ! -e /usr/share/applications/folvane-viewer.desktop ] || fail "the menu entry stayed"
  [ ! -e /etc/xdg/autostart/folvane-viewer-service-server.desktop ] || fail "the autostart entry stayed"
  [ -f "$root/folrefer.xml" ] || fail "dpkg -r took the user's data"

  echo "dpkg -P folvane-viewer (the user's data go too):"
  dpkg -P folvane-viewer >/dev/null
  remains
  [ ! -e /var/lib/folvane-viewer ] || fail "the kept removal steps stayed"
  [ ! -e /etc/folvane ] || fail "the machine settings stayed"
  [ ! -e "$root/folrefer.xml" ] || fail "dpkg -P kept the data-location file"
  ! getent group folvane >/dev/null || fail "the product group stayed"
fi
echo "package-check: done"
