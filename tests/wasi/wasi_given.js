// Preloaded by --require: writes what the game's host hands node:wasi's WASI,
// the names of the environment's variables, the directories it opens to the
// module and the arguments, as one line of JSON to the file $WASI_GIVEN, and
// then lets the game run as before. The host under test is guess.js.
'use strict';
const fs = require('node:fs');
const Module = require('node:module');
const load = Module._load;
const given_file = process.env.WASI_GIVEN;
Module._load = function (request, ...rest) {
    const loaded = load.call(this, request, ...rest);
    if (request !== 'node:wasi' && request !== 'wasi')
        return loaded;
    class WASI extends loaded.WASI {
        constructor(options = {}, ...more) {
            fs.writeFileSync(given_file, `${JSON.stringify({
                env: Object.keys(options.env ?? {}).sort(),
                preopens: options.preopens ?? {},
                args: options.args ?? [],
            })}\n`);
            super(options, ...more);
        }
    }
    return { ...loaded, WASI };
};
