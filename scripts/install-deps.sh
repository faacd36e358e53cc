#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsqlite3-dev libarchive-dev libcurl4-openssl-dev
  libgumbo-dev liblitehtml-dev
  libcpp-httplib-dev # only inside platform/http
  libsecret-1-dev # only inside download/: the saved passwords, in the desktop's secret service
  libssl-dev # the download tests' HTTPS server and its certificate
  dbus-daemon gnome-keyring # the download tests' private session bus and keyring
  libicu-dev libacl1-dev acl zlib1g-dev libjpeg-dev
  libxcb1-dev # only inside platform/win: the windows of other programs on the X display
  libfontconfig-dev # only inside platform/win/desktop: the font configuration read ahead
  xvfb # the X display of the tests that start a program with a window of its own
  qt6-pdf-dev # only inside platform/pdfreader: the suite's PDF reader
  libxcb-xtest0-dev # only the tests: real input events on the X display
  # only the journey tests: a small window manager on their display, and the real input
  # events (XTest) they drive the viewer with
  openbox libx11-dev libxtst-dev
  fonts-dejavu-core
  sshfs openssh-server # only the data-share dialog tests: a network folder over sshfs on the loopback, with a daemon the test starts
  poppler-utils # only the print service's tests: the text and pages of the PDF files it prints
  xdotool imagemagick x11-utils # only the print service's tests: clicks on its windows, their pictures and window properties
  gpgv # the updater and the setup verify the suite's package against the keyring beside them
  gpg # only the setup tests: the throwaway key that signs their packages
  gpg-agent # the package check: its throw-away key is made and used through the agent
  strace # only the converter's kill tests: a kill just before each write, sync and unlink of a delete
  fonts-ipafont-gothic # Japanese text in drawing tests; stands in for Meiryo and MS UI Gothic
  fonts-noto-cjk # the Chinese and Korean texts of the language files, and the CJK fonts their language list names
  # only the markup parser's benchmark links it, to compare against
  libpugixml-dev
  # only the page engine's tests and benchmarks: a documentation set no one here wrote
  sqlite3-doc
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
