// A WASI runtime for the tests, as a user's would run the module: Node's WASI
// with the process's standard descriptors and the module's exit status.
//   node tests/wasi/wasi.js [--dir DIR]... MODULE [ARG...]
// Each --dir gives the module a folder, as wasmtime's does; none by default.
'use strict';
const fs = require('node:fs');

// Node calls its WASI experimental on standard error, which is the game's.
const emit_warning = process.emitWarning;
process.emitWarning = (warning, ...rest) => {
    if (!String(warning).includes('WASI'))
        emit_warning.call(process, warning, ...rest);
};
// As the game does natively: a file that may grow no more fails the write
// rather than ending the process. Node already ignores SIGPIPE.
process.on('SIGXFSZ', () => {});

const { WASI } = require('node:wasi');
const argv = process.argv.slice(2);
const preopens = {};
while (argv[0] === '--dir' && argv.length > 2) {
    preopens[argv[1]] = argv[1];
    argv.splice(0, 2);
}
const [module_path, ...args] = argv;
const wasi = new WASI({ version: 'preview1', args: [module_path, ...args], env: {}, preopens, returnOnExit: true });
const wasm = new WebAssembly.Module(fs.readFileSync(module_path));
// Node 18 hands out the bare WASI imports; Node 20 the object that holds them.
const imports = wasi.getImportObject ? wasi.getImportObject() : { wasi_snapshot_preview1: wasi.wasiImport };
process.exitCode = wasi.start(new WebAssembly.Instance(wasm, imports));
