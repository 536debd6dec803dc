// What check.mjs plays and in what: the rounds, the console game's answer
// to each worked out here on its own, the page's words in each language, the
// lists of languages that readers' browsers send, the screens' sizes.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// ---- what the console game would answer, worked out here on its own ----

export const two_32 = 2n ** 32n;

export function target_at(seconds) {
    const seed = BigInt.asUintN(32, BigInt(seconds));
    const state = (seed * 214013n + 2531011n) % two_32;
    return Number((state >> 16n) & 0x7fffn) % 10;
}

// The first second after SECONDS whose target is another digit: the clock a
// round moves on to between the load and the guess.
export function later_second(seconds) {
    let later = seconds + 1;
    while (target_at(later) === target_at(seconds))
        later++;
    return later;
}

// ---- the cases ----

// tests/play/readings.txt, the readings that play.sh plays too, for a guess of
// the digit G: {name, value, line}, value a BigInt or null, line the text
// typed. Its INPUT is a printf format; the page always ends the line as Enter
// does, so one line end at the end is dropped, and a reading with a line end
// inside, which no one-line field holds, is left to play.sh.
export const readings_file = process.env.READINGS || path.join(here, 'readings.txt');

export function work_out(expr, g) {
    const big = expr.replace(/\b(0x[0-9a-f]+|[0-9]+)\b/gi, '$1n');
    if (!/^[0-9a-fxn\sg+\-*%()]*$/i.test(big))
        throw new Error(`readings.txt: not an expression in g: ${expr}`);
    return new Function('g', `return ${big};`)(BigInt(g));
}

export function printf_bytes(format) {
    const bytes = [];
    const escapes = { n: 10, t: 9, r: 13, v: 11, f: 12, '\\': 92 };
    for (let i = 0; i < format.length; i++) {
        if (format[i] !== '\\') {
            bytes.push(...new TextEncoder().encode(format[i]));
        } else if (format[i + 1] === 'x') {
            const hex = /^[0-9a-f]{1,2}/i.exec(format.slice(i + 2))[0];
            bytes.push(parseInt(hex, 16));
            i += 1 + hex.length;
        } else {
            bytes.push(escapes[format[++i]]);
        }
    }
    return new Uint8Array(bytes);
}

export function readings(g) {
    const rows = [];
    for (const raw of readFileSync(readings_file, 'utf8').split('\n')) {
        if (raw === '' || raw.startsWith('#'))
            continue;
        const row = raw.replace(/\{(x:)?([^{}]*)\}/g, (_, hex, expr) =>
            hex ? work_out(expr, g).toString(16).padStart(2, '0') : String(work_out(expr, g)));
        const [name, value, format] = row.split('|');
        let bytes = printf_bytes(format);
        if (bytes.at(-1) === 10)
            bytes = bytes.subarray(0, -1);
        if (bytes.includes(10) || bytes.includes(13))
            continue;
        rows.push({ name, value: value === 'none' ? null : BigInt(value),
            line: new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes) });
    }
    if (rows.length === 0)
        throw new Error(`${readings_file}: no readings to type`);
    return rows;
}

// Every reading for a guess of 7 at 12 s (target 7); those that read as no
// number for a guess of 0 at 16 s too (target 0), which they must not match.
// Each reading at each clock is play.sh's, under Node; here the question is
// whether the page hands the module its line, as UTF-8, and its clock.
export const reading_clock = 12;
export const no_number_clock = 16;
export const edge_clocks = [0, 1, 1000000000, 2147483647, 2147483648, 4294967296, 4294967308];
export const ways = ['enter', 'click', 'tab_space', 'tab_enter'];

// Lines that only the page plays. White space alone is no guess: the
// console game reads past it, line ends too, and waits for the number, so
// Enter on it plays no round and the digit typed after it plays; white
// space before a non-number, and a space that is not C's, are a guess.
export const page_lines = [
    { name: 'spaces only', value: 'blank', line: '   ' },
    { name: 'a tab between spaces only', value: 'blank', line: ' \t ' },
    { name: 'spaces, then a letter', value: null, line: '  x' },
    { name: 'a no-break space alone', value: null, line: '\u00a0' },
];

// FNV-1a of TEXT's UTF-8: the same number for the same text on every
// machine and in every run.
export function stable_hash(text) {
    let hash = 0x811c9dc5;
    for (const byte of new TextEncoder().encode(text))
        hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
    return hash;
}

// Each round's way of playing and its language follow from its own name
// alone, so that a row put in, taken out or moved renames no other check.
export function make_cases() {
    const cases = [];
    const at = (seconds, { name, value, line }) =>
        ({ name: `${name} (${JSON.stringify(line)}) at ${seconds} s`, line, seconds,
            blank: /^[\t ]*$/.test(line),
            want: value === BigInt(target_at(seconds)) || /^[\t ]*$/.test(line) ? 'Richtig' : 'Falsch' });
    const empty = new Map(readings(target_at(no_number_clock)).map(row => [row.name, row]));
    for (const row of readings(target_at(reading_clock))) {
        cases.push(at(reading_clock, row));
        if (row.value === null)
            cases.push(at(no_number_clock, empty.get(row.name)));
    }
    for (const seconds of edge_clocks) {
        const target = target_at(seconds);
        cases.push(at(seconds, { name: 'the target', value: BigInt(target), line: String(target) }));
        cases.push(at(seconds, { name: 'another digit', value: BigInt((target + 5) % 10), line: String((target + 5) % 10) }));
    }
    for (const row of page_lines)
        cases.push(at(reading_clock, row));
    const langs = Object.keys(languages);
    return cases.map(round => {
        const hash = stable_hash(round.name);
        return { ...round, way: ways[hash % ways.length], lang: langs[Math.floor(hash / ways.length) % langs.length],
            later: later_second(round.seconds) };
    });
}

// What the page says in each language it speaks: the reader's language is
// German where the browser puts German before English, English elsewhere.
// The German reader's browser asks for French first, which the page does
// not speak (MiniBrowser takes its locale's language alone); the English
// reader's MiniBrowser, in the C locale, asks for none the page speaks.
// words: every text the page shows or gives a screen reader, as the reader
// of that language must get it; a range's spaces do not break (\u00a0).
// range: the range as the rules and the label write it.
export const languages = {
    en: { browser: 'en-US', browsers: 'en-US', go: 'Guess', again: 'New game', heading: 'Guess the digit',
        gloss: { Richtig: ' (right)', Falsch: ' (wrong)' }, range: '0\u00a0to\u00a09',
        words: { title: 'guess – Guess the digit', heading: 'Guess the digit',
            hint: 'I have thought of a digit from 0\u00a0to\u00a09. You have one guess.',
            label: 'Your number from 0\u00a0to\u00a09', go: 'Guess', again: 'New game', langs: 'Language' } },
    de: { browser: 'de-DE', browsers: 'fr-FR,de-DE,en-US', go: 'Raten', again: 'Neues Spiel', heading: 'Rate die Ziffer',
        gloss: { Richtig: '', Falsch: '' }, range: '0\u00a0bis\u00a09',
        words: { title: 'guess – Rate die Ziffer', heading: 'Rate die Ziffer',
            hint: 'Ich habe mir eine Ziffer von 0\u00a0bis\u00a09 ausgedacht. Du hast einen Versuch.',
            label: 'Deine Zahl von 0\u00a0bis\u00a09', go: 'Raten', again: 'Neues Spiel', langs: 'Sprache' } },
};

// The language switch's buttons, each named in its own language, whatever
// the page speaks.
export const switch_names = { en: 'English', de: 'Deutsch' };

// The lists of languages that readers' browsers send (navigator.languages),
// and the language the page should speak for each: the first in the list
// that it has a text in, whatever the region, script or case, and English
// where none is. Tried on the page's own choice, in each engine.
export const language_lists = [
    { languages: ['de-DE', 'de', 'en-US', 'en'], want: 'de' },
    { languages: ['de'], want: 'de' },
    { languages: ['de-AT'], want: 'de' },
    { languages: ['de-CH', 'fr-CH'], want: 'de' },
    { languages: ['de-Latn-DE-1996'], want: 'de' },
    { languages: ['DE-de'], want: 'de' },
    { languages: ['en-GB', 'de'], want: 'en' },
    { languages: ['en-US'], want: 'en' },
    { languages: ['fr-FR', 'fr', 'de'], want: 'de' },
    { languages: ['nl-BE', 'fr-BE', 'de-BE', 'en'], want: 'de' },
    { languages: ['gsw-CH', 'de-CH'], want: 'de' },
    { languages: ['es-419', 'en'], want: 'en' },
    { languages: ['fr'], want: 'en' },
    { languages: ['zh-Hans-CN'], want: 'en' },
    // A language whose tag begins as German's does, and one as English's.
    { languages: ['den', 'de'], want: 'de' },
    { languages: ['enm', 'de'], want: 'de' },
    { languages: [], want: 'en' },
    // A browser older than navigator.languages has navigator.language alone.
    { languages: null, language: 'de-AT', want: 'de' },
    { languages: null, language: 'fr', want: 'en' },
    { languages: null, language: '', want: 'en' },
];

// A phone's screen: a small one, as wide as most phones are narrow, at a
// phone's density.
export const phone = { width: 360, height: 740, scale: 3 };
export const phone_shot = { width: 390, height: 844, scale: 3 };
export const desktop = { width: 1280, height: 800, scale: 1 };
