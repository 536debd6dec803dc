// Preloaded by --require: a Node without node:wasi, as one built without it,
// or one older than WASI, meets the game. Every other module loads as before.
'use strict';
const Module = require('node:module');
const load = Module._load;
Module._load = function (request, ...rest) {
    if (request === 'node:wasi' || request === 'wasi')
        throw Object.assign(new Error(`Cannot find module '${request}'`), { code: 'MODULE_NOT_FOUND' });
    return load.call(this, request, ...rest);
};
