"""The checks of a test script that goes on after a failure: each check says what failed (and,
where asked, what held), and the script's verdict at the end counts the failures."""
import sys


class Checks:
    def __init__(self, show_passes):
        self.failures = []
        self.show_passes = show_passes

    def __call__(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAIL:", what)
        elif self.show_passes:
            print("ok:", what)
        return condition

    def finish(self):
        """Ends the script: exit status 1 when a check failed."""
        if self.failures:
            print(f"{len(self.failures)} checks failed")
            sys.exit(1)
        print("passed")
