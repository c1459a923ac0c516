#!/usr/bin/env python3
"""Sudoku instances for the puzzle-solver benchmark, and the program that
solves them by constraint propagation in phases, for ops5 and for CLIPS.

    sudoku.py INSTANCE [OUTDIR]     writes sudoku_INSTANCE.ops and .clp

A grid of order k has N = k*k rows, columns, boxes and digits. A solved
grid is drawn from a seed; then, starting from an empty grid, propagation
runs and, wherever it is stuck, cells of the solution are given in a
seeded order. So the givens alone lead propagation to the solution: every
instance is solved without search, and its solution is unique.

The program keeps its phase in a control element, and each phase's last
rule switches to the next:
- eliminate: a placed cell loses its other candidates; a placed digit the
  candidates of its row, column and box; a digit that a box can hold only
  in one row (column) those of the row (column) outside the box, and one
  that a row (column) can hold only in one box those of the box outside
  the row (column);
- singles: every cell that is a naked single (one candidate left) or a
  hidden single (the one place left for a digit in a row, column or box)
  is placed;
- check: another round when this one placed anything, else the report.
Each elimination removes a distinct candidate and the phase ends at the
same fixed point in any order; the singles placed in a phase are exactly
those present at its start (a placement removes only its own candidate,
and the negations on placed cells keep it from making new singles). So
the number of firings does not depend on the order an engine takes
equals in, and Grid below counts them.
"""
import os
import random
import sys
from functools import reduce
from operator import or_

# (order, seed) of each instance, from a small grid to a heavy one
INSTANCES = [(3, 1), (3, 2), (4, 3), (4, 4), (5, 5), (5, 6), (6, 7), (6, 8),
             (7, 9), (7, 10), (8, 11), (8, 12)]


def label(i):
    n = INSTANCES[i - 1][0] ** 2
    return "%dx%d.%d" % (n, n, i)


class Grid:
    """The state the program works on: a digit or 0 for each cell
    (row-major), and for each cell the candidates left, as a bit mask
    (bit d-1 for digit d)."""

    def __init__(self, k):
        self.k = k
        self.n = n = k * k
        self.value = [0] * (n * n)
        self.mask = [(1 << n) - 1] * (n * n)
        self.box = [(x // n // k) * k + x % n // k for x in range(n * n)]
        rows = [[r * n + c for c in range(n)] for r in range(n)]
        cols = [[r * n + c for r in range(n)] for c in range(n)]
        boxes = [[x for x in range(n * n) if self.box[x] == b] for b in range(n)]
        self.units = rows + cols + boxes
        # each line crossing each box: (crossing, rest of the box, rest of
        # the line, box, line)
        self.crossings = []
        for b in range(n):
            for lines in (rows, cols):
                for li, line in enumerate(lines):
                    cross = [x for x in line if self.box[x] == b]
                    if cross:
                        self.crossings.append((
                            cross, [x for x in boxes[b] if x not in cross],
                            [x for x in line if x not in cross], b,
                            li if lines is rows else n + li))

    def placed(self):
        """The digits held by each unit (rows, then columns, then boxes)."""
        n = self.n
        held = [0] * (3 * n)
        for x, d in enumerate(self.value):
            if d:
                bit = 1 << (d - 1)
                held[x // n] |= bit
                held[n + x % n] |= bit
                held[2 * n + self.box[x]] |= bit
        return held

    def take(self, x, keep):
        """Leaves only the candidates keep of cell x; how many went."""
        gone = self.mask[x] & ~keep
        self.mask[x] &= keep
        return bin(gone).count("1")

    def eliminate(self):
        """The eliminate phase to its end: how many candidates it removes.
        A placed cell loses its candidates, a placed digit those it rules
        out, and a digit of a box confined to one line (or of a line to one
        box) those of the line (of the box) outside the crossing, where the
        box (the line) does not hold the digit yet."""
        n, removed = self.n, 0
        mask, get = self.mask, self.mask.__getitem__
        # the cells and digits stay as they are through the phase
        held = self.placed()
        for x in range(n * n):
            if self.value[x]:
                removed += self.take(x, 0)
            elif mask[x]:
                removed += self.take(x, ~(held[x // n] | held[n + x % n]
                                          | held[2 * n + self.box[x]]))
        while True:
            before = removed
            for cross, box_rest, line_rest, b, line in self.crossings:
                inside = reduce(or_, map(get, cross), 0)
                pointing = inside & ~reduce(or_, map(get, box_rest), 0) & ~held[2 * n + b]
                claiming = inside & ~reduce(or_, map(get, line_rest), 0) & ~held[line]
                if pointing:
                    for x in line_rest:
                        if mask[x] & pointing:
                            removed += self.take(x, ~pointing)
                if claiming:
                    for x in box_rest:
                        if mask[x] & claiming:
                            removed += self.take(x, ~claiming)
            if removed == before:
                return removed

    def singles(self):
        """{cell: digit} of the cells that are naked or hidden singles."""
        found = {}
        held = self.placed()
        for x, m in enumerate(self.mask):
            if not self.value[x] and m and m & (m - 1) == 0:
                found[x] = m
        for u, cells in enumerate(self.units):
            once = twice = 0
            for x in cells:
                if not self.value[x]:
                    twice |= once & self.mask[x]
                    once |= self.mask[x]
            single = once & ~twice & ~held[u]
            for x in cells:
                if not self.value[x] and self.mask[x] & single:
                    assert found.setdefault(x, self.mask[x] & single) == self.mask[x] & single
        return {x: m.bit_length() for x, m in found.items()}

    def place(self, x, d):
        self.value[x] = d
        self.mask[x] &= ~(1 << (d - 1))


def solved_grid(k, rng):
    """A valid grid (row-major, digits 1..N): the usual pattern with rows,
    bands, columns, stacks and digits permuted."""
    n = k * k
    bands = rng.sample(range(k), k)
    rows = [b * k + r for b in bands for r in rng.sample(range(k), k)]
    stacks = rng.sample(range(k), k)
    cols = [s * k + c for s in stacks for c in rng.sample(range(k), k)]
    digits = rng.sample(range(1, n + 1), n)
    return [digits[(k * (r % k) + r // k + c) % n] for r in rows for c in cols]


_puzzles = {}


def puzzle(i):
    """(k, solution, givens): givens holds 0 where a cell is open. Cells
    are given in a seeded order only where propagation is stuck, so the
    givens alone lead propagation to the solution."""
    if i not in _puzzles:
        k, seed = INSTANCES[i - 1]
        rng = random.Random(seed * 7717 + k)
        sol = solved_grid(k, rng)
        order = rng.sample(range(len(sol)), len(sol))
        g = Grid(k)
        givens = [0] * len(sol)
        while True:
            g.eliminate()
            found = g.singles()
            for x, d in found.items():
                assert d == sol[x]
                g.place(x, d)
            if found:
                continue
            if all(g.value):
                break
            # a few cells at a time on a large grid, to keep this quick
            for x in [x for x in order if not g.value[x]][:max(1, len(sol) // 200)]:
                givens[x] = sol[x]
                g.place(x, sol[x])
        _puzzles[i] = (k, sol, givens)
    return _puzzles[i]


def run(i):
    """(firings, rounds, the grid left) of the program on instance i."""
    k, _, givens = puzzle(i)
    g = Grid(k)
    for x, d in enumerate(givens):
        if d:
            g.value[x], g.mask[x] = d, 0
    fired = rounds = 0
    while True:
        rounds += 1
        fired += g.eliminate() + 1            # and the switch to singles
        found = g.singles()
        for x, d in found.items():
            g.place(x, d)
        fired += len(found) + 2               # the switch to check, the check
        if not found:
            break
    # one report per placed cell, then the halt
    return fired + sum(1 for d in g.value if d) + 1, rounds, g.value


def firings(i):
    return run(i)[0]


OPS5 = """\
; Sudoku of order %(k)d (%(n)dx%(n)d), %(open)d open cells, solved by
; constraint propagation in phases held in the control element.
(literalize control phase round)
(literalize cell row col box state digit round)
(literalize cand row col box digit)

; eliminate: a placed cell takes its other candidates, and its digit the
; candidates of its row, column and box
(p elim_cell
    (control ^phase eliminate)
    (cell ^row <r> ^col <c> ^state set)
    { <x> (cand ^row <r> ^col <c>) }
  -->
    (remove <x>))

(p elim_row
    (control ^phase eliminate)
    (cell ^row <r> ^digit <d> ^state set)
    { <x> (cand ^row <r> ^digit <d>) }
  -->
    (remove <x>))

(p elim_col
    (control ^phase eliminate)
    (cell ^col <c> ^digit <d> ^state set)
    { <x> (cand ^col <c> ^digit <d>) }
  -->
    (remove <x>))

(p elim_box
    (control ^phase eliminate)
    (cell ^box <b> ^digit <d> ^state set)
    { <x> (cand ^box <b> ^digit <d>) }
  -->
    (remove <x>))

; a digit that a box without it can hold only in one row (column) goes
; from the rest of the row (column); one that a row (column) without it
; can hold only in one box goes from the rest of the box
(p pointing_row
    (control ^phase eliminate)
    (cand ^row <r> ^box <b> ^digit <d>)
    - (cand ^box <b> ^row <> <r> ^digit <d>)
    - (cell ^box <b> ^digit <d>)
    { <x> (cand ^row <r> ^box <> <b> ^digit <d>) }
  -->
    (remove <x>))

(p pointing_col
    (control ^phase eliminate)
    (cand ^col <c> ^box <b> ^digit <d>)
    - (cand ^box <b> ^col <> <c> ^digit <d>)
    - (cell ^box <b> ^digit <d>)
    { <x> (cand ^col <c> ^box <> <b> ^digit <d>) }
  -->
    (remove <x>))

(p claiming_row
    (control ^phase eliminate)
    (cand ^row <r> ^box <b> ^digit <d>)
    - (cand ^row <r> ^box <> <b> ^digit <d>)
    - (cell ^row <r> ^digit <d>)
    { <x> (cand ^box <b> ^row <> <r> ^digit <d>) }
  -->
    (remove <x>))

(p claiming_col
    (control ^phase eliminate)
    (cand ^col <c> ^box <b> ^digit <d>)
    - (cand ^col <c> ^box <> <b> ^digit <d>)
    - (cell ^col <c> ^digit <d>)
    { <x> (cand ^box <b> ^col <> <c> ^digit <d>) }
  -->
    (remove <x>))

(p eliminated
    { <k> (control ^phase eliminate) }
  -->
    (modify <k> ^phase singles))

; singles: a cell left with one candidate, or a digit left with one cell
; in a row, a column or a box that does not hold it yet
(p naked_single
    (control ^phase singles ^round <n>)
    { <x> (cand ^row <r> ^col <c> ^digit <d>) }
    - (cand ^row <r> ^col <c> ^digit <> <d>)
    { <e> (cell ^row <r> ^col <c> ^state open) }
  -->
    (modify <e> ^state set ^digit <d> ^round <n>)
    (remove <x>))

(p hidden_row
    (control ^phase singles ^round <n>)
    { <x> (cand ^row <r> ^col <c> ^digit <d>) }
    - (cand ^row <r> ^col <> <c> ^digit <d>)
    - (cell ^row <r> ^digit <d>)
    { <e> (cell ^row <r> ^col <c> ^state open) }
  -->
    (modify <e> ^state set ^digit <d> ^round <n>)
    (remove <x>))

(p hidden_col
    (control ^phase singles ^round <n>)
    { <x> (cand ^row <r> ^col <c> ^digit <d>) }
    - (cand ^row <> <r> ^col <c> ^digit <d>)
    - (cell ^col <c> ^digit <d>)
    { <e> (cell ^row <r> ^col <c> ^state open) }
  -->
    (modify <e> ^state set ^digit <d> ^round <n>)
    (remove <x>))

; another cell of the box lies in another row, or in the same row
(p hidden_box
    (control ^phase singles ^round <n>)
    { <x> (cand ^row <r> ^col <c> ^box <b> ^digit <d>) }
    - (cand ^box <b> ^row <> <r> ^digit <d>)
    - (cand ^box <b> ^row <r> ^col <> <c> ^digit <d>)
    - (cell ^box <b> ^digit <d>)
    { <e> (cell ^row <r> ^col <c> ^state open) }
  -->
    (modify <e> ^state set ^digit <d> ^round <n>)
    (remove <x>))

(p singles_done
    { <k> (control ^phase singles) }
  -->
    (modify <k> ^phase check))

(p progress
    { <k> (control ^phase check ^round <n>) }
    (cell ^state set ^round <n>)
  -->
    (modify <k> ^phase eliminate ^round (compute <n> + 1)))

(p no_progress
    { <k> (control ^phase check ^round <n>) }
    - (cell ^state set ^round <n>)
  -->
    (modify <k> ^phase report))

(p report_cell
    (control ^phase report)
    (cell ^row <r> ^col <c> ^digit <d> ^state set)
  -->
    (write cell <r> <c> <d> (crlf)))

(p report_done
    (control ^phase report)
  -->
    (halt))

"""

CLIPS = """\
; Sudoku of order %(k)d (%(n)dx%(n)d), %(open)d open cells, solved by
; constraint propagation in phases; the phase switches come last by salience.
(deftemplate control (slot phase) (slot round))
(deftemplate cell (slot row) (slot col) (slot box) (slot state) (slot digit) (slot round))
(deftemplate cand (slot row) (slot col) (slot box) (slot digit))

(defrule elim_cell
    (control (phase eliminate))
    (cell (row ?r) (col ?c) (state set))
    ?x <- (cand (row ?r) (col ?c))
  =>
    (retract ?x))

(defrule elim_row
    (control (phase eliminate))
    (cell (row ?r) (digit ?d) (state set))
    ?x <- (cand (row ?r) (digit ?d))
  =>
    (retract ?x))

(defrule elim_col
    (control (phase eliminate))
    (cell (col ?c) (digit ?d) (state set))
    ?x <- (cand (col ?c) (digit ?d))
  =>
    (retract ?x))

(defrule elim_box
    (control (phase eliminate))
    (cell (box ?b) (digit ?d) (state set))
    ?x <- (cand (box ?b) (digit ?d))
  =>
    (retract ?x))

(defrule pointing_row
    (control (phase eliminate))
    (cand (row ?r) (box ?b) (digit ?d))
    (not (cand (box ?b) (row ~?r) (digit ?d)))
    (not (cell (box ?b) (digit ?d)))
    ?x <- (cand (row ?r) (box ~?b) (digit ?d))
  =>
    (retract ?x))

(defrule pointing_col
    (control (phase eliminate))
    (cand (col ?c) (box ?b) (digit ?d))
    (not (cand (box ?b) (col ~?c) (digit ?d)))
    (not (cell (box ?b) (digit ?d)))
    ?x <- (cand (col ?c) (box ~?b) (digit ?d))
  =>
    (retract ?x))

(defrule claiming_row
    (control (phase eliminate))
    (cand (row ?r) (box ?b) (digit ?d))
    (not (cand (row ?r) (box ~?b) (digit ?d)))
    (not (cell (row ?r) (digit ?d)))
    ?x <- (cand (box ?b) (row ~?r) (digit ?d))
  =>
    (retract ?x))

(defrule claiming_col
    (control (phase eliminate))
    (cand (col ?c) (box ?b) (digit ?d))
    (not (cand (col ?c) (box ~?b) (digit ?d)))
    (not (cell (col ?c) (digit ?d)))
    ?x <- (cand (box ?b) (col ~?c) (digit ?d))
  =>
    (retract ?x))

(defrule eliminated
    (declare (salience -10))
    ?k <- (control (phase eliminate))
  =>
    (modify ?k (phase singles)))

(defrule naked_single
    (control (phase singles) (round ?n))
    ?x <- (cand (row ?r) (col ?c) (digit ?d))
    (not (cand (row ?r) (col ?c) (digit ~?d)))
    ?e <- (cell (row ?r) (col ?c) (state open))
  =>
    (modify ?e (state set) (digit ?d) (round ?n))
    (retract ?x))

(defrule hidden_row
    (control (phase singles) (round ?n))
    ?x <- (cand (row ?r) (col ?c) (digit ?d))
    (not (cand (row ?r) (col ~?c) (digit ?d)))
    (not (cell (row ?r) (digit ?d)))
    ?e <- (cell (row ?r) (col ?c) (state open))
  =>
    (modify ?e (state set) (digit ?d) (round ?n))
    (retract ?x))

(defrule hidden_col
    (control (phase singles) (round ?n))
    ?x <- (cand (row ?r) (col ?c) (digit ?d))
    (not (cand (row ~?r) (col ?c) (digit ?d)))
    (not (cell (col ?c) (digit ?d)))
    ?e <- (cell (row ?r) (col ?c) (state open))
  =>
    (modify ?e (state set) (digit ?d) (round ?n))
    (retract ?x))

(defrule hidden_box
    (control (phase singles) (round ?n))
    ?x <- (cand (row ?r) (col ?c) (box ?b) (digit ?d))
    (not (cand (box ?b) (row ~?r) (digit ?d)))
    (not (cand (box ?b) (row ?r) (col ~?c) (digit ?d)))
    (not (cell (box ?b) (digit ?d)))
    ?e <- (cell (row ?r) (col ?c) (state open))
  =>
    (modify ?e (state set) (digit ?d) (round ?n))
    (retract ?x))

(defrule singles_done
    (declare (salience -10))
    ?k <- (control (phase singles))
  =>
    (modify ?k (phase check)))

(defrule progress
    ?k <- (control (phase check) (round ?n))
    (cell (state set) (round ?n))
  =>
    (modify ?k (phase eliminate) (round (+ ?n 1))))

(defrule no_progress
    ?k <- (control (phase check) (round ?n))
    (not (cell (state set) (round ?n)))
  =>
    (modify ?k (phase report)))

(defrule report_cell
    (control (phase report))
    (cell (row ?r) (col ?c) (digit ?d) (state set))
  =>
    (printout t "cell " ?r " " ?c " " ?d crlf))

(defrule report_done
    (declare (salience -10))
    (control (phase report))
  =>
    (halt))

(deffacts data
"""


def write(i, ops5_tail, clips_tail):
    """(OPS5 text, CLIPS text) of instance i, each ending in its tail."""
    k, _, grid = puzzle(i)
    n = k * k
    box = Grid(k).box
    fill = {"k": k, "n": n, "open": grid.count(0)}
    ops, clp = [OPS5 % fill], [CLIPS % fill]
    for x, d in enumerate(grid):
        r, c, b = x // n, x % n, box[x] + 1
        if d:
            ops.append("(make cell ^row %d ^col %d ^box %d ^state set ^digit %d ^round 0)\n"
                       % (r + 1, c + 1, b, d))
            clp.append("    (cell (row %d) (col %d) (box %d) (state set) (digit %d) (round 0))\n"
                       % (r + 1, c + 1, b, d))
        else:
            ops.append("(make cell ^row %d ^col %d ^box %d ^state open)\n" % (r + 1, c + 1, b))
            clp.append("    (cell (row %d) (col %d) (box %d) (state open))\n" % (r + 1, c + 1, b))
    for x, d in enumerate(grid):
        if not d:
            r, c, b = x // n, x % n, box[x] + 1
            for v in range(1, n + 1):
                ops.append("(make cand ^row %d ^col %d ^box %d ^digit %d)\n"
                           % (r + 1, c + 1, b, v))
                clp.append("    (cand (row %d) (col %d) (box %d) (digit %d))\n"
                           % (r + 1, c + 1, b, v))
    # the control element last: the newest, as a phase element is
    ops.append("(make control ^phase eliminate ^round 1)\n")
    clp.append("    (control (phase eliminate) (round 1)))\n")
    return "".join(ops) + ops5_tail, "".join(clp) + clips_tail


def check(i, out):
    """None when out reports the solution of instance i, cell by cell."""
    k, sol, _ = puzzle(i)
    n = k * k
    got = {}
    for line in out.splitlines():
        w = line.split()
        if not w or w[0] != "cell":
            continue
        if len(w) != 4:
            return "bad line %r" % line
        cell = (int(w[1]), int(w[2]))
        if cell in got:
            return "cell %d %d reported twice" % cell
        got[cell] = int(w[3])
    want = {(x // n + 1, x % n + 1): d for x, d in enumerate(sol)}
    if len(got) != len(want):
        return "%d cells reported, %d expected" % (len(got), len(want))
    for cell, d in want.items():
        if got.get(cell) != d:
            return "cell %d %d: %s, not %d" % (cell + (got.get(cell), d))
    return None


def main(argv):
    if len(argv) not in (2, 3) or not argv[1].isdigit() \
            or not 1 <= int(argv[1]) <= len(INSTANCES):
        sys.exit("usage: sudoku.py INSTANCE(1..%d) [OUTDIR]" % len(INSTANCES))
    i = int(argv[1])
    outdir = argv[2] if len(argv) == 3 else "."
    tail_ops = "\n(strategy lex)\n(watch 0)\n(run)\n(exit)\n"
    tail_clp = "\n(reset)\n(watch statistics)\n(run)\n(exit)\n"
    ops, clp = write(i, tail_ops, tail_clp)
    for ext, text in (("ops", ops), ("clp", clp)):
        with open(os.path.join(outdir, "sudoku_%d.%s" % (i, ext)), "w") as f:
            f.write(text)
    print("sudoku_%d: %s, %d firings" % (i, label(i), firings(i)))


if __name__ == "__main__":
    main(sys.argv)
