# SPDX-License-Identifier: MIT
# What a desktop's menu sees of the installed game: the entry among the applications shown, in the Game
# category, starting the installed program, with its icon found in the icon theme at every menu size.
# Run under X (xvfb-run) with the system's Python and GTK 3 introspection (python3-gi, gir1.2-gtk-3.0).
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gio, Gtk  # noqa: E402

apps = [app for app in Gio.AppInfo.get_all() if app.get_id() == "warptrail.desktop"]
if not apps:
    sys.exit("FAIL: warptrail.desktop is not among the applications")
app = apps[0]
problems = []
if not app.should_show():
    problems.append("the entry is hidden")
if "ArcadeGame" not in (app.get_categories() or "").split(";"):
    problems.append(f"categories {app.get_categories()}")
if app.get_executable() != "/usr/games/warptrail":
    problems.append(f"starts {app.get_executable()}")
theme = Gtk.IconTheme.get_default()
for size in (16, 24, 32, 48, 64, 128, 256):
    info = theme.lookup_by_gicon(app.get_icon(), size, 0)
    found = info.get_filename() if info else None
    if found != f"/usr/share/icons/hicolor/{size}x{size}/apps/warptrail.png":
        problems.append(f"{size}px icon: {found}")
if problems:
    sys.exit("FAIL: " + "; ".join(problems))
print(f"menu: {app.get_name()} in {app.get_categories()} with its icon at 16 to 256 px")
