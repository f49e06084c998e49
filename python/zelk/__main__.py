"""python3 -m zelk report RESULTS [--register register.txt] [-o report.html]"""
import sys

USAGE = ("usage: python3 -m zelk report RESULTS [--register register.txt] [-o report.html]\n"
         "       python3 -m zelk --version\n"
         "The report of a results file of the zelk command (python3 -m zelk report --help\n"
         "for its options; the same as the command zelk-report).")


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] in ("-h", "--help"):
        print(USAGE)
        return 0
    if argv and argv[0] == "--version":
        from ._version import __version__
        print("zelk %s" % __version__)
        return 0
    if not argv or argv[0] != "report":
        print(USAGE, file=sys.stderr)
        return 2
    from .report import main as report
    return report(argv[1:])


if __name__ == "__main__":
    sys.exit(main())
