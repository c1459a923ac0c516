#!/usr/bin/python3
"""A picture of an ops5 session's JSON trace (--trace-json).

    tools/trace_plot.py TRACE.json PICTURE.svg|PICTURE.png
                        [--intervalos N] [--regras N] [--titulo TEXT]

Above, the firings of each production over the run, counted in N equal
intervals of the firings (40 without --intervalos); the N productions
that fire most (8 without --regras) get a colour each, the others are
summed as "outras".  Below, the number of elements in working memory
after each firing.  The axis counts firings in the trace's order (after
a back or a clear the program's cycle numbers repeat; this count does
not).

It needs matplotlib (Debian: python3-matplotlib), which Debian installs
for the system's Python: hence /usr/bin/python3 on the first line.
Messages are in Portuguese, as the interpreter's are.
"""
import argparse
import json
import sys
from collections import Counter


def text(s):
    """A name of the trace as a person reads it: its bytes as UTF-8 when
    they are that, else one character a byte (the trace writes each byte
    beyond ASCII as the character of its value)."""
    try:
        return s.encode("latin-1").decode("utf-8")
    except (UnicodeError, AttributeError):
        return str(s)


def read(path):
    """(firings, sizes): the production of each firing in trace order, and
    the working memory's size after each one."""
    firings, sizes = [], []
    live = set()
    try:
        f = open(path, encoding="ascii", errors="replace")
    except OSError as e:
        raise SystemExit("trace_plot: nao pode ser aberto: %s (%s)" %
                         (path, e.strerror))
    with f:
        for number, line in enumerate(f, 1):
            try:
                event = json.loads(line)
                kind = event["event"]
            except (ValueError, TypeError, KeyError):
                raise SystemExit("trace_plot: %s(%d): nao e um evento JSON" %
                                 (path, number))
            if kind == "fire":
                if firings:
                    sizes.append(len(live))
                firings.append(text(event.get("production", "?")))
            elif kind == "make":
                live.add(event.get("timetag"))
            elif kind == "remove":
                live.discard(event.get("timetag"))
            elif kind == "clear":
                live.clear()
    if firings:
        sizes.append(len(live))
    return firings, sizes


def main(argv):
    ap = argparse.ArgumentParser(
        prog="trace_plot.py",
        description="Desenha o rastro JSON do ops5: disparos por regra "
                    "e o tamanho da memoria de trabalho.")
    ap.add_argument("rastro", help="o arquivo de --trace-json")
    ap.add_argument("figura", help="a figura: .svg ou .png")
    ap.add_argument("--intervalos", type=int, default=40,
                    help="intervalos do eixo dos disparos (40)")
    ap.add_argument("--regras", type=int, default=8,
                    help="regras com cor propria (8)")
    ap.add_argument("--titulo", default=None, help="o titulo da figura")
    a = ap.parse_args(argv)
    if a.intervalos < 1 or a.regras < 1:
        ap.error("--intervalos e --regras devem ser positivos")
    if not a.figura.lower().endswith((".svg", ".png")):
        ap.error("a figura deve terminar em .svg ou .png: %s" % a.figura)
    firings, sizes = read(a.rastro)
    if not firings:
        raise SystemExit("trace_plot: nenhum disparo em %s" % a.rastro)

    try:
        import matplotlib
    except ImportError:
        raise SystemExit("trace_plot: falta o matplotlib "
                         "(Debian: python3-matplotlib, para /usr/bin/python3)")
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.hashsalt"] = "ops5"  # the same file each time
    import matplotlib.pyplot as plt
    from matplotlib.ticker import MaxNLocator

    n = len(firings)
    bins = min(a.intervalos, n)
    width = n / bins
    ranked = [name for name, _ in Counter(firings).most_common()]
    shown = ranked[:a.regras]
    rest = len(ranked) > len(shown)
    counts = {name: [0] * bins for name in shown + (["outras"] if rest else [])}
    for i, name in enumerate(firings):
        b = min(int(i / width), bins - 1)
        counts[name if name in shown else "outras"][b] += 1
    starts = [b * width for b in range(bins)]

    fig, (top, bottom) = plt.subplots(
        2, 1, sharex=True, figsize=(9, 6),
        gridspec_kw={"height_ratios": [3, 1]})
    below = [0] * bins
    for name, row in counts.items():
        top.bar(starts, row, width=width, bottom=below, align="edge",
                label="%s (%d)" % (name, sum(row)),
                color="0.75" if name == "outras" else None)
        below = [x + y for x, y in zip(below, row)]
    top.set_ylabel("disparos por intervalo de %.4g" % width)
    top.yaxis.set_major_locator(MaxNLocator(integer=True))
    bottom.yaxis.set_major_locator(MaxNLocator(integer=True))
    top.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize="small",
               frameon=False)
    top.set_title(a.titulo or "%s: %d disparos" % (a.rastro, n))
    bottom.plot(range(1, n + 1), sizes, color="black", linewidth=1)
    bottom.set_ylabel("elementos")
    bottom.set_xlabel("disparos, na ordem do rastro")
    bottom.set_xlim(0, n)
    bottom.set_ylim(bottom=0)
    fig.tight_layout()
    fig.savefig(a.figura, metadata={"Date": None} if
                a.figura.lower().endswith(".svg") else None)
    print("%s: %d disparos, %d regras" % (a.figura, n, len(ranked)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
