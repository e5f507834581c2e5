// Decodes a LAZ file with laz-perf (LASzip's decoder compiled to
// WebAssembly) and writes its point records, uncompressed and one after the
// other, to OUT; prints "count N length L format F". With --time it writes
// nothing and prints the points decoded a second instead. The test copies
// this file into the folder where `npm ci` installed package.json, and runs
// it there.
// Usage: node decode_laz.mjs FILE.laz OUT | node decode_laz.mjs --time FILE.laz
import {readFileSync, writeFileSync} from 'node:fs';
import {createLazPerf} from 'laz-perf';

const timing = process.argv[2] === '--time';
const input = readFileSync(process.argv[timing ? 3 : 2]);
const lazPerf = await createLazPerf();

function decode(keep) {
    const file = lazPerf._malloc(input.length);
    lazPerf.HEAPU8.set(input, file);
    const laszip = new lazPerf.LASZip();
    laszip.open(file, input.length);
    const count = laszip.getCount(), length = laszip.getPointLength();
    const point = lazPerf._malloc(length);
    const out = keep ? Buffer.alloc(count * length) : null;
    for (let i = 0; i < count; ++i) {
        laszip.getPoint(point);
        if (keep)
            out.set(lazPerf.HEAPU8.subarray(point, point + length), i * length);
    }
    const format = laszip.getPointFormat();
    laszip.delete();
    lazPerf._free(point);
    lazPerf._free(file);
    return {count, length, format, out};
}

if (timing) {
    decode(false); // warm up
    let best = Infinity, count = 0;
    for (let run = 0; run < 5; ++run) {
        const start = process.hrtime.bigint();
        count = decode(false).count;
        best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
    }
    console.log(`points ${count} seconds ${best.toFixed(4)} points_per_second ${(count / best).toFixed(0)}`);
} else {
    const {count, length, format, out} = decode(true);
    writeFileSync(process.argv[3], out);
    console.log(`count ${count} length ${length} format ${format}`);
}
