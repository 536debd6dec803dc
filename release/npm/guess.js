#!/usr/bin/env node
// guess, the console game, as its WebAssembly module (guess.wasm, beside this
// file) run by Node's WASI: the same bytes on standard output on any system
// and processor that Node 18 or later runs on.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

// Node calls its WASI experimental, on standard error; the verdict is all that
// the game ever writes.
const emit_warning = process.emitWarning;
process.emitWarning = (warning, ...rest) => {
    if (!String(warning).includes('WASI'))
        emit_warning.call(process, warning, ...rest);
};
// As the game does natively: a file that may grow no more fails the write,
// rather than ending the process. Node already ignores SIGPIPE.
if (process.platform !== 'win32')
    process.on('SIGXFSZ', () => {});

// A Node without WASI, or older than the first one tested, plays no game: it
// says which Node the game needs, and ends with a status that says so.
let WASI;
try {
    ({ WASI } = require('node:wasi'));
} catch {}
if (!WASI || Number(process.versions.node.split('.')[0]) < 18) {
    process.stderr.write(`guess: needs Node 18 or later, with node:wasi; this is Node ${process.version}\n`);
    process.exit(2);
}
const wasi = new WASI({ version: 'preview1', args: ['guess', ...process.argv.slice(2)], env: {}, returnOnExit: true });
const wasm = new WebAssembly.Module(fs.readFileSync(path.join(__dirname, 'guess.wasm')));
// Node 18 hands out the bare WASI imports; Node 20 the object that holds them.
const imports = wasi.getImportObject ? wasi.getImportObject() : { wasi_snapshot_preview1: wasi.wasiImport };
process.exitCode = wasi.start(new WebAssembly.Instance(wasm, imports));
