#!/usr/bin/python3
"""Times scipy's average linkage on the embeddings the clustering bench wrote.

scipy_linkage.py FILE N DIM: FILE holds N x DIM float32 values, row by row. Prints one line
"time_ms=... peak_extra_mib=..." for linkage(X, 'average', 'cosine') alone (the reading and
the imports are not counted; the peak is the rise of the resident high-water mark over the
call).
"""
import sys
import time

import numpy as np
from scipy.cluster.hierarchy import linkage


def rss_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return -1


def main():
    path, n, dim = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    x = np.fromfile(path, dtype=np.float32).reshape(n, dim)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = rss_kib("VmRSS:")
    t0 = time.perf_counter()
    linkage(x, "average", "cosine")
    ms = (time.perf_counter() - t0) * 1000.0
    peak = rss_kib("VmHWM:")
    print(f"time_ms={ms:.1f} peak_extra_mib={(peak - before) / 1024.0:.1f}")


if __name__ == "__main__":
    main()
