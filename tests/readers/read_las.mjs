// Prints every point of a LAS file as "x y z" with six decimals, as read by
// loaders.gl (its laz-rs loader reads LAS 1.4 and point format 6), after a
// line "count N" with the header's count. The test copies this file into the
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
const lines = [`count ${data.header.vertexCount}`];
for (let i = 0; i < p.length; i += 3)
    lines.push(`${p[i].toFixed(6)} ${p[i + 1].toFixed(6)} ${p[i + 2].toFixed(6)}`);
process.stdout.write(lines.join('\n') + '\n');
