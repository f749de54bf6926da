#!/usr/bin/env python3
"""Writes the demo's data: a year of sales records for four regions.

sales.csv holds January to November, late-sales.csv the December sales that
arrive after the books were first closed.

    python3 make_sales.py        # writes sales.csv, late-sales.csv, regions.csv

The numbers come from a fixed linear congruential generator, so every run
writes the same bytes on every machine and the demo's output never changes.
"""

import csv
import os

REGIONS = {
    "North": ["Ann", "Bob", "Cyril", "Dana"],
    "South": ["Erin", "Farid", "Gus"],
    "East": ["Hana", "Ivo", "Jules", "Kim", "Lena"],
    "West": ["Mo", "Nell", "Oskar"],
}
PRODUCTS = ["Desk lamp", "Office chair", "Filing cabinet, steel",
            'Monitor arm 27"', "Whiteboard", "Paper, 5 reams"]


class Generator:
    """The constants of the classic ANSI C rand(), reduced to 31 bits."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) % 2**31
        return (self.state >> 8) % bound


def sales(generator, count, first_day, days):
    names = list(REGIONS)
    for number in range(count):
        region = names[generator.next(len(names))]
        sellers = REGIONS[region]
        day = first_day + number * days // count
        yield {
            "date": "2026-%02d-%02d" % (day // 30 + 1, day % 30 + 1),
            "region": region,
            "seller": sellers[generator.next(len(sellers))],
            "product": PRODUCTS[generator.next(len(PRODUCTS))],
            # Cents, so that the sums are exact enough to read.
            "amount": "%d.%02d" % (20 + generator.next(1980),
                                   generator.next(100)),
        }


def write(path, rows, columns):
    with open(path, "w", newline="") as file:
        writer = csv.DictWriter(file, fieldnames=columns,
                                lineterminator="\r\n")
        writer.writeheader()
        writer.writerows(rows)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    columns = ["date", "region", "seller", "product", "amount"]
    generator = Generator(2026)
    write(os.path.join(here, "sales.csv"), sales(generator, 360, 0, 330),
          columns)
    write(os.path.join(here, "late-sales.csv"), sales(generator, 24, 330, 30),
          columns)
    write(os.path.join(here, "regions.csv"),
          ({"region": name} for name in REGIONS), ["region"])


if __name__ == "__main__":
    main()
