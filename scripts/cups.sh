#!/usr/bin/env bash
# The printers that the tests print to: a running CUPS scheduler and two
# queues of the cups-pdf driver, which write each job as a PDF file.
#   kelvora-pdf     the driver's own paper list (A4 by default), no margins
#   kelvora-pdf-b5  three papers (B5 (JIS), A5 and a 195 x 270 mm 16K of its
#                   own), B5 by default, 12 pt margins
# and kelvora-raw, a raw queue that offers no paper at all (nothing is ever
# printed on it).
# Each queue writes into /var/spool/cups-pdf/<device>/<user>/. Run by test.sh;
# safe to run again, also while other checkouts print on the same queues.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
STOCK_PPD=/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd

running() { [[ "$(LC_ALL=C lpstat -r 2>&1)" == "scheduler is running" ]]; }

# 1. The scheduler.
if ! running; then
  echo "Starting cupsd"
  $SUDO cupsd
  for _ in $(seq 100); do running && break; sleep 0.1; done
  running || { echo "cups.sh: the CUPS scheduler does not start" >&2; exit 1; }
fi

# Installs a file only when it differs, so that a queue in use is not touched.
install_file() { # source target
  cmp -s "$1" "$2" 2>/dev/null || $SUDO install -m 0644 "$1" "$2"
}

install_file "$HERE/cups/uniquefonts.ps" /etc/cups/kelvora-uniquefonts.ps

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 2. The B5 queue's PPD: the driver's own, cut to its papers.
awk -v keep="JISB5 A5" '
  BEGIN { n = split(keep, k, " "); for (i = 1; i <= n; i++) kept[k[i]] = 1 }
  /^\*(PageSize|PageRegion|ImageableArea|PaperDimension) / {
    key = $2; sub(/\/.*/, "", key)
    if (!(key in kept)) next
    if ($1 == "*ImageableArea") {
      split($0, q, "\""); split(q[2], v, " ")
      sub(/"[^"]*"/, "\"12 12 " v[3] - 12 " " v[4] - 12 "\"")
    }
  }
  /^\*CloseUI: \*PageSize/ { print "*PageSize Big16K/16K 195x270mm: \"<</PageSize[553 765]/ImagingBBox null>>setpagedevice\"" }
  /^\*CloseUI: \*PageRegion/ { print "*PageRegion Big16K/16K 195x270mm: \"<</PageSize[553 765]/ImagingBBox null>>setpagedevice\"" }
  /^\*Default(PageSize|PageRegion|ImageableArea|PaperDimension):/ { sub(/A4/, "JISB5") }
  /^\*(NickName|ShortNickName|ModelName):/ { sub(/CUPS-PDF Printer/, "CUPS-PDF B5 Printer") }
  { print }
  /^\*DefaultImageableArea:/ { print "*ImageableArea Big16K/16K 195x270mm: \"12 12 541 753\"" }
  /^\*DefaultPaperDimension:/ { print "*PaperDimension Big16K/16K 195x270mm: \"553 765\"" }
' "$STOCK_PPD" >"$work/kelvora-pdf-b5.ppd"
cp "$STOCK_PPD" "$work/kelvora-pdf.ppd"

# 3. The queues.
add_queue() { # name device
  local name="$1" device="$2" conf="$work/cups-pdf-$2.conf"
  cat >"$conf" <<CONF
Out /var/spool/cups-pdf/$device/\${USER}
Label 2
TitlePref 1
UserUMask 0022
Grp lpadmin
GSCall %s -q -dCompatibilityLevel=%s -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="%s" -dAutoRotatePages=/PageByPage -dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode -dPDFSETTINGS=/prepress -c -f /etc/cups/kelvora-uniquefonts.ps %s
CONF
  install_file "$conf" "/etc/cups/cups-pdf-$device.conf"
  if ! LC_ALL=C lpstat -v "$name" 2>/dev/null | grep -q "cups-pdf:/$device\$" ||
     ! cmp -s "$work/$name.ppd" "/etc/cups/kelvora-$name.ppd" ||
     ! lpoptions -p "$name" 2>/dev/null | grep -q "pdftops-renderer=pdftocairo"; then
    echo "Adding the printer $name"
    # cairo keeps the text of the job's fonts (the default renderer loses it).
    $SUDO lpadmin -p "$name" -E -v "cups-pdf:/$device" -P "$work/$name.ppd" \
      -o pdftops-renderer-default=pdftocairo 2>&1 | grep -v "deprecated" || true
    $SUDO install -m 0644 "$work/$name.ppd" "/etc/cups/kelvora-$name.ppd"
  fi
  $SUDO cupsenable "$name"
  $SUDO cupsaccept "$name"
  # PDFs that earlier runs left behind.
  $SUDO find "/var/spool/cups-pdf/$device" -name '*.pdf' -mmin +120 -delete 2>/dev/null || true
}
add_queue kelvora-pdf kelvora
add_queue kelvora-pdf-b5 kelvora-b5
if ! LC_ALL=C lpstat -v kelvora-raw 2>/dev/null | grep -q "cups-pdf:/kelvora-raw\$" ||
   [ -f /etc/cups/ppd/kelvora-raw.ppd ]; then
  echo "Adding the printer kelvora-raw"
  $SUDO lpadmin -p kelvora-raw -E -v cups-pdf:/kelvora-raw -m raw 2>&1 | grep -v "deprecated" || true
fi
$SUDO cupsenable kelvora-raw
$SUDO cupsaccept kelvora-raw

# 4. A default printer where the machine has none.
if LC_ALL=C lpstat -d 2>&1 | grep -q "no system default"; then
  $SUDO lpadmin -d kelvora-pdf
fi
