#!/usr/bin/env bash
# Takes docs/screenshot.png: Velmor under Xvfb with fresh settings on a small demo project that
# this script creates, two of its Python files open and the output window showing the output of
# a run of one of them.
#   scripts/screenshot.sh [--theme light|dark] [--size WIDTHxHEIGHT] [--scale FACTOR] [OUTPUT.png]
# --theme picks the IDE theme (light by default), --size the screen and so the maximised window
# (1280x800 by default), --scale the window system's scaling (QT_SCALE_FACTOR; 2 shows 200 %).
# Installs what is missing (xvfb, xdotool, imagemagick) with apt-get; builds Velmor first unless
# VELMOR_BIN names the program to show.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
theme=light size=1280x800 scale=1 out=""
while (($#)); do
    case "$1" in
    --theme) theme=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    -h | --help) echo "usage: $0 [--theme light|dark] [--size WxH] [--scale N] [OUTPUT.png]"; exit 0 ;;
    -*) echo "usage: $0 [--theme light|dark] [--size WxH] [--scale N] [OUTPUT.png]" >&2; exit 2 ;;
    *) out=$1; shift ;;
    esac
done
case "$theme" in
light) theme_name="" ;;
dark) theme_name=dark ;;
*) echo "unknown theme: $theme (light or dark)" >&2; exit 2 ;;
esac
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "bad size: $size" >&2; exit 2; }
out=$(realpath -m "${out:-$root/docs/screenshot.png}")

missing=()
command -v xvfb-run >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v import >/dev/null || missing+=(imagemagick)
if ((${#missing[@]})); then
    echo "Installing ${missing[*]}" >&2
    sudo_=""
    [ "$(id -u)" -ne 0 ] && sudo_=sudo
    $sudo_ apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ -n "${VELMOR_BIN:-}" ]; then
    velmor=$(realpath "$VELMOR_BIN")
else
    "$here/build.sh" >/dev/null
    velmor="$root/${VELMOR_BUILD_DIR:-build}/bin/velmor"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmor-shot-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
home="$scratch/home"
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
if [ -n "$theme_name" ]; then
    # Fresh settings with the theme chosen, as the options dialog leaves them.
    settings="$home/config/velmor/v1.0 Alpha Milestone 2/settings"
    mkdir -p "$(dirname "$settings")"
    cp -r "$(dirname "$velmor")/../default_settings" "$settings"
    printf '[General]\nthemes.current=%s\n' "$theme_name" >"$settings/settings.ini"
fi

# --- The demo project -------------------------------------------------------------------------
demo="$scratch/demo"
mkdir -p "$demo"
cat >"$demo/inventory.py" <<'PY'
"""A small stock list: items with a price and a quantity."""
from dataclasses import dataclass


@dataclass
class Item:
    name: str
    price: float
    quantity: int = 0

    @property
    def value(self) -> float:
        return self.price * self.quantity


class Inventory:
    def __init__(self):
        self._items: dict[str, Item] = {}

    def add(self, name: str, price: float, quantity: int = 1) -> Item:
        item = self._items.setdefault(name, Item(name, price))
        item.quantity += quantity
        return item

    def total(self) -> float:
        return sum(item.value for item in self._items.values())

    def __iter__(self):
        return iter(sorted(self._items.values(), key=lambda i: i.name))
PY
cat >"$demo/main.py" <<'PY'
"""Fills an inventory and prints what it is worth."""
from inventory import Inventory


def main():
    stock = Inventory()
    stock.add("apples", 0.40, 120)
    stock.add("pears", 0.55, 80)
    stock.add("plums", 0.30, 200)
    for item in stock:
        print(f"{item.name:<8} {item.quantity:>4} x {item.price:.2f} = {item.value:8.2f}")
    print(f"{'total':<8} {stock.total():>25.2f}")


if __name__ == "__main__":
    main()
PY

# --- Under Xvfb ---------------------------------------------------------------------------------
cat >"$scratch/inner.sh" <<'SH'
#!/usr/bin/env bash
set -euo pipefail
velmor=$1 home=$2 out=$3 demo=$4 scale=$5 size=$6
# The system's interpreter, whatever shims the caller's PATH holds.
export PATH=/usr/local/bin:/usr/bin:/bin
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
    DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 \
    QT_SCALE_FACTOR="$scale"
cd "$demo"
"$velmor" "$demo" "$demo/inventory.py" "$demo/main.py" >"$home/velmor.log" 2>&1 &
pid=$!
window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name Velmor 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "Velmor showed no window:" >&2; cat "$home/velmor.log" >&2; exit 1; }
sleep 3
# The first-run form of fresh settings: its defaults.
if welcome=$(xdotool search --onlyvisible --name "Welcome to Velmor!" 2>/dev/null | head -n1); then
    # Without a window manager nothing activates windows: the focus is given directly.
    xdotool windowactivate --sync "$welcome" 2>/dev/null || xdotool windowfocus --sync "$welcome"
    xdotool key --window "$welcome" Return || true
    sleep 1
fi
# Run main.py without the debugger: the quick-access button "Execute Without Debugger", the
# seventh, left of the ribbon's tabs.
xdotool mousemove --window "$window" "$(awk -v s="$scale" 'BEGIN { print int(196 * s) }')" \
    "$(awk -v s="$scale" 'BEGIN { print int(14 * s) }')" click 1 || true
sleep 3
xdotool mousemove "$((${size%x*} - 1))" "$((${size#*x} - 1))"
import -window root "$out"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
SH
chmod +x "$scratch/inner.sh"
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" "$scratch/inner.sh" "$velmor" "$home" "$out" \
    "$demo" "$scale" "$size"
echo "Wrote $out"
