#!/usr/bin/env node
// guess, the console game, as its WebAssembly module (guess.wasm, beside this
// file) run by Node's WASI: the same bytes on standard output on any system
// and processor that Node 20 runs on.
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

const { WASI } = require('node:wasi');
const wasi = new WASI({ version: 'preview1', args: ['guess', ...process.argv.slice(2)], env: {}, returnOnExit: true });
const wasm = new WebAssembly.Module(fs.readFileSync(path.join(__dirname, 'guess.wasm')));
process.exitCode = wasi.start(new WebAssembly.Instance(wasm, wasi.getImportObject()));
