#!/usr/bin/env python3
"""The include ties between the desktop's folders (zv-app/src/zvapp/<folder>/).

    include-ties.py            lists every tie: "from -> to: count  file:line ..."
    include-ties.py --check    fails on a tie that runs up the allowed order,
                               on a folder the order does not name, and names
                               every loop among the folders it finds

The allowed order is written once, in the README, under the layout table: the
paragraph that starts with "Folder order of the desktop" names the folders as
backticked plain words, lowest first, and a folder may include only the folders before it.
"""
import argparse
import collections
import os
import re
import sys

ORDER_MARK = "Folder order of the desktop"
INCLUDE = re.compile(r'^\s*#\s*include\s+"zvapp/([^/"]+)/')


def read_order(readme):
    """The folder names of the order paragraph, lowest first."""
    with open(readme, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line.startswith(ORDER_MARK):
            paragraph = []
            for more in lines[i:]:
                if not more.strip():
                    break
                paragraph.append(more)
            # Folder names are the backticked plain words (not paths,
            # commands or options).
            names = re.findall(r"`([^`]+)`", " ".join(paragraph))
            return [n for n in names if re.fullmatch(r"[a-z_]+", n)]
    sys.exit(f"{readme}: no paragraph starting with \"{ORDER_MARK}\"")


def read_ties(src):
    """{(from, to): ["file:line", ...]} for every include of another folder."""
    ties = collections.defaultdict(list)
    folders = set()
    for folder in sorted(os.listdir(src)):
        top = os.path.join(src, folder)
        if not os.path.isdir(top):
            continue
        folders.add(folder)
        for d, _, files in sorted(os.walk(top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(d, name)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) != folder:
                            ties[(folder, m.group(1))].append(
                                f"{os.path.relpath(path, src)}:{number}")
    return folders, ties


def loops(ties):
    """The folders of every loop (a strongly connected group of two or more)."""
    graph = collections.defaultdict(set)
    for a, b in ties:
        graph[a].add(b)
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return groups


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--src", default=os.path.join(root, "zv-app", "src", "zvapp"))
    parser.add_argument("--readme", default=os.path.join(root, "README.md"))
    args = parser.parse_args()

    folders, ties = read_ties(args.src)
    if not args.check:
        for (a, b), places in sorted(ties.items()):
            print(f"{a} -> {b}: {len(places)}  {' '.join(places)}")
        return 0

    order = read_order(args.readme)
    rank = {name: i for i, name in enumerate(order)}
    faults = []
    for name in sorted(folders - rank.keys()):
        faults.append(f"folder {name}/ is not in the README's folder order")
    for name in order:
        if name not in folders:
            faults.append(f"the README's folder order names {name}/, which is not there")
    for (a, b), places in sorted(ties.items()):
        if a in rank and b in rank and rank[b] > rank[a]:
            faults.append(f"upward tie {a} -> {b}: {' '.join(places)}")
    for group in loops(ties):
        faults.append(f"loop among {', '.join(group)}")
    for fault in faults:
        print(f"include-ties: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
