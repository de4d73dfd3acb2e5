"""Prints the test classes of the Python suites in FOLDER, one
module.Class a line, as unittest's own loader finds them: CTest registers
each as a test of its own.

    python3 listPythonTests.py FOLDER"""
import sys
import unittest


def classes(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from classes(test)
        elif isinstance(test, unittest.loader._FailedTest):
            raise SystemExit(f"listPythonTests.py: {test.id()} cannot be loaded:\n{test._exception}")
        else:
            yield f"{type(test).__module__}.{type(test).__name__}"


def main():
    folder = sys.argv[1]
    sys.path.insert(0, folder)
    found = classes(unittest.defaultTestLoader.discover(folder, pattern="test_*.py", top_level_dir=folder))
    for name in dict.fromkeys(found):
        print(name)


if __name__ == "__main__":
    main()
