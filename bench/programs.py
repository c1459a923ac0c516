"""The benchmark programs: each written for this interpreter and for CLIPS,
with the same rules, the same data and the same number of firings, and a
validator that checks a run's output.

A program is a class with
    name               what --only selects it by
    sizes              the sizes `make bench` runs
    firings(n, seed)   the number of firings at size n, in either engine
    write(n, seed)     (OPS5 text, CLIPS text)
    check(n, seed, out) None when the output is right, else what is wrong
and optionally label(n), what the table shows for size n, and files(n,
seed), a dict {name: text} of data files both engines read.

The OPS5 text is a whole program ending in OPS5_TAIL, whose (dump) lists
the last firings with their numbers: the harness reads the count there.
The CLIPS text holds the constructs, then from its (reset) line on the
commands (CLIPS_TAIL): the harness loads the constructs with (load), as a
CLIPS user does, and runs the commands after it.
"""
import random

import sudoku

OPS5_TAIL = "\n(strategy lex)\n(watch 0)\n(run)\n(dump)\n(exit)\n"
# CLIPS in batch mode must reach (exit), or it waits at its prompt.
CLIPS_TAIL = "\n(reset)\n(watch statistics)\n(run)\n(exit)\n"


def words(out):
    """The output as lists of words, one per line, blank lines dropped."""
    return [l.split() for l in out.splitlines() if l.strip()]


def check_seating(guests, out):
    """The lines "seat S NAME" of a seating search against its guests
    [(name, sex, hobbies)]: every seat and guest once, the sex alternating,
    neighbours sharing a hobby."""
    gs = {name: (sex, set(h)) for name, sex, h in guests}
    n = len(gs)
    at = {}
    for w in words(out):
        if w[0] != "seat":
            continue
        if len(w) != 3:
            return "bad line %r" % " ".join(w)
        s = int(w[1])
        if s in at:
            return "seat %d twice" % s
        at[s] = w[2]
    if sorted(at) != list(range(1, n + 1)):
        return "seats %s, not 1..%d" % (sorted(at)[:5], n)
    if sorted(at.values()) != sorted(gs):
        return "not every guest seated once"
    for s in range(1, n):
        a, b = gs[at[s]], gs[at[s + 1]]
        if a[0] == b[0]:
            return "seats %d and %d: same sex" % (s, s + 1)
        if not a[1] & b[1]:
            return "seats %d and %d: no shared hobby" % (s, s + 1)
    return None


def closure_pairs(n, edges):
    """Every pair (a, c) of a graph on 1..n with a path from a to c."""
    succ = {a: set() for a in range(1, n + 1)}
    for a, b in edges:
        succ[a].add(b)
    out = set()
    for a in succ:
        seen, todo = set(), list(succ[a])
        while todo:
            x = todo.pop()
            if x in seen:
                continue
            seen.add(x)
            todo.extend(succ[x])
        out |= {(a, x) for x in seen}
    return out


# ---------------------------------------------------------------------------
class Seating:
    """A seating search in the style of Manners: guests around a table, the
    sex alternating and every two neighbours sharing a hobby, found depth
    first. The stage element changes at every step, so the partial matches
    of the whole search are dropped and built again each time."""

    name = "seating"
    sizes = [16, 32, 64, 128, 256, 512]
    HOBBIES = ["h1", "h2", "h3", "h4", "h5"]

    @staticmethod
    def firings(n, seed):
        # the first seat; for seat k = 2..n: choose, k-1 copies, close,
        # verify; one report per seat; the end
        return 1 + sum(k + 2 for k in range(2, n + 1)) + n + 1

    @classmethod
    def guests(cls, n, seed):
        """[(name, sex, hobbies)]. Every hobby set holds two of h1..h3, so
        any two guests share one and the search never backs up, whatever
        candidate an engine takes first: the firings are fixed."""
        rng = random.Random(seed * 7919 + n)
        sexes = ["m", "f"] * (n // 2)
        rng.shuffle(sexes)
        out = []
        for i in range(n):
            hs = set(rng.sample(cls.HOBBIES[:3], 2))
            if rng.random() < 0.4:
                hs.add(rng.choice([h for h in cls.HOBBIES if h not in hs]))
            out.append(("g%d" % (i + 1), sexes[i], sorted(hs)))
        return out

    OPS5 = """\
; Seating search, %(n)d guests.
(literalize guest name sex hobby)
(literalize party size)
(literalize stage now)
(literalize seat at who mate next id pid done)
(literalize onpath id who at)
(literalize tried id who hobby)
(literalize serial n)

(p seat_first
    { <s> (stage ^now start) }
    (guest ^name <g>)
    { <k> (serial ^n <i>) }
  -->
    (make seat ^at 1 ^who <g> ^mate <g> ^next 1 ^id <i> ^pid 0 ^done yes)
    (make onpath ^id <i> ^who <g> ^at 1)
    (modify <k> ^n (compute <i> + 1))
    (modify <s> ^now choose))

(p choose_neighbour
    { <s> (stage ^now choose) }
    (seat ^next <at> ^mate <m> ^id <id> ^done yes)
    (guest ^name <m> ^sex <x> ^hobby <h>)
    (guest ^name <g> ^sex <> <x> ^hobby <h>)
    { <k> (serial ^n <i>) }
    - (onpath ^id <id> ^who <g>)
    - (tried ^id <id> ^who <g> ^hobby <h>)
  -->
    (make seat ^at <at> ^who <m> ^mate <g> ^next (compute <at> + 1)
          ^id <i> ^pid <id> ^done no)
    (make onpath ^id <i> ^who <g> ^at (compute <at> + 1))
    (make tried ^id <id> ^who <g> ^hobby <h>)
    (modify <k> ^n (compute <i> + 1))
    (modify <s> ^now copy))

(p copy_path
    (stage ^now copy)
    (seat ^id <id> ^pid <p> ^done no)
    (onpath ^id <p> ^who <g> ^at <a>)
    - (onpath ^id <id> ^who <g>)
  -->
    (make onpath ^id <id> ^who <g> ^at <a>))

(p path_copied
    { <s> (stage ^now copy) }
    { <t> (seat ^done no) }
  -->
    (modify <t> ^done yes)
    (modify <s> ^now verify))

(p all_seated
    { <s> (stage ^now verify) }
    (party ^size <n>)
    (seat ^next <n>)
  -->
    (modify <s> ^now report))

(p seat_more
    { <s> (stage ^now verify) }
  -->
    (modify <s> ^now choose))

(p report_seat
    (stage ^now report)
    (party ^size <n>)
    (seat ^next <n> ^id <id>)
    { <o> (onpath ^id <id> ^who <g> ^at <a>) }
  -->
    (write seat <a> <g> (crlf))
    (remove <o>))

(p report_done
    (stage ^now report)
  -->
    (halt))

"""

    CLIPS = """\
; Seating search, %(n)d guests.
(deftemplate guest (slot name) (slot sex) (slot hobby))
(deftemplate party (slot size))
(deftemplate stage (slot now))
(deftemplate seat (slot at) (slot who) (slot mate) (slot next) (slot id)
                  (slot pid) (slot done))
(deftemplate onpath (slot id) (slot who) (slot at))
(deftemplate tried (slot id) (slot who) (slot hobby))
(deftemplate serial (slot n))

(defrule seat_first
    ?s <- (stage (now start))
    (guest (name ?g))
    ?k <- (serial (n ?i))
  =>
    (assert (seat (at 1) (who ?g) (mate ?g) (next 1) (id ?i) (pid 0) (done yes)))
    (assert (onpath (id ?i) (who ?g) (at 1)))
    (modify ?k (n (+ ?i 1)))
    (modify ?s (now choose)))

(defrule choose_neighbour
    ?s <- (stage (now choose))
    (seat (next ?at) (mate ?m) (id ?id) (done yes))
    (guest (name ?m) (sex ?x) (hobby ?h))
    (guest (name ?g) (sex ~?x) (hobby ?h))
    ?k <- (serial (n ?i))
    (not (onpath (id ?id) (who ?g)))
    (not (tried (id ?id) (who ?g) (hobby ?h)))
  =>
    (assert (seat (at ?at) (who ?m) (mate ?g) (next (+ ?at 1))
                  (id ?i) (pid ?id) (done no)))
    (assert (onpath (id ?i) (who ?g) (at (+ ?at 1))))
    (assert (tried (id ?id) (who ?g) (hobby ?h)))
    (modify ?k (n (+ ?i 1)))
    (modify ?s (now copy)))

(defrule copy_path
    (stage (now copy))
    (seat (id ?id) (pid ?p) (done no))
    (onpath (id ?p) (who ?g) (at ?a))
    (not (onpath (id ?id) (who ?g)))
  =>
    (assert (onpath (id ?id) (who ?g) (at ?a))))

(defrule path_copied
    ?s <- (stage (now copy))
    ?t <- (seat (done no))
  =>
    (modify ?t (done yes))
    (modify ?s (now verify)))

(defrule all_seated
    ?s <- (stage (now verify))
    (party (size ?n))
    (seat (next ?n))
  =>
    (modify ?s (now report)))

(defrule seat_more
    ?s <- (stage (now verify))
  =>
    (modify ?s (now choose)))

(defrule report_seat
    (stage (now report))
    (party (size ?n))
    (seat (next ?n) (id ?id))
    ?o <- (onpath (id ?id) (who ?g) (at ?a))
  =>
    (printout t "seat " ?a " " ?g crlf)
    (retract ?o))

(defrule report_done
    (stage (now report))
  =>
    (halt))

"""

    @classmethod
    def write(cls, n, seed):
        gs = cls.guests(n, seed)
        ops = [cls.OPS5 % {"n": n}]
        clp = [cls.CLIPS % {"n": n}, "(deffacts data\n"]
        for name, sex, hobbies in gs:
            for h in hobbies:
                ops.append("(make guest ^name %s ^sex %s ^hobby %s)\n" % (name, sex, h))
                clp.append("    (guest (name %s) (sex %s) (hobby %s))\n" % (name, sex, h))
        ops.append("(make party ^size %d)\n(make serial ^n 1)\n(make stage ^now start)\n" % n)
        clp.append("    (party (size %d))\n    (serial (n 1))\n    (stage (now start)))\n" % n)
        return "".join(ops) + OPS5_TAIL, "".join(clp) + CLIPS_TAIL

    @classmethod
    def check(cls, n, seed, out):
        return check_seating(cls.guests(n, seed), out)


# ---------------------------------------------------------------------------
class Closure:
    """Transitive closure of a random directed graph: a reach element for
    every pair joined by a path, each made once because a negation on the
    pair blocks the other derivations; then every pair is reported and
    removed, one firing each."""

    name = "closure"
    sizes = [30, 50, 70, 90, 150]
    DEGREE = 10

    @classmethod
    def edges(cls, n, seed):
        rng = random.Random(seed * 104729 + n)
        es = []
        for a in range(1, n + 1):
            for b in rng.sample([x for x in range(1, n + 1) if x != a], min(cls.DEGREE, n - 1)):
                es.append((a, b))
        return es

    @classmethod
    def firings(cls, n, seed):
        p = len(closure_pairs(n, cls.edges(n, seed)))
        return 2 * p + 1

    OPS5 = """\
; Transitive closure, %(n)d nodes, %(d)d edges out of each.
(literalize edge from to)
(literalize reach from to)
(literalize phase is)

(p reach_edge
    (phase ^is build)
    (edge ^from <a> ^to <b>)
    - (reach ^from <a> ^to <b>)
  -->
    (make reach ^from <a> ^to <b>))

(p reach_step
    (phase ^is build)
    (reach ^from <a> ^to <b>)
    (edge ^from <b> ^to <c>)
    - (reach ^from <a> ^to <c>)
  -->
    (make reach ^from <a> ^to <c>))

; The phase element is older than every edge and reach, so this one is
; taken only when no closure step is left.
(p reach_complete
    { <p> (phase ^is build) }
  -->
    (modify <p> ^is report))

(p report_pair
    (phase ^is report)
    { <r> (reach ^from <a> ^to <b>) }
  -->
    (write reach <a> <b> (crlf))
    (remove <r>))

(make phase ^is build)
"""

    CLIPS = """\
; Transitive closure, %(n)d nodes, %(d)d edges out of each.
(deftemplate edge (slot from) (slot to))
(deftemplate reach (slot from) (slot to))
(deftemplate phase (slot is))

(defrule reach_edge
    (phase (is build))
    (edge (from ?a) (to ?b))
    (not (reach (from ?a) (to ?b)))
  =>
    (assert (reach (from ?a) (to ?b))))

(defrule reach_step
    (phase (is build))
    (reach (from ?a) (to ?b))
    (edge (from ?b) (to ?c))
    (not (reach (from ?a) (to ?c)))
  =>
    (assert (reach (from ?a) (to ?c))))

(defrule reach_complete
    ?p <- (phase (is build))
  =>
    (modify ?p (is report)))

(defrule report_pair
    (phase (is report))
    ?r <- (reach (from ?a) (to ?b))
  =>
    (printout t "reach " ?a " " ?b crlf)
    (retract ?r))

(deffacts data
    (phase (is build))
"""

    @classmethod
    def write(cls, n, seed):
        es = cls.edges(n, seed)
        ops = [cls.OPS5 % {"n": n, "d": cls.DEGREE}]
        clp = [cls.CLIPS % {"n": n, "d": cls.DEGREE}]
        for a, b in es:
            ops.append("(make edge ^from %d ^to %d)\n" % (a, b))
            clp.append("    (edge (from %d) (to %d))\n" % (a, b))
        clp.append(")\n")
        return "".join(ops) + OPS5_TAIL, "".join(clp) + CLIPS_TAIL

    @classmethod
    def check(cls, n, seed, out):
        want = closure_pairs(n, cls.edges(n, seed))
        got = []
        for w in words(out):
            if w[0] == "reach":
                got.append((int(w[1]), int(w[2])))
        if len(got) != len(set(got)):
            return "a pair reported twice"
        if set(got) != want:
            return "%d pairs reported, %d expected" % (len(set(got)), len(want))
        return None


# ---------------------------------------------------------------------------
class Countdown:
    """Firing throughput: one element counted down to zero, one modify per
    firing; the last firing writes how many steps were taken."""

    name = "countdown"
    sizes = [1000, 10000, 29000, 200000, 1000000]

    @staticmethod
    def firings(n, seed):
        return n + 1

    OPS5 = """\
; Countdown from %(n)d.
(literalize counter left steps)

(p count_down
    { <c> (counter ^left { <n> > 0 } ^steps <s>) }
  -->
    (modify <c> ^left (compute <n> - 1) ^steps (compute <s> + 1)))

(p count_zero
    (counter ^left 0 ^steps <s>)
  -->
    (write steps <s> (crlf))
    (halt))

(make counter ^left %(n)d ^steps 0)
"""

    CLIPS = """\
; Countdown from %(n)d.
(deftemplate counter (slot left) (slot steps))

(defrule count_down
    ?c <- (counter (left ?n&:(> ?n 0)) (steps ?s))
  =>
    (modify ?c (left (- ?n 1)) (steps (+ ?s 1))))

(defrule count_zero
    (counter (left 0) (steps ?s))
  =>
    (printout t "steps " ?s crlf)
    (halt))

(deffacts data (counter (left %(n)d) (steps 0)))
"""

    @classmethod
    def write(cls, n, seed):
        return cls.OPS5 % {"n": n} + OPS5_TAIL, cls.CLIPS % {"n": n} + CLIPS_TAIL

    @classmethod
    def check(cls, n, seed, out):
        lines = [w for w in words(out) if w[0] == "steps"]
        if lines != [["steps", str(n)]]:
            return "expected one line 'steps %d', got %r" % (n, lines[:3])
        return None


# ---------------------------------------------------------------------------
class Ranking:
    """Sorting by selection, with joins on inequalities only: the waiting
    item that no smaller waiting item blocks is taken next and must lie
    above the last one taken. No join test is an equality, so no memory can
    be narrowed by an index and every join walks its whole memory."""

    name = "ranking"
    sizes = [500, 1000, 2000, 4000]

    @staticmethod
    def firings(n, seed):
        return n + 1

    @staticmethod
    def keys(n, seed):
        rng = random.Random(seed * 15485863 + n)
        return rng.sample(range(1, 30001), n)

    OPS5 = """\
; Ranking %(n)d keys by selection.
(literalize item key state)
(literalize last key rank)

(p take_least
    { <i> (item ^key <k> ^state wait) }
    - (item ^key < <k> ^state wait)
    { <l> (last ^key < <k> ^rank <r>) }
  -->
    (modify <i> ^state done)
    (modify <l> ^key <k> ^rank (compute <r> + 1))
    (write rank (compute <r> + 1) <k> (crlf)))

(p all_ranked
    (last ^rank <r>)
    - (item ^state wait)
  -->
    (write ranked <r> (crlf))
    (halt))

(make last ^key 0 ^rank 0)
"""

    CLIPS = """\
; Ranking %(n)d keys by selection.
(deftemplate item (slot key) (slot state))
(deftemplate last (slot key) (slot rank))

(defrule take_least
    ?i <- (item (key ?k) (state wait))
    (not (item (key ?j&:(< ?j ?k)) (state wait)))
    ?l <- (last (key ?lk&:(< ?lk ?k)) (rank ?r))
  =>
    (modify ?i (state done))
    (modify ?l (key ?k) (rank (+ ?r 1)))
    (printout t "rank " (+ ?r 1) " " ?k crlf))

(defrule all_ranked
    (last (rank ?r))
    (not (item (state wait)))
  =>
    (printout t "ranked " ?r crlf)
    (halt))

(deffacts data
    (last (key 0) (rank 0))
"""

    @classmethod
    def write(cls, n, seed):
        ks = cls.keys(n, seed)
        ops = [cls.OPS5 % {"n": n}]
        clp = [cls.CLIPS % {"n": n}]
        for k in ks:
            ops.append("(make item ^key %d ^state wait)\n" % k)
            clp.append("    (item (key %d) (state wait))\n" % k)
        clp.append(")\n")
        return "".join(ops) + OPS5_TAIL, "".join(clp) + CLIPS_TAIL

    @classmethod
    def check(cls, n, seed, out):
        want = sorted(cls.keys(n, seed))
        got = {}
        done = None
        for w in words(out):
            if w[0] == "rank":
                got[int(w[1])] = int(w[2])
            elif w[0] == "ranked":
                done = int(w[1])
        if done != n:
            return "final line 'ranked %d' missing" % n
        if [got.get(r) for r in range(1, n + 1)] != want:
            return "keys not ranked in ascending order"
        return None


# ---------------------------------------------------------------------------
# The three classic programs users compare rule engines by, as they are
# usually written and with the data of their usual generators at seed 1:
# Miss Manners, a counter with an intra-element test, and a transitive
# closure counted through ticks.

class Manners:
    """Miss Manners: guests seated depth first, the sex alternating and
    neighbours sharing a hobby; the context element changes at every step.
    Every hobby set holds two of h1..h3, so the search never backs up and
    the firings are N(N+1)/2 + 3N - 1 whatever candidate an engine takes."""

    name = "manners"
    sizes = [16, 32, 64, 128, 256, 512]
    HOBBIES = ["h1", "h2", "h3", "h4", "h5"]

    @staticmethod
    def firings(n, seed):
        return n * (n + 1) // 2 + 3 * n - 1

    @classmethod
    def guests(cls, n, seed):
        rng = random.Random(seed)
        sexes = ["m"] * (n // 2) + ["f"] * (n // 2)
        rng.shuffle(sexes)
        out = []
        for i in range(n):
            hs = set(rng.sample(cls.HOBBIES[:3], 2))
            if rng.random() < 0.5:
                hs.add(rng.choice([h for h in cls.HOBBIES if h not in hs]))
            out.append(("g%d" % (i + 1), sexes[i], sorted(hs)))
        return out

    OPS5 = """\
; Miss Manners, %(n)d guests.
(literalize guest name sex hobby)
(literalize last_seat seat)
(literalize seating seat1 name1 name2 seat2 id pid path_done)
(literalize context state)
(literalize path id name seat)
(literalize chosen id name hobby)
(literalize count c)

(p assign_first_seat
    { <ctx> (context ^state start_up) }
    (guest ^name <n>)
    { <cnt> (count ^c <c>) }
-->
    (make seating ^seat1 1 ^name1 <n> ^name2 <n> ^seat2 1 ^id <c> ^pid 0 ^path_done yes)
    (make path ^id <c> ^name <n> ^seat 1)
    (modify <cnt> ^c (compute <c> + 1))
    (modify <ctx> ^state assign_seats))

(p find_seating
    { <ctx> (context ^state assign_seats) }
    (seating ^seat2 <seat2> ^name2 <n2> ^id <id> ^path_done yes)
    (guest ^name <n2> ^sex <s1> ^hobby <h1>)
    (guest ^name <g2> ^sex <> <s1> ^hobby <h1>)
    { <cnt> (count ^c <c>) }
    - (path ^id <id> ^name <g2>)
    - (chosen ^id <id> ^name <g2> ^hobby <h1>)
-->
    (make seating ^seat1 <seat2> ^name1 <n2> ^name2 <g2> ^seat2 (compute <seat2> + 1)
          ^id <c> ^pid <id> ^path_done no)
    (make path ^id <c> ^name <g2> ^seat (compute <seat2> + 1))
    (make chosen ^id <id> ^name <g2> ^hobby <h1>)
    (modify <cnt> ^c (compute <c> + 1))
    (modify <ctx> ^state make_path))

(p make_path
    (context ^state make_path)
    (seating ^id <id> ^pid <pid> ^path_done no)
    (path ^id <pid> ^name <n1> ^seat <s>)
    - (path ^id <id> ^name <n1>)
-->
    (make path ^id <id> ^name <n1> ^seat <s>))

(p path_done
    { <ctx> (context ^state make_path) }
    { <st> (seating ^path_done no) }
-->
    (modify <st> ^path_done yes)
    (modify <ctx> ^state check_done))

(p are_we_done
    { <ctx> (context ^state check_done) }
    (last_seat ^seat <l_seat>)
    (seating ^seat2 <l_seat>)
-->
    (modify <ctx> ^state print_results))

(p continue
    { <ctx> (context ^state check_done) }
-->
    (modify <ctx> ^state assign_seats))

(p print_results
    (context ^state print_results)
    (seating ^id <id> ^seat2 <s2>)
    (last_seat ^seat <s2>)
    { <p> (path ^id <id> ^name <n> ^seat <s>) }
-->
    (write seat <s> <n> (crlf))
    (remove <p>))

(p all_done
    (context ^state print_results)
-->
    (halt))

"""

    CLIPS = """\
; Miss Manners, %(n)d guests.
(deftemplate guest (slot name) (slot sex) (slot hobby))
(deftemplate last_seat (slot seat))
(deftemplate seating (slot seat1) (slot name1) (slot name2) (slot seat2)
                     (slot id) (slot pid) (slot path_done))
(deftemplate context (slot state))
(deftemplate path (slot id) (slot name) (slot seat))
(deftemplate chosen (slot id) (slot name) (slot hobby))
(deftemplate count (slot c))

(defrule assign_first_seat
    ?ctx <- (context (state start_up))
    (guest (name ?n))
    ?cnt <- (count (c ?c))
=>
    (assert (seating (seat1 1) (name1 ?n) (name2 ?n) (seat2 1) (id ?c) (pid 0) (path_done yes)))
    (assert (path (id ?c) (name ?n) (seat 1)))
    (modify ?cnt (c (+ ?c 1)))
    (modify ?ctx (state assign_seats)))

(defrule find_seating
    ?ctx <- (context (state assign_seats))
    (seating (seat2 ?seat2) (name2 ?n2) (id ?id) (path_done yes))
    (guest (name ?n2) (sex ?s1) (hobby ?h1))
    (guest (name ?g2) (sex ~?s1) (hobby ?h1))
    ?cnt <- (count (c ?c))
    (not (path (id ?id) (name ?g2)))
    (not (chosen (id ?id) (name ?g2) (hobby ?h1)))
=>
    (assert (seating (seat1 ?seat2) (name1 ?n2) (name2 ?g2) (seat2 (+ ?seat2 1))
                     (id ?c) (pid ?id) (path_done no)))
    (assert (path (id ?c) (name ?g2) (seat (+ ?seat2 1))))
    (assert (chosen (id ?id) (name ?g2) (hobby ?h1)))
    (modify ?cnt (c (+ ?c 1)))
    (modify ?ctx (state make_path)))

(defrule make_path
    (context (state make_path))
    (seating (id ?id) (pid ?pid) (path_done no))
    (path (id ?pid) (name ?n1) (seat ?s))
    (not (path (id ?id) (name ?n1)))
=>
    (assert (path (id ?id) (name ?n1) (seat ?s))))

(defrule path_done
    ?ctx <- (context (state make_path))
    ?st <- (seating (path_done no))
=>
    (modify ?st (path_done yes))
    (modify ?ctx (state check_done)))

(defrule are_we_done
    ?ctx <- (context (state check_done))
    (last_seat (seat ?l_seat))
    (seating (seat2 ?l_seat))
=>
    (modify ?ctx (state print_results)))

(defrule continue
    ?ctx <- (context (state check_done))
=>
    (modify ?ctx (state assign_seats)))

(defrule print_results
    (context (state print_results))
    (seating (id ?id) (seat2 ?s2))
    (last_seat (seat ?s2))
    ?p <- (path (id ?id) (name ?n) (seat ?s))
=>
    (printout t "seat " ?s " " ?n crlf)
    (retract ?p))

(defrule all_done
    (context (state print_results))
=>
    (halt))

"""

    @classmethod
    def write(cls, n, seed):
        ops = [cls.OPS5 % {"n": n}]
        clp = [cls.CLIPS % {"n": n}, "(deffacts data\n"]
        for name, sex, hobbies in cls.guests(n, seed):
            for h in hobbies:
                ops.append("(make guest ^name %s ^sex %s ^hobby %s)\n" % (name, sex, h))
                clp.append("    (guest (name %s) (sex %s) (hobby %s))\n" % (name, sex, h))
        ops.append("(make last_seat ^seat %d)\n(make count ^c 1)\n"
                   "(make context ^state start_up)\n" % n)
        clp.append("    (last_seat (seat %d))\n    (count (c 1))\n"
                   "    (context (state start_up)))\n" % n)
        return "".join(ops) + OPS5_TAIL, "".join(clp) + CLIPS_TAIL

    @classmethod
    def check(cls, n, seed, out):
        return check_seating(cls.guests(n, seed), out)


# ---------------------------------------------------------------------------
class Count:
    """Firing throughput as usually measured: a counter modified until its
    value equals its limit, an intra-element test on both attributes."""

    name = "count"
    sizes = [1000, 10000, 29000, 200000, 1000000]

    @staticmethod
    def firings(n, seed):
        return n + 1

    OPS5 = """\
; Count from 0 to %(n)d.
(literalize counter value limit)

(p count_up
    { <c> (counter ^value <v> ^limit <> <v>) }
-->
    (modify <c> ^value (compute <v> + 1)))

(p count_done
    (counter ^value <v> ^limit <v>)
-->
    (write count <v> (crlf))
    (halt))

(make counter ^value 0 ^limit %(n)d)
"""

    CLIPS = """\
; Count from 0 to %(n)d.
(deftemplate counter (slot value) (slot limit))

(defrule count_up
    ?c <- (counter (value ?v) (limit ~?v))
=>
    (modify ?c (value (+ ?v 1))))

(defrule count_done
    (counter (value ?v) (limit ?v))
=>
    (printout t "count " ?v crlf)
    (halt))

(deffacts data
    (counter (value 0) (limit %(n)d)))
"""

    @classmethod
    def write(cls, n, seed):
        return cls.OPS5 % {"n": n} + OPS5_TAIL, cls.CLIPS % {"n": n} + CLIPS_TAIL

    @classmethod
    def check(cls, n, seed, out):
        lines = [w for w in words(out) if w[0] == "count"]
        if lines != [["count", str(n)]]:
            return "expected one line 'count %d', got %r" % (n, lines[:3])
        return None


# ---------------------------------------------------------------------------
class PathCount:
    """Transitive closure as usually benchmarked: every path made once
    (a negation on the pair), each also making a tick that a counting rule
    turns into one step of a total, so the total is in no closure rule;
    the oldest element, the phase, then switches to the report."""

    name = "pathcount"
    sizes = [30, 50, 70, 90, 150]
    DEGREE = 10

    @classmethod
    def edges(cls, n, seed):
        rng = random.Random(seed)
        es = []
        for a in range(1, n + 1):
            for b in sorted(rng.sample([x for x in range(1, n + 1) if x != a], cls.DEGREE)):
                es.append((a, b))
        return es

    @classmethod
    def firings(cls, n, seed):
        return 2 * len(closure_pairs(n, cls.edges(n, seed))) + 2

    OPS5 = """\
; Transitive closure counted through ticks: %(n)d nodes, %(d)d edges out of each.
(literalize edge from to)
(literalize path from to)
(literalize tick)
(literalize total n)
(literalize phase name)

(p tc_seed
    (edge ^from <a> ^to <b>)
    - (path ^from <a> ^to <b>)
-->
    (make path ^from <a> ^to <b>)
    (make tick))

(p tc_extend
    (path ^from <a> ^to <b>)
    (edge ^from <b> ^to <c>)
    - (path ^from <a> ^to <c>)
-->
    (make path ^from <a> ^to <c>)
    (make tick))

(p count_tick
    { <t> (tick) }
    { <n> (total ^n <k>) }
-->
    (remove <t>)
    (modify <n> ^n (compute <k> + 1)))

(p finish
    { <ph> (phase ^name closure) }
-->
    (modify <ph> ^name report))

(p report
    (phase ^name report)
    (total ^n <k>)
-->
    (write paths <k> (crlf))
    (halt))

(make phase ^name closure)
(make total ^n 0)
"""

    CLIPS = """\
; Transitive closure counted through ticks: %(n)d nodes, %(d)d edges out of each.
(deftemplate edge (slot from) (slot to))
(deftemplate path (slot from) (slot to))
(deftemplate tick)
(deftemplate total (slot n))
(deftemplate phase (slot name))

(defrule tc_seed
    (edge (from ?a) (to ?b))
    (not (path (from ?a) (to ?b)))
=>
    (assert (path (from ?a) (to ?b)))
    (assert (tick)))

(defrule tc_extend
    (path (from ?a) (to ?b))
    (edge (from ?b) (to ?c))
    (not (path (from ?a) (to ?c)))
=>
    (assert (path (from ?a) (to ?c)))
    (assert (tick)))

(defrule count_tick
    ?t <- (tick)
    ?n <- (total (n ?k))
=>
    (retract ?t)
    (modify ?n (n (+ ?k 1))))

(defrule finish
    ?ph <- (phase (name closure))
=>
    (modify ?ph (name report)))

(defrule report
    (phase (name report))
    (total (n ?k))
=>
    (printout t "paths " ?k crlf)
    (halt))

(deffacts data
    (phase (name closure))
    (total (n 0))
"""

    @classmethod
    def write(cls, n, seed):
        fill = {"n": n, "d": cls.DEGREE}
        ops, clp = [cls.OPS5 % fill], [cls.CLIPS % fill]
        for a, b in cls.edges(n, seed):
            ops.append("(make edge ^from %d ^to %d)\n" % (a, b))
            clp.append("    (edge (from %d) (to %d))\n" % (a, b))
        clp.append(")\n")
        return "".join(ops) + OPS5_TAIL, "".join(clp) + CLIPS_TAIL

    @classmethod
    def check(cls, n, seed, out):
        want = len(closure_pairs(n, cls.edges(n, seed)))
        got = [w for w in words(out) if w[0] == "paths"]
        if got != [["paths", str(want)]]:
            return "expected one line 'paths %d', got %r" % (want, got[:3])
        return None


# ---------------------------------------------------------------------------
class Ledger:
    """The accumulator shape: every record stays in working memory, and
    each firing folds one record into a running total that is joined to
    all the records still open, so each modify of the total makes every
    one of those matches again; the report waits for no open record."""

    name = "ledger"
    sizes = [1000, 2000, 5000, 10000, 20000]

    @staticmethod
    def firings(n, seed):
        return n + 1

    @staticmethod
    def records(n, seed):
        rng = random.Random(seed * 1299709 + n)
        return [(i, "a%d" % rng.randrange(1, 21), rng.randrange(1, 1000))
                for i in range(1, n + 1)]

    OPS5 = """\
; A ledger of %(n)d records, totalled one at a time.
(literalize record id account amount state)
(literalize total sum count)

(p post
    { <r> (record ^amount <a> ^state open) }
    { <t> (total ^sum <s> ^count <c>) }
  -->
    (modify <r> ^state posted)
    (modify <t> ^sum (compute <s> + <a>) ^count (compute <c> + 1)))

(p balanced
    (total ^sum <s> ^count <c>)
    - (record ^state open)
  -->
    (write total <c> <s> (crlf))
    (halt))

(make total ^sum 0 ^count 0)
"""

    CLIPS = """\
; A ledger of %(n)d records, totalled one at a time.
(deftemplate record (slot id) (slot account) (slot amount) (slot state))
(deftemplate total (slot sum) (slot count))

(defrule post
    ?r <- (record (amount ?a) (state open))
    ?t <- (total (sum ?s) (count ?c))
  =>
    (modify ?r (state posted))
    (modify ?t (sum (+ ?s ?a)) (count (+ ?c 1))))

(defrule balanced
    (total (sum ?s) (count ?c))
    (not (record (state open)))
  =>
    (printout t "total " ?c " " ?s crlf)
    (halt))

(deffacts data
    (total (sum 0) (count 0))
"""

    @classmethod
    def write(cls, n, seed):
        ops, clp = [cls.OPS5 % {"n": n}], [cls.CLIPS % {"n": n}]
        for i, account, amount in cls.records(n, seed):
            ops.append("(make record ^id %d ^account %s ^amount %d ^state open)\n"
                       % (i, account, amount))
            clp.append("    (record (id %d) (account %s) (amount %d) (state open))\n"
                       % (i, account, amount))
        clp.append(")\n")
        return "".join(ops) + OPS5_TAIL, "".join(clp) + CLIPS_TAIL

    @classmethod
    def check(cls, n, seed, out):
        want = ["total", str(n), str(sum(a for _, _, a in cls.records(n, seed)))]
        got = [w for w in words(out) if w[0] == "total"]
        if got != [want]:
            return "expected one line %r, got %r" % (" ".join(want), got[:3])
        return None


# ---------------------------------------------------------------------------
class Sudoku:
    """A puzzle solver of the usual shape: phases held in a control element
    (salience in CLIPS), negations written early to prune, many rules on
    the same first condition elements, a disjunction split into rules.
    Sudoku by constraint propagation, on instances from 9x9 to 64x64; the
    size is the instance's number (see sudoku.py)."""

    name = "sudoku"
    sizes = list(range(1, len(sudoku.INSTANCES) + 1))

    @staticmethod
    def label(n):
        return sudoku.label(n)

    @staticmethod
    def firings(n, seed):
        return sudoku.firings(n)

    @staticmethod
    def write(n, seed):
        return sudoku.write(n, OPS5_TAIL, CLIPS_TAIL)

    @staticmethod
    def check(n, seed, out):
        return sudoku.check(n, out)


# ---------------------------------------------------------------------------
class Records:
    """Data-shaped work: records read one at a time with accept from a file,
    each with a key atom of its own (so the symbol table grows with the
    data), a key seen before counted as a duplicate, and totals per region
    kept in working memory; the keys seen stay there too."""

    name = "records"
    sizes = [20000, 40000, 80000]
    REGIONS = 40

    @classmethod
    def records(cls, n, seed):
        """[(key, region, amount)]; about one in a hundred repeats a key."""
        rng = random.Random(seed * 104729 + n)
        numbers = rng.sample(range(10 ** 6, 10 ** 7), n)
        out = []
        for i in range(n):
            if i > 10 and rng.random() < 0.01:
                key = out[rng.randrange(len(out))][0]
            else:
                key = "ord%d" % numbers[i]
            out.append((key, "r%02d" % rng.randrange(1, cls.REGIONS + 1),
                        rng.randrange(1, 101)))
        return out

    @classmethod
    def totals(cls, n, seed):
        """({region: (sum, count)}, duplicates)."""
        seen, totals, dups = set(), {}, 0
        for key, region, amount in cls.records(n, seed):
            if key in seen:
                dups += 1
                continue
            seen.add(key)
            s, c = totals.get(region, (0, 0))
            totals[region] = (s + amount, c + 1)
        return totals, dups

    @classmethod
    def firings(cls, n, seed):
        # a read per record and one at the end of the file; one firing per
        # record; the end of the data; one report per region; the last line
        return (n + 1) + n + 1 + len(cls.totals(n, seed)[0]) + 1

    @staticmethod
    def data_file(n):
        return "records_%d.txt" % n

    @classmethod
    def files(cls, n, seed):
        return {cls.data_file(n): "".join("%s %s %d\n" % r for r in cls.records(n, seed))}

    OPS5 = """\
; Totals of %(n)d records read from %(file)s.
(literalize phase name)
(literalize record key region amount)
(literalize total region sum count)
(literalize seen key)
(literalize dups n)

; The new record is made last, so it is the newest element: the record is
; dealt with before the next one is read.
(p read_record
    { <p> (phase ^name read) }
  -->
    (modify <p> ^name read)
    (make record ^key (accept data) ^region (accept data) ^amount (accept data)))

(p end_of_data
    { <p> (phase ^name read) }
    { <r> (record ^key ||) }
  -->
    (remove <r>)
    (closefile data)
    (modify <p> ^name report))

(p duplicate
    { <r> (record ^key <k>) }
    (seen ^key <k>)
    { <d> (dups ^n <n>) }
  -->
    (remove <r>)
    (modify <d> ^n (compute <n> + 1)))

(p add_to_total
    { <r> (record ^key { <k> <> || } ^region <g> ^amount <a>) }
    - (seen ^key <k>)
    { <t> (total ^region <g> ^sum <s> ^count <c>) }
  -->
    (make seen ^key <k>)
    (modify <t> ^sum (compute <s> + <a>) ^count (compute <c> + 1))
    (remove <r>))

(p first_of_region
    { <r> (record ^key { <k> <> || } ^region <g> ^amount <a>) }
    - (seen ^key <k>)
    - (total ^region <g>)
  -->
    (make seen ^key <k>)
    (make total ^region <g> ^sum <a> ^count 1)
    (remove <r>))

(p report_total
    (phase ^name report)
    { <t> (total ^region <g> ^sum <s> ^count <c>) }
  -->
    (write total <g> <s> <c> (crlf))
    (remove <t>))

(p report_end
    (phase ^name report)
    - (total)
    (dups ^n <n>)
  -->
    (write duplicates <n> (crlf))
    (halt))

(make dups ^n 0)
(openfile data %(file)s in)
(make phase ^name read)
"""

    CLIPS = """\
; Totals of %(n)d records read from %(file)s.
(deftemplate phase (slot name))
(deftemplate record (slot key) (slot region) (slot amount))
(deftemplate total (slot region) (slot sum) (slot count))
(deftemplate seen (slot key))
(deftemplate dups (slot n))

; A record is dealt with before the next one is read.
(defrule read_record
    ?p <- (phase (name read))
  =>
    (modify ?p (name read))
    (bind ?k (read data))
    (bind ?g (read data))
    (bind ?a (read data))
    (assert (record (key ?k) (region ?g) (amount ?a))))

(defrule end_of_data
    (declare (salience 10))
    ?p <- (phase (name read))
    ?r <- (record (key EOF))
  =>
    (retract ?r)
    (close data)
    (modify ?p (name report)))

(defrule duplicate
    (declare (salience 10))
    ?r <- (record (key ?k))
    (seen (key ?k))
    ?d <- (dups (n ?n))
  =>
    (retract ?r)
    (modify ?d (n (+ ?n 1))))

(defrule add_to_total
    (declare (salience 10))
    ?r <- (record (key ?k&~EOF) (region ?g) (amount ?a))
    (not (seen (key ?k)))
    ?t <- (total (region ?g) (sum ?s) (count ?c))
  =>
    (assert (seen (key ?k)))
    (modify ?t (sum (+ ?s ?a)) (count (+ ?c 1)))
    (retract ?r))

(defrule first_of_region
    (declare (salience 10))
    ?r <- (record (key ?k&~EOF) (region ?g) (amount ?a))
    (not (seen (key ?k)))
    (not (total (region ?g)))
  =>
    (assert (seen (key ?k)))
    (assert (total (region ?g) (sum ?a) (count 1)))
    (retract ?r))

(defrule report_total
    (phase (name report))
    ?t <- (total (region ?g) (sum ?s) (count ?c))
  =>
    (printout t "total " ?g " " ?s " " ?c crlf)
    (retract ?t))

(defrule report_end
    (phase (name report))
    (not (total))
    (dups (n ?n))
  =>
    (printout t "duplicates " ?n crlf)
    (halt))

(deffacts data (dups (n 0)) (phase (name read)))

(reset)
(open "%(file)s" data "r")
(watch statistics)
(run)
(exit)
"""

    @classmethod
    def write(cls, n, seed):
        v = {"n": n, "file": cls.data_file(n)}
        return cls.OPS5 % v + OPS5_TAIL, cls.CLIPS % v

    @classmethod
    def check(cls, n, seed, out):
        totals, dups = cls.totals(n, seed)
        want = sorted(["total", g, str(s), str(c)] for g, (s, c) in totals.items())
        got = sorted(w for w in words(out) if w[0] == "total")
        if got != want:
            return "%d region totals, %d right" % (
                len(got), len([w for w in got if w in want]))
        if [w for w in words(out) if w[0] == "duplicates"] != [["duplicates", str(dups)]]:
            return "line 'duplicates %d' missing" % dups
        return None


# ---------------------------------------------------------------------------
class Elements:
    """Working memory that grows: a counter makes one element per firing,
    and every element stays, up to a million of them; the time per firing
    and the memory per element should not grow with the count."""

    name = "elements"
    sizes = [10000, 100000, 1000000]

    @staticmethod
    def firings(n, seed):
        return n + 1

    OPS5 = """\
; %(n)d elements made, one per firing, all kept.
(literalize counter n limit)
(literalize item n)

(p make_item
    { <c> (counter ^n <n> ^limit <> <n>) }
  -->
    (make item ^n <n>)
    (modify <c> ^n (compute <n> + 1)))

(p made_all
    (counter ^n <n> ^limit <n>)
  -->
    (write made <n> (crlf))
    (halt))

(make counter ^n 0 ^limit %(n)d)
"""

    CLIPS = """\
; %(n)d elements made, one per firing, all kept.
(deftemplate counter (slot n) (slot limit))
(deftemplate item (slot n))

(defrule make_item
    ?c <- (counter (n ?n) (limit ~?n))
  =>
    (assert (item (n ?n)))
    (modify ?c (n (+ ?n 1))))

(defrule made_all
    (counter (n ?n) (limit ?n))
  =>
    (printout t "made " ?n crlf)
    (halt))

(deffacts data (counter (n 0) (limit %(n)d)))
"""

    @classmethod
    def write(cls, n, seed):
        return cls.OPS5 % {"n": n} + OPS5_TAIL, cls.CLIPS % {"n": n} + CLIPS_TAIL

    @classmethod
    def check(cls, n, seed, out):
        lines = [w for w in words(out) if w[0] == "made"]
        if lines != [["made", str(n)]]:
            return "expected one line 'made %d', got %r" % (n, lines[:3])
        return None


PROGRAMS = [Seating, Closure, Countdown, Ranking, Manners, Count, PathCount, Ledger, Sudoku,
            Records, Elements]
