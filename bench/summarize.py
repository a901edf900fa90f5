#!/usr/bin/env python3
"""Turns the raw figures of a run into the report: the median over the rounds of each figure,
per server, and the ratio of defview to the best peer.

usage: summarize.py RESULTS_TSV
Each line of RESULTS_TSV: round, scenario, server, value, unit, note (tab-separated).
"""
import statistics
import sys

SERVERS = ["defview", "nginx", "lighttpd", "h2o"]
PEERS = SERVERS[1:]
LOWER_IS_BETTER = {"B/conn", "us/doc"}


def read(path):
    rows = {}
    units = {}
    order = []
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 5:
                continue
            _, scenario, server, value, unit = fields[:5]
            if scenario not in units:
                order.append(scenario)
            units[scenario] = unit
            rows.setdefault((scenario, server), []).append(float(value))
    return rows, units, order


def text(value, unit):
    if value is None:
        return "-"
    if unit in ("req/s",):
        return "{:,.0f}".format(value)
    if unit == "MB/s":
        return "{:,.0f}".format(value)
    if unit in ("us/doc", "us/req"):
        return "{:.2f}".format(value)
    return "{:,.0f}".format(value)


def main():
    rows, units, order = read(sys.argv[1])
    print("| scenario | unit | " + " | ".join(SERVERS) + " | defview / best peer |")
    print("|---|---|" + "---|" * len(SERVERS) + "---|")
    for scenario in order:
        unit = units[scenario]
        medians = {s: statistics.median(rows[(scenario, s)]) if (scenario, s) in rows else None for s in SERVERS}
        peers = [medians[p] for p in PEERS if medians[p] is not None]
        ratio = "-"
        if peers and medians["defview"]:
            if unit in LOWER_IS_BETTER:
                ratio = "{:.2f}".format(min(peers) / medians["defview"])
            else:
                ratio = "{:.2f}".format(medians["defview"] / max(peers))
        cells = [text(medians[s], unit) for s in SERVERS]
        print("| %s | %s | %s | %s |" % (scenario, unit, " | ".join(cells), ratio))
    print()
    print("Ratios above 1.0 mean defview is ahead (for B/conn: the lightest peer's cost over defview's).")


if __name__ == "__main__":
    main()
