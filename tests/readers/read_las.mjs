// Prints every point of a LAS file as "x y z" with six decimals, then its
// intensity and, where the file has colour, its red, green and blue as
// loaders.gl gives them (8 bits), as read by loaders.gl (its laz-rs loader
// reads LAS 1.4 and point formats 6 and 7), after a line "count N" with the
// header's count. The test copies this file into the
// folder where `npm ci` installed package.json's readers, and runs it there.
// Usage: node read_las.mjs FILE.las
import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {dirname, join} from 'node:path';
import {pathToFileURL} from 'node:url';
import {parse} from '@loaders.gl/core';
import {LAZRsLoader} from '@loaders.gl/las';

// The loader fetches its WebAssembly by URL, which node cannot do for a file: hand it the bytes.
const lasDir = dirname(createRequire(import.meta.url).resolve('@loaders.gl/las'));
const wasmDir = join(lasDir, 'libs/laz-rs-wasm');
const wasm = await import(pathToFileURL(join(wasmDir, 'laz_rs_wasm.js')).href);
wasm.initSync({module: readFileSync(join(wasmDir, 'laz_rs_wasm_bg.wasm'))});

const data = await parse(readFileSync(process.argv[2]), LAZRsLoader,
                         {las: {shape: 'mesh', fp64: true}, worker: false});
const p = data.attributes.POSITION.value;
const intensity = data.attributes.intensity ? data.attributes.intensity.value : null;
const colour = data.attributes.COLOR_0 ? data.attributes.COLOR_0.value : null;
const lines = [`count ${data.header.vertexCount}`];
for (let i = 0; i < p.length; i += 3) {
    let line = `${p[i].toFixed(6)} ${p[i + 1].toFixed(6)} ${p[i + 2].toFixed(6)}`;
    if (intensity)
        line += ` ${intensity[i / 3]}`;
    if (colour)
        line += ` ${colour[(i / 3) * 4]} ${colour[(i / 3) * 4 + 1]} ${colour[(i / 3) * 4 + 2]}`;
    lines.push(line);
}
process.stdout.write(lines.join('\n') + '\n');
