"""The benchmarks' table, printed once every figure is in."""


def print_table(rows, runs):
    """`rows`: tuples of the figure's name, median, min, max, ratio, goal."""
    header = ("figure", "median", "min", "max", "ratio", "goal")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    print("\n%d runs a figure" % runs)
    for line in [header] + rows:
        print("  ".join(cell.ljust(widths[i]) if i == 0 else cell.rjust(widths[i])
                        for i, cell in enumerate(line)).rstrip())
