"""g++ 12 destroys the captures of a lambda built inside a co_await full-expression twice
(a captured QPointer or QString released twice corrupts the heap, and the crash shows up
later, somewhere else). Such a lambda must be a named local passed by name. The same
compiler destroys twice a temporary made by a conditional operator inside a co_await
expression (`co_await f(c ? Json() : *it)`), and corrupts the heap with a co_await in a
conditional's branch (`c ? co_await a : co_await b`): name the value first, or branch.
This scan finds all three forms."""
import pathlib
import re
import sys
import unittest

ROOT = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2])
LAMBDA = re.compile(r"\[[^\[\]]+\]\s*(\(|\{|mutable)")  # a non-empty capture list


def strip_comments_and_strings(text):
    """Comments and literals become blanks of the same length, so offsets stay valid."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def co_await_expressions(code):
    for m in re.finditer(r"\bco_await\b", code):
        depth, i = 0, m.end()
        while i < len(code):
            c = code[i]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                if depth == 0:
                    break
                depth -= 1
            elif c == ";" and depth == 0:
                break
            i += 1
        yield m.start(), code[m.start():i]


CONDITIONAL = re.compile(r"\?")  # after literals are blanked, a '?' is the conditional operator
AWAIT_IN_BRANCH = re.compile(r"[?]\s*co_await\b")


def offenders(text):
    code = strip_comments_and_strings(text)
    lines = {code.count("\n", 0, start) + 1 for start, expr in co_await_expressions(code)
             if LAMBDA.search(expr) or CONDITIONAL.search(expr)}
    lines |= {code.count("\n", 0, m.start()) + 1 for m in AWAIT_IN_BRANCH.finditer(code)}
    return sorted(lines)


class CoroutineRules(unittest.TestCase):
    def test_the_scan_sees_the_pattern(self):
        self.assertEqual(offenders("auto r = co_await f(a, [p](int k) { use(p, k); });"), [1])
        self.assertEqual(offenders("co_await f(g([p] { }));"), [1])
        self.assertEqual(offenders("auto cb = [p](int k) {};\nco_await f(a, cb);\n"), [])
        self.assertEqual(offenders('co_await f("[x] {");  // co_await g([p] {})'), [])
        self.assertEqual(offenders("co_await f(list[0], []() {});"), [])
        self.assertEqual(offenders("auto r = co_await f(a ? Json() : *it);"), [1])
        self.assertEqual(offenders("auto r = c\n    ? co_await a()\n    : co_await b();"), [2])
        self.assertEqual(offenders('const Json j = a ? Json() : *it;\nco_await f(j, "a?b");'), [])

    def test_no_lambda_is_built_inside_a_co_await(self):
        found = []
        for folder in ("src", "server", "bench", "tests"):
            for path in sorted((ROOT / folder).rglob("*")):
                if path.suffix in (".cpp", ".h") and path.is_file():
                    for line in offenders(path.read_text(encoding="utf-8", errors="replace")):
                        found.append(f"{path.relative_to(ROOT)}:{line}")
        self.assertEqual(found, [], "capturing lambda or conditional inside a co_await expression; name it first")


if __name__ == "__main__":
    unittest.main(verbosity=2)
