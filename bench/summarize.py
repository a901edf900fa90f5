#!/usr/bin/env python3
"""Turns the raw figures of a run into the report: the median over the rounds of each figure,
per server, the ratio of defview to the best peer, and that ratio round by round (a median alone
hides a lead that holds in some rounds only).

usage: summarize.py RESULTS_TSV
Each line of RESULTS_TSV: round, scenario, server, value, unit, note (tab-separated).
"""
import statistics
import sys

SERVERS = ["defview", "nginx", "lighttpd", "h2o"]
PEERS = SERVERS[1:]
LOWER_IS_BETTER = {"B/conn", "us/doc", "us/req"}


def read(path):
    rows = {}
    units = {}
    order = []
    rounds = {}
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 5:
                continue
            round_number, scenario, server, value, unit = fields[:5]
            if scenario not in units:
                order.append(scenario)
            units[scenario] = unit
            rows.setdefault((scenario, server), []).append(float(value))
            rounds.setdefault((scenario, round_number), {})[server] = float(value)
    return rows, units, order, rounds


def ratio_of(values, unit):
    """defview against the best peer among values (server -> figure); None when one side is missing."""
    peers = [values[p] for p in PEERS if values.get(p) is not None]
    mine = values.get("defview")
    if not peers or not mine:
        return None
    return min(peers) / mine if unit in LOWER_IS_BETTER else mine / max(peers)


def per_round(rounds, scenario, unit):
    numbers = sorted({r for (s, r) in rounds if s == scenario}, key=int)
    ratios = [ratio_of(rounds[(scenario, r)], unit) for r in numbers]
    return " / ".join("{:.2f}".format(r) for r in ratios if r is not None)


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
    rows, units, order, rounds = read(sys.argv[1])
    print("| scenario | unit | " + " | ".join(SERVERS) + " | defview / best peer | per round |")
    print("|---|---|" + "---|" * len(SERVERS) + "---|---|")
    for scenario in order:
        unit = units[scenario]
        medians = {s: statistics.median(rows[(scenario, s)]) if (scenario, s) in rows else None for s in SERVERS}
        ratio = ratio_of(medians, unit)
        ratio = "-" if ratio is None else "{:.2f}".format(ratio)
        cells = [text(medians[s], unit) for s in SERVERS]
        print("| %s | %s | %s | %s | %s |" % (scenario, unit, " | ".join(cells), ratio, per_round(rounds, scenario, unit)))
    print()
    print("Ratios above 1.0 mean defview is ahead (for a cost, B/conn or us/req: the lightest peer's over defview's).")


if __name__ == "__main__":
    main()
