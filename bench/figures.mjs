// How the benchmarks write the figures of their rounds: the median, with the minimum and the
// maximum beside it, since one side's figure alone says little on a shared machine.

/** The median of the values (of an even count, the upper of the two in the middle). */
export function median(values) {
    return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
}

/** "median [min, max]" of the values, each written by `format`. */
export function spread(values, format) {
    return `${format(median(values))} [${format(Math.min(...values))}, ${format(Math.max(...values))}]`;
}
