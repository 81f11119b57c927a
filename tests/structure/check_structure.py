#!/usr/bin/env python3
"""The layout's rules, checked on the source tree: dependencies point down the layers, folders of
the Linux side include each other in no circle, the system's libraries are included only by the
Linux side and the entry point, no source file grows past 500 lines, and no name of another
platform's frameworks comes back. Prints every breach; exits 1 when there is one.
Usage: check_structure.py SOURCE_DIR"""
import re
import sys
from pathlib import Path

MAX_LINES = 500
# The logic's folders by layer: a folder includes its own layer's files (in no circle) and those
# of lower layers, never a higher layer's.
LAYERS = {
    "platform": 0,
    "catalogue": 1, "settings": 1,
    "menu": 2, "playback": 2, "hotkeys": 2, "update": 2,
    "app": 3,
}
# What the Linux side may include of the logic.
LINUX_INCLUDES = {"platform", "settings", "catalogue"}
SYSTEM_HEADERS = re.compile(r"#\s*include\s*<(Q[A-Za-z]*|Qt[A-Za-z]*/|gst/|glib|gio/|gobject/|libsoup/|X11/|xcb/)")
FOREIGN_NAMES = re.compile(
    r"\b(OSStatus|fourCharCode|EventHotKeyID|kVariableLength|kAuthorizationOption\w*|applicationDidFinishLaunching)\b")
LOCAL_INCLUDE = re.compile(r'#\s*include\s*"([^"]+)"')


def folder_of(include: str, src: Path, linux: bool):
    """The folder an include names: ("linux", its folder) or ("logic", its folder)."""
    parts = include.split("/")
    if len(parts) < 2:
        return None
    # The Linux side's include path starts at its own root as well as at src/.
    if linux and (src / "platform" / "linux" / include).exists():
        return ("linux", parts[0] if len(parts) > 1 else "")
    if parts[0] == "platform" and len(parts) > 2 and parts[1] == "linux":
        return ("linux", parts[2] if len(parts) > 3 else "")
    return ("logic", parts[0])


def cycles(graph):
    found, state = [], {}

    def visit(node, path):
        state[node] = 1
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                found.append(path[path.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    return found


def main(src: Path) -> int:
    breaches = []
    linux_graph = {}
    logic_graph = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(src)
        text = path.read_text(encoding="utf-8", errors="replace")
        lines = text.count("\n")
        if lines > MAX_LINES:
            breaches.append(f"{rel}: {lines} lines, more than {MAX_LINES}")
        for match in FOREIGN_NAMES.finditer(text):
            breaches.append(f"{rel}: the other platform's name {match.group(1)}")
        linux = rel.parts[:2] == ("platform", "linux")
        entry = rel.as_posix() == "app/main.cpp"
        if not linux and not entry:
            for match in SYSTEM_HEADERS.finditer(text):
                breaches.append(f"{rel}: includes <{match.group(1)}…> outside the Linux side")
        if entry:
            continue
        own = ("linux", rel.parts[2] if len(rel.parts) > 3 else "") if linux else (
            ("logic", "platform") if rel.parts[0] == "platform" else ("logic", rel.parts[0]))
        for match in LOCAL_INCLUDE.finditer(text):
            target = folder_of(match.group(1), src, linux)
            if target is None or target == own:
                continue
            kind, name = target
            if linux:
                if kind == "logic" and name not in LINUX_INCLUDES:
                    breaches.append(f"{rel}: the Linux side includes {match.group(1)} of the logic")
                elif kind == "linux" and own[1] and name:
                    linux_graph.setdefault(own[1], set()).add(name)
            elif kind == "linux":
                breaches.append(f"{rel}: the logic includes {match.group(1)} of the Linux side")
            elif name in LAYERS and LAYERS[name] > LAYERS[own[1]]:
                breaches.append(f"{rel}: includes {match.group(1)}, of a layer above its own")
            elif name in LAYERS:
                logic_graph.setdefault(own[1], set()).add(name)
    for graph, side in ((logic_graph, "logic"), (linux_graph, "Linux")):
        for cycle in cycles(graph):
            breaches.append(f"{side} folders include each other in a circle: " + " -> ".join(cycle))
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "src")))
