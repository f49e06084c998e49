"""python3 -m zelk report RESULTS [--register register.txt] [-o report.html]"""
import sys


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if not argv or argv[0] != "report":
        print("usage: python3 -m zelk report RESULTS [--register register.txt] "
              "[-o report.html]", file=sys.stderr)
        return 2
    from .report import main as report
    return report(argv[1:])


if __name__ == "__main__":
    sys.exit(main())
