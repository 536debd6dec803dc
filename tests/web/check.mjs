// Plays the web page of the game in the three browser engines as a person
// would: Chromium (Blink) and Firefox (Gecko) driven by puppeteer-core, and
// WebKitGTK's MiniBrowser (WebKit) over W3C WebDriver, by selenium-webdriver
// talking to WebKitWebDriver under xvfb-run. In each, in English and in
// German: types a line, presses Enter or the button, reads the verdict;
// checks that the page fits a phone, passes axe's WCAG 2 A and AA rules and
// reaches nothing beyond itself; tries the page's choice of language on the
// lists of languages that readers' browsers send; and leaves screenshots in
// OUTDIR.
//   DESCRIPTORS=HELPER node check.mjs [--list] [--only PATTERN] PAGE.html OUTDIR
// Browsers: $CHROMIUM, $FIREFOX and $MINIBROWSER, else Debian's; $ENGINES,
// a list such as "chromium,webkit", runs those alone.
//
// The run is made of steps, a round or a group of checks each, named as its
// failures are, "BROWSER: LANG: STEP" ("webkit: de: the target ("7") at 0
// s"); --list prints each with its number of checks and runs nothing.
// --only PATTERN (or $GUESS_ONLY) runs only the steps whose name holds
// PATTERN, or, where it has a * or a ?, matches it whole as a glob; the name
// of a round's check, as the log prints it, selects that round:
//   --only webkit            every step in WebKit
//   --only 'firefox: de: *'  Firefox's German steps
//   --only 'at 0 s'          the rounds at that clock, in every browser
// A step not selected is not run and prints nothing, and a browser with no
// step selected is not started; a PATTERN that selects nothing fails. From
// make: make check-web GUESS_ONLY='webkit: de: *'.
//
// Every step has a deadline, kept by the tests' helper (tests/harness/descriptors.cpp,
// HELPER), as the shell's runs have theirs: it counts the machine's time, so
// that a step on a machine busy with the rest of make check, or whose host
// takes its processors, does not pass for one that hangs. A step that hangs,
// or a key that the browser drops, has the step played again in a new page,
// once; a browser that does not start in time is started once more. Each
// replay says so, "# replayed: BROWSER: STEP: WHY", which the table counts.
// Each step makes the checks it says it does, whatever fails: a step that
// fails fills its checks not made with failures, and a browser that does not
// start fails each check of its steps, so the count of checks never depends
// on what failed.
import { spawn, execFileSync } from 'node:child_process';
import { accessSync, constants, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { Builder, Key } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
// The deadlines, in seconds of the machine's time (the helper's). Generous: a
// round that takes a second alone has taken 15 s on a busy machine.
// WEB_STEP_S makes it shorter, to see a page that hangs fail sooner.
const step_s = Number(process.env.WEB_STEP_S) || 60;
const launch_s = 60;
// A wait for the page, where a whole round in Chromium has taken 8 s on a
// busy machine.
const focus_s = 20;
// A backstop only: a step that hangs fails at its own deadline. A busy machine,
// with the rest of make check beside it, has made a whole run take minutes.
const run_s = 900;
// The status and the words of the helper for a run it stopped.
const hung_status = 124;
const helper = process.env.DESCRIPTORS;

// ---- what the console game would answer, worked out here on its own ----

const two_32 = 2n ** 32n;

function target_at(seconds) {
    const seed = BigInt.asUintN(32, BigInt(seconds));
    const state = (seed * 214013n + 2531011n) % two_32;
    return Number((state >> 16n) & 0x7fffn) % 10;
}

// The first second after SECONDS whose target is another digit: the clock a
// round moves on to between the load and the guess.
function later_second(seconds) {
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
const readings_file = process.env.READINGS || path.join(here, 'readings.txt');

function work_out(expr, g) {
    const big = expr.replace(/\b(0x[0-9a-f]+|[0-9]+)\b/gi, '$1n');
    if (!/^[0-9a-fxn\sg+\-*%()]*$/i.test(big))
        throw new Error(`readings.txt: not an expression in g: ${expr}`);
    return new Function('g', `return ${big};`)(BigInt(g));
}

function printf_bytes(format) {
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

function readings(g) {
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
const reading_clock = 12;
const no_number_clock = 16;
const edge_clocks = [0, 1, 1000000000, 2147483647, 2147483648, 4294967296, 4294967308];
const ways = ['enter', 'click', 'tab_space', 'tab_enter'];

function make_cases() {
    const cases = [];
    const at = (seconds, { name, value, line }) =>
        ({ name: `${name} (${JSON.stringify(line)}) at ${seconds} s`, line, seconds,
            want: value === BigInt(target_at(seconds)) ? 'Richtig' : 'Falsch' });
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
    return cases.map((round, i) => ({ ...round, way: ways[i % ways.length], later: later_second(round.seconds) }));
}

// What the page says in each language it speaks: the reader's language is
// German where the browser puts German before English, English elsewhere.
// The German reader's browser asks for French first, which the page does
// not speak (MiniBrowser takes its locale's language alone); the English
// reader's MiniBrowser, in the C locale, asks for none the page speaks.
const languages = {
    en: { browser: 'en-US', browsers: 'en-US', go: 'Guess', again: 'New game', heading: 'Guess the digit',
        gloss: { Richtig: ' (right)', Falsch: ' (wrong)' } },
    de: { browser: 'de-DE', browsers: 'fr-FR,de-DE,en-US', go: 'Raten', again: 'Neues Spiel', heading: 'Rate die Ziffer',
        gloss: { Richtig: '', Falsch: '' } },
};

// The lists of languages that readers' browsers send (navigator.languages),
// and the language the page should speak for each: the first in the list
// that it has a text in, whatever the region, script or case, and English
// where none is. Tried on the page's own choice, in each engine.
const language_lists = [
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
const phone = { width: 360, height: 740, scale: 3 };
const phone_shot = { width: 390, height: 844, scale: 3 };
const desktop = { width: 1280, height: 800, scale: 1 };

// ---- driving a page ----

// Runs in the page before its own scripts (in Chromium and Firefox): a clock
// stopped at ms, which the test moves on by test_clock.ms.
function preload(ms) {
    const real = Date;
    const clock = { ms };
    class frozen extends real {
        constructor(...args) {
            if (args.length === 0)
                super(clock.ms);
            else
                super(...args);
        }
        static now() { return clock.ms; }
    }
    globalThis.Date = frozen;
    Object.defineProperty(globalThis, 'test_clock', { value: clock });
}

// Runs in the page, in Chromium and Firefox before its own scripts: keeps
// every report of the page's Content-Security-Policy.
function watch_policy() {
    if (globalThis.test_reports)
        return;
    const reports = [];
    Object.defineProperty(globalThis, 'test_reports', { value: reports });
    addEventListener('securitypolicyviolation',
        event => reports.push(`${event.effectiveDirective} ${event.blockedURI}`), true);
}

// A page with a viewport tag and nothing else, in the scratch folder.
let holder_url = null;

// Each driver gives the same few acts: open (the clock at a second), move the
// clock, type, press a key, click, focus, run a function in the page, size
// the view, take a screenshot, follow a link.
function puppeteer_driver(page, is_chromium) {
    let script = null;
    const watch = page.evaluateOnNewDocument(watch_policy);
    // Waited for by the first open; a page closed first must not end the run.
    watch.catch(() => {});
    const d = {
        page,
        keys_press_buttons: is_chromium,
        async open(url, seconds) {
            await watch;
            if (script)
                await page.removeScriptToEvaluateOnNewDocument(script.identifier);
            script = await page.evaluateOnNewDocument(preload, seconds * 1000);
            await page.goto(url, { waitUntil: 'load' });
        },
        move_clock: seconds => page.evaluate(ms => { globalThis.test_clock.ms = ms; }, seconds * 1000),
        // A tab typed as a key would move the focus on, so it goes in as text.
        async type(line) {
            await page.focus('#line');
            for (const char of line) {
                if (char === '\t')
                    await page.keyboard.sendCharacter(char);
                else
                    await page.keyboard.type(char);
            }
        },
        press: key => page.keyboard.press(key),
        click: selector => page.click(selector),
        focus: selector => page.focus(selector),
        run: (fn, ...args) => page.evaluate(fn, ...args),
        run_source: source => page.evaluate(source),
        // Chromium emulates a phone: its layout viewport, touch and density,
        // where the viewport tag counts. Firefox takes the size and density,
        // and its meta-viewport preference makes it lay the page out as on
        // Android; touch it does not emulate over BiDi.
        async view(size) {
            // Firefox 153 ends the page that its viewport is set on when
            // that page has no viewport tag and the preference is on, so it
            // is set on one that has.
            if (!is_chromium)
                await page.goto(holder_url);
            await page.setViewport({ width: size.width, height: size.height, deviceScaleFactor: size.scale,
                ...(is_chromium ? { isMobile: size !== desktop, hasTouch: size !== desktop } : {}) });
            return size.width;
        },
        screenshot: file => page.screenshot({ path: file }),
        follow: async act => { await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), act()]); },
        scheme: value => page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value }]),
        close: () => page.close(),
    };
    return d;
}

// What a tab typed as text does: WebKit's insertText command would put it
// in a styled element, which the page's policy rightly refuses.
function insert_text(char) {
    const line = document.getElementById('line');
    line.setRangeText(char, line.selectionStart, line.selectionEnd, 'end');
    line.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: char, bubbles: true }));
}

// libfaketime reads the clock file again at every call for the time, from
// every thread of every process of the browser: the file is replaced whole,
// by a rename, so that none of them ever reads it half written, which would
// give it no time at all.
function set_clock_file(clock_file, seconds) {
    const next = `${clock_file}.next`;
    writeFileSync(next, new Date(seconds * 1000).toISOString().replace('T', ' ').replace(/\.\d+Z$/, '\n'));
    renameSync(next, clock_file);
}

// WebKit has no script to run before a page's own over classic WebDriver,
// so its clock is stopped from outside: MiniBrowser runs under libfaketime,
// which reads the time from a file on each call, and the test writes the
// file. Its reports are watched from just after the load, once the page's
// script has run.
function webdriver_driver(driver, clock_file) {
    const set_clock = seconds =>
        set_clock_file(clock_file, seconds);
    const run = (fn, ...args) => driver.executeScript(`return (${fn}).apply(null, arguments);`, ...args);
    const keys = { Enter: Key.ENTER, Tab: Key.TAB, ' ': ' ' };
    let chrome = null;
    const d = {
        driver,
        async open(url, seconds) {
            set_clock(seconds);
            await driver.get(url);
            await run(watch_policy);
        },
        move_clock: async seconds => set_clock(seconds),
        // WebDriver types each character as a key, a tab too, which moves
        // the focus on: a tab goes in as text, as insertText puts it in.
        async type(line) {
            await run(() => document.getElementById('line').focus());
            for (const char of line) {
                if (char === '\t')
                    await run(insert_text, char);
                else
                    await driver.actions().sendKeys(char).perform();
            }
        },
        press: key => driver.actions().sendKeys(keys[key]).perform(),
        click: async selector => (await driver.findElement({ css: selector })).click(),
        focus: selector => run(s => document.querySelector(s).focus(), selector),
        run,
        run_source: source => driver.executeScript(source),
        // GTK's WebKit lays a page out as on a desktop, the viewport tag
        // aside, and MiniBrowser's window is no narrower than its toolbar:
        // a window as near the phone's width as that is as near as it comes,
        // and the width the page has is the window's.
        async view(size) {
            chrome ??= await run(() => ({ width: outerWidth - innerWidth, height: outerHeight - innerHeight }));
            await driver.manage().window().setRect({ width: size.width + chrome.width, height: size.height + chrome.height });
            return run(() => innerWidth);
        },
        screenshot: async file => writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64')),
        async follow(act) {
            await run(() => { globalThis.test_left = false; });
            await act();
            await wait_until(d, () => globalThis.test_left === undefined && document.readyState === 'complete',
                step_s, 'the new page loaded');
            await run(watch_policy);
        },
        scheme: async () => { throw new Error('no colour scheme to emulate'); },
        close: () => driver.quit(),
    };
    return d;
}

async function submit(d, way) {
    if (way === 'enter')
        return d.press('Enter');
    if (way === 'click')
        return d.click('#go');
    await d.press('Tab');
    // WebKit moves the focus a moment after the key's action has returned,
    // and on a busy machine WebKitGTK 2.54 drops one of the first few Tabs
    // of a new MiniBrowser now and then, the focus left in the field, where
    // the same round in a new one passes.
    const on_button = () => document.activeElement?.id === 'go';
    if (!await d.run(on_button) && !await wait_until(d, on_button, focus_s, 'the focus on the button').then(() => true, () => false)) {
        const where = await d.run(() => document.activeElement?.id || document.activeElement?.tagName || 'nothing');
        throw lost(`Tab from the field did not reach the button in ${focus_s} s: the focus is on ${where}`);
    }
    // Firefox 153 takes a key on a focused button over WebDriver BiDi, key
    // events and all, but does not press the button: there, once Tab has
    // reached it, it is clicked.
    if (d.keys_press_buttons === false)
        return d.click('#go');
    await d.press(way === 'tab_space' ? ' ' : 'Enter');
}

async function wait_verdict(d) {
    await wait_until(d, () => document.getElementById('verdict')?.textContent !== '', step_s, 'the verdict');
    return round_state(d);
}

function round_state(d) {
    return d.run(() => {
        const verdict = document.getElementById('verdict');
        const again = document.getElementById('again');
        return {
            line_disabled: document.getElementById('line').disabled,
            go_disabled: document.getElementById('go').disabled,
            again_shown: again !== null && again.getClientRects().length > 0,
            again_focused: document.activeElement === again,
            live: verdict.getAttribute('role') === 'status' || verdict.getAttribute('aria-live') === 'polite',
            verdict: verdict.textContent,
            word: document.getElementById('word')?.textContent ?? null,
            word_lang: document.getElementById('word')?.lang ?? null,
            gloss: document.getElementById('gloss')?.textContent ?? '',
            reports: globalThis.test_reports ?? null,
        };
    });
}

// A failure that a slip of the browser's explains, not the page: a step
// that hangs, as WebKitGTK 2.54's has in one round of some hundreds on a busy
// machine, or a key that it dropped. Its step is played once more.
function lost(message) {
    return Object.assign(new Error(message), { lost: true });
}

// What the helper said of a run that it stopped at its deadline: "still
// running after N s", as tests/harness/deadline.sh's ran_over reads it.
function ran_over(said) {
    return /^descriptors: .* (still running .*)$/m.exec(said)?.[1] ?? `ended, saying ${JSON.stringify(said.trim())}`;
}

// A deadline of SECONDS of the machine's time: the helper's, kept on a child
// that waits for ever, "descriptors deadline SECONDS sleep infinity", whose
// end with the helper's status for a hang is the deadline passed; a spawn
// costs a millisecond. ended rejects then, as a slip (lost), or where the
// helper failed; stop ends the child, and ended never settles after it.
function deadline(seconds, what) {
    let stopped = false;
    let child;
    const ended = new Promise((_, reject) => {
        child = spawn(helper, ['deadline', String(seconds), 'sleep', 'infinity'], { stdio: ['ignore', 'ignore', 'pipe'] });
        let said = '';
        child.stderr.setEncoding('utf8').on('data', text => { said += text; });
        child.on('error', error => {
            stopped = true;
            reject(new Error(`the deadlines' helper ${helper}: ${error.message}`));
        });
        child.on('close', (status, signal) => {
            if (stopped)
                return;
            reject(status === hung_status ?
                lost(`${what ? `${what}: ` : ''}${ran_over(said)}, past its deadline of ${seconds} s of the machine's time`) :
                new Error(`the deadlines' helper ended with ${status ?? signal}: ${said.trim()}`));
        });
    });
    return {
        ended,
        stop() {
            stopped = true;
            child.kill();
        },
    };
}

// Resolves as PROMISE does, or rejects once SECONDS of the machine's time
// have passed; then the caller closes the page it drives before anything
// else runs.
function within(seconds, promise, what) {
    const late = deadline(seconds, what);
    return Promise.race([promise, late.ended]).finally(() => late.stop());
}

// Waits until FN, run in the page, is true, asking every 50 ms, for up to
// SECONDS of the machine's time: one clock for every engine, as the
// drivers' own waits count the wall's.
async function wait_until(d, fn, seconds, what) {
    let over = false;
    const asking = (async () => {
        while (!over && !await d.run(fn))
            await new Promise(resolve => setTimeout(resolve, 50));
    })();
    try {
        await within(seconds, asking, `waiting for ${what}`);
    } finally {
        over = true;
        asking.catch(() => {});
    }
}

// ---- one browser ----

// Each check a TAP line of its own, named by its browser, numbered across
// the browsers that run side by side; a failure says what it got, as a
// comment under it.
let tap_count = 0;
function tap(result, text) {
    console.log(`${result} ${++tap_count} - ${text}`);
}

function make_tally(browser_name) {
    const tally = { browser_name, passed: 0, failed: 0, skipped: 0, replays: 0, doing: 'starting', round_ms: [],
        plan: [] };
    tally.check = (what, ok, got, want) => {
        if (ok) {
            tally.passed++;
            tap('ok', `${browser_name}: ${what}`);
        } else {
            tally.failed++;
            tap('not ok', `${browser_name}: ${what}`);
            console.log(`# FAIL: ${browser_name}: ${what}: got ${got}, want ${want}`);
        }
        return ok;
    };
    tally.skip = (what, why) => {
        tally.skipped++;
        tap('ok', `${browser_name}: ${what} # SKIP ${why}`);
    };
    // A step played again, as tests/harness/lib.sh's replayed says it.
    tally.replayed = (what, why) => {
        tally.replays++;
        console.log(`# replayed: ${browser_name}: ${what}: ${why}`);
    };
    return tally;
}

// The checks of one try of a step, kept until the try is over: a try that
// is played again leaves none, and one abandoned at its deadline, whose
// work may still be running, makes none after it.
function make_attempt(tally, item) {
    const lines = [];
    const attempt = { over: false, round_ms: tally.round_ms };
    attempt.check = (what, ok, got, want) => {
        if (attempt.over)
            console.log(`note: after its step: ${tally.browser_name}: ${what}`);
        else
            lines.push(() => tally.check(what, ok, got, want));
        return ok;
    };
    attempt.skip = (what, why) => {
        if (!attempt.over)
            lines.push(() => tally.skip(what, why));
    };
    // Ends the try and reports its checks; a try that failed with WHY fills
    // the checks its step did not make with failures, the first named as
    // the step.
    attempt.report = why => {
        attempt.over = true;
        lines.forEach(line => line());
        not_made(tally, item, lines.length, why, why !== undefined);
    };
    return attempt;
}

// Fails each check of ITEM from the one after its first MADE on, as not made
// for WHY; where first_is_step, the first of them is named as the step, as a
// step that failed is. A step that made as many checks as it says passes
// here, and one that made more fails, named.
function not_made(tally, item, made, why, first_is_step) {
    const { lang, step } = item;
    item.done = true;
    if (made > step.checks && why === undefined) {
        tally.check(`${lang}: ${step.what}`, false, `${made} checks`, `the ${step.checks} that its plan says`);
        return;
    }
    if (made >= step.checks && why === undefined)
        return;
    if (step.skip) {
        tally.skip(`${lang}: ${step.what}`, step.skip);
        return;
    }
    const reason = why ?? `the step ended with ${made} of its ${step.checks} checks made`;
    for (let n = made + 1; n <= Math.max(step.checks, made + 1); n++) {
        const name = n === made + 1 && first_is_step ? `${lang}: ${step.what}` :
            `${lang}: ${step.what}: check ${n} of ${step.checks}, not made`;
        tally.check(name, false, n === made + 1 ? reason : 'as above', 'no error');
    }
}

// Fails every check of the steps of TALLY's plan (in LANG, where given) not
// yet reported, for WHY.
function abandon(tally, why, lang) {
    for (const item of tally.plan.filter(item => !item.done && (!lang || item.lang === lang)))
        not_made(tally, item, 0, why, false);
}

// A step that fails or runs out of time has its page closed and a new one
// opened, so that nothing it left running drives the next step's page. A
// browser that slips once, in a step that hangs or a key that it drops,
// has the step again in a new page, once; a page at fault fails it again.
async function step(tally, browser, item) {
    const { lang, step: { what, work } } = item;
    for (let tries = 2; ; tries--) {
        tally.doing = `${lang}: ${what}`;
        const attempt = make_attempt(tally, item);
        const running = work(browser.d, attempt);
        try {
            await within(step_s, running, '');
            attempt.report();
            return;
        } catch (error) {
            attempt.over = true;
            running.catch(() => {});
            const message = first_line(error);
            try {
                await renew(tally, browser, what);
            } catch (renewing) {
                attempt.report(message);
                throw renewing;
            }
            if (error?.lost && tries > 1) {
                tally.replayed(`${lang}: ${what}`, `${message}; played again in a new page`);
                continue;
            }
            attempt.report(message);
            return;
        }
    }
}

function first_line(error) {
    return String(error?.message ?? error).split('\n')[0];
}

// What START(ctl) makes, a browser or a page, within the launch's deadline;
// one that has not come in time is abandoned (ctl.over, and what it makes
// after all handed to ABANDONED) and asked for once more, said as a replay
// of WHAT; one that has not come twice is lost.
async function start_twice(tally, what, start, abandoned, again) {
    for (let tries = 2; ; tries--) {
        const ctl = { over: false };
        const starting = start(ctl);
        try {
            return await within(launch_s, starting, '');
        } catch (error) {
            ctl.over = true;
            starting.then(abandoned, () => {});
            if (!error?.lost || tries <= 1)
                throw error;
            tally.replayed(what, `${first_line(error)}; ${again}`);
        }
    }
}

// A new page, or session, for the next try.
function renew(tally, browser, what) {
    return start_twice(tally, `${browser.lang}: renewing the page after ${what}`, ctl => browser.renew(ctl), () => {},
        'asked once more');
}

// The browser started for LANG; one that starts only after its deadline is
// ended then.
function launch(tally, spec, lang) {
    tally.doing = `${lang}: launching ${spec.name}`;
    return start_twice(tally, tally.doing, ctl => spec.launch(lang, ctl), browser => browser.end(), 'started once more');
}

async function play_round(d, tally, url, lang, round) {
    const started = performance.now();
    const text = languages[lang];
    await d.open(url, round.seconds);
    // The game fixes its digit when it starts, before the player types.
    await d.move_clock(round.later);
    await d.type(round.line);
    const typed = await d.run(() => document.getElementById('line').value);
    tally.check(`${lang}: ${round.name}: typed`, typed === round.line, JSON.stringify(typed), JSON.stringify(round.line));
    await submit(d, round.way);
    const state = await wait_verdict(d);
    tally.check(`${lang}: ${round.name} (${round.way}), the clock moved on to ${round.later} s`, state.word === round.want,
        JSON.stringify(state.verdict), JSON.stringify(round.want));
    tally.check(`${lang}: ${round.name}: the verdict in German, its meaning beside it`,
        state.word_lang === 'de' && state.gloss === text.gloss[round.want] && state.verdict === round.want + state.gloss,
        JSON.stringify(state), `word lang de, gloss ${JSON.stringify(text.gloss[round.want])}`);
    const over = state.line_disabled && state.go_disabled && state.again_shown && state.again_focused && state.live;
    tally.check(`${lang}: ${round.name}: round over`, over, JSON.stringify(state),
        'field and button disabled, live verdict, the new game link shown and focused');
    tally.check(`${lang}: ${round.name}: no policy report`, state.reports?.length === 0, JSON.stringify(state.reports), '[]');
    tally.round_ms.push(performance.now() - started);
}

// Once the verdict is in, nothing may play again; the link gives a new round.
async function check_new_game(d, tally, url, lang) {
    await d.open(url, 12);
    await d.type('7');
    await d.press('Enter');
    const first = await wait_verdict(d);
    await d.click('#go').catch(() => {});
    await d.run(() => document.getElementById('round').requestSubmit());
    const after = await round_state(d);
    const value = await d.run(() => document.getElementById('line').value);
    tally.check(`${lang}: second round refused`,
        after.verdict === first.verdict && after.line_disabled && after.go_disabled && value === '7',
        JSON.stringify({ ...after, value }), `verdict ${JSON.stringify(first.verdict)} kept, field and button disabled`);
    await d.focus('#again');
    await d.follow(() => d.press('Enter'));
    const fresh = await d.run(() => ({
        line_enabled: !document.getElementById('line').disabled,
        go_enabled: !document.getElementById('go').disabled,
        line: document.getElementById('line').value,
        verdict: document.getElementById('verdict').textContent,
        again_hidden: document.getElementById('next').hidden,
    }));
    tally.check(`${lang}: the new game link gives a fresh round`,
        fresh.line_enabled && fresh.go_enabled && fresh.line === '' && fresh.verdict === '' && fresh.again_hidden,
        JSON.stringify(fresh), 'field and button enabled, empty, no verdict');
}

// The page's words, its lang, and its field: a number's keypad on a text
// field, whose Enter plays (inputmode, enterkeyhint).
async function check_words(d, tally, url, lang) {
    const text = languages[lang];
    await d.open(url, 12);
    const got = await d.run(() => {
        const line = document.getElementById('line');
        return {
            lang: document.documentElement.lang,
            languages: navigator.languages,
            heading: document.getElementById('heading').textContent,
            go: document.getElementById('go').textContent,
            again: document.getElementById('again').textContent,
            type: line.type,
            inputmode: line.inputMode,
            enterkeyhint: line.enterKeyHint ?? line.getAttribute('enterkeyhint'),
        };
    });
    tally.check(`${lang}: the page speaks ${lang}`,
        got.lang === lang && got.heading === text.heading && got.go === text.go && got.again === text.again,
        JSON.stringify(got), JSON.stringify({ lang, ...text, gloss: undefined }));
    tally.check(`${lang}: a text field with a number's keypad, Enter to play`,
        got.type === 'text' && got.inputmode === 'numeric' && got.enterkeyhint === 'go',
        JSON.stringify(got), 'type text, inputmode numeric, enterkeyhint go');
}

// The page may reach nothing: a fetch and an image, of data: URLs that any
// page may otherwise load and of a server of the test's own on the
// loopback, are refused, each with a report, and the server hears nothing.
async function check_policy(d, tally, url, lang, server) {
    await d.open(url, 12);
    const heard = server.heard.length;
    const got = await d.run(async where => {
        const settle = () => new Promise(resolve => setTimeout(resolve, 200));
        const fetched = await Promise.all(['data:text/plain,reached', where + 'fetch'].map(target =>
            fetch(target).then(() => 'fetched', () => 'refused')));
        const images = await Promise.all(['data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7',
            where + 'image'].map(target => new Promise(resolve => {
            const img = new Image();
            img.onload = () => resolve('loaded');
            img.onerror = () => resolve('refused');
            img.src = target;
        })));
        await settle();
        return { fetched, images, reports: globalThis.test_reports };
    }, server.url);
    await new Promise(resolve => setTimeout(resolve, 200));
    const reached = server.heard.slice(heard);
    tally.check(`${lang}: a fetch from the page refused by its policy`,
        got.fetched.every(how => how === 'refused') && got.reports.filter(r => r.startsWith('connect-src ')).length === 2 &&
        reached.every(request => !request.endsWith('fetch')),
        JSON.stringify({ ...got, reached }), 'both refused, each with a connect-src report, the server not reached');
    tally.check(`${lang}: an image in the page refused by its policy`,
        got.images.every(how => how === 'refused') && got.reports.filter(r => r.startsWith('img-src ')).length === 2 &&
        reached.every(request => !request.endsWith('image')),
        JSON.stringify({ ...got, reached }), 'both refused, each with an img-src report, the server not reached');
}

async function check_axe(d, tally, axe_source, when) {
    await d.run_source(axe_source);
    const found = await d.run(() => globalThis.axe.run(document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa'] },
    }).then(result => ({
        violations: result.violations.map(v => `${v.id} at ${v.nodes.map(n => n.target.join(' ')).join(', ')}`),
        passes: result.passes.length,
    })));
    tally.check(`axe ${when}`, found.violations.length === 0, found.violations.join('; '), 'no violations');
    tally.check(`axe ${when} inspected`, found.passes > 0, `${found.passes} rules passed`, 'some');
}

async function check_axe_both(d, tally, url, axe_source, lang, scheme) {
    if (scheme)
        await d.scheme(scheme);
    const where = `${lang}, ${scheme ? `${scheme}, ` : ''}`;
    await d.open(url, 20);
    await check_axe(d, tally, axe_source, `${where}before a round`);
    await d.type('3');
    await d.press('Enter');
    await wait_verdict(d);
    await check_axe(d, tally, axe_source, `${where}after a round`);
}

// As a phone shows the page: laid out at the phone's width, which only the
// viewport tag gives a phone's browser, no sideways scroll, and targets of
// 44 px as the reader sees them, at the page's zoom.
async function check_phone_fit(d, tally, url, lang) {
    const width = await d.view(phone);
    await d.open(url, 16);
    const sizes = () => d.run(() => {
        const zoom = globalThis.visualViewport?.scale ?? 1;
        const box = id => {
            const rect = document.getElementById(id).getBoundingClientRect();
            return { width: rect.width * zoom, height: rect.height * zoom };
        };
        const root = document.documentElement;
        return { scroll: root.scrollWidth, client: root.clientWidth, zoom,
            line: box('line'), go: box('go'), again: box('again') };
    });
    const before = await sizes();
    const where = `${lang}: phone ${width} px`;
    tally.check(`${where}: laid out at the phone's width`, before.client === width,
        `clientWidth ${before.client}`, `${width}`);
    tally.check(`${where}: no sideways scroll`, before.scroll <= before.client, `scrollWidth ${before.scroll}`, `<= ${before.client}`);
    for (const id of ['line', 'go']) {
        const { width, height } = before[id];
        tally.check(`${where}: #${id} at least 44x44 as shown`, width >= 44 && height >= 44, `${width}x${height}`, '>= 44x44');
    }
    await d.type('1234567890123456789012345678901234567890');
    await d.press('Enter');
    await wait_verdict(d);
    const after = await sizes();
    tally.check(`${where} after a round: no sideways scroll`, after.scroll <= after.client, `scrollWidth ${after.scroll}`, `<= ${after.client}`);
    tally.check(`${where}: the new game link at least 44 high as shown`, after.again.height >= 44, `${after.again.height}`, '>= 44');
}

async function shoot(d, tally, url, lang, what, file, size, line) {
    await d.view(size);
    await d.open(url, 12);
    await d.type(line);
    await d.press('Enter');
    await wait_verdict(d);
    await d.screenshot(file);
    const png = readFileSync(file);
    const signature = '89504e470d0a1a0a';
    const [width, height] = png.length >= 24 ? [png.readUInt32BE(16), png.readUInt32BE(20)] : [0, 0];
    tally.check(`${lang}: ${what} taken`, png.subarray(0, 8).toString('hex') === signature && width > 0 && height > 0,
        `${png.length} bytes, ${width}x${height}, beginning ${png.subarray(0, 8).toString('hex')}`, 'a PNG with pixels');
}

// The page's own choice of language, reader_language, asked in the page for
// each list of language_lists as navigator.languages (and, for an older
// browser, navigator.language), each put back as it was after.
async function check_languages(d, tally, url, lang) {
    await d.open(url, 12);
    const chosen = await d.run(lists => lists.map(({ languages, language }) => {
        const own = ['languages', 'language'].map(key => [key, Object.getOwnPropertyDescriptor(navigator, key)]);
        Object.defineProperty(navigator, 'languages', { configurable: true, get: () => languages ?? undefined });
        Object.defineProperty(navigator, 'language', { configurable: true, get: () => language ?? languages[0] ?? '' });
        try {
            const got = reader_language();
            return texts[got] ? got : `${got}, which the page has no text in`;
        } finally {
            for (const [key, descriptor] of own) {
                delete navigator[key];
                if (descriptor)
                    Object.defineProperty(navigator, key, descriptor);
            }
        }
    }), language_lists);
    for (const [i, { languages, language, want }] of language_lists.entries()) {
        const sent = languages === null ? `navigator.language ${JSON.stringify(language)} alone` : JSON.stringify(languages);
        tally.check(`${lang}: the page speaks ${want} to ${sent}`, chosen[i] === want, chosen[i], want);
    }
}

// The steps of one language, in the order they run, each with the number
// of checks it makes; the language lists are tried in the first language.
function language_steps(spec, lang, first, cases, url, out_dir, axe_source, server) {
    const name = spec.name;
    const shot = (what, file, size, line) => ({ what, checks: 1, work: (d, t) =>
        shoot(d, t, url, lang, what, path.join(out_dir, `${name}-${lang}-${file}.png`), size, line) });
    return [
        { what: 'words', checks: 2, work: (d, t) => check_words(d, t, url, lang) },
        ...(first ? [{ what: 'the language chosen for each list', checks: language_lists.length,
            work: (d, t) => check_languages(d, t, url, lang) }] : []),
        ...cases.map(round => ({ what: round.name, checks: 5, work: (d, t) => play_round(d, t, url, lang, round) })),
        { what: 'new game', checks: 2, work: (d, t) => check_new_game(d, t, url, lang) },
        { what: 'policy', checks: 2, work: (d, t) => check_policy(d, t, url, lang, server) },
        { what: 'phone fit', checks: 6, work: (d, t) => check_phone_fit(d, t, url, lang) },
        shot('phone screenshot', 'phone', phone_shot, '7'),
        shot('desktop screenshot', 'desktop', desktop, '4'),
        ...spec.schemes.map(scheme => ({ what: `axe, ${scheme ?? 'own scheme'}`, checks: 4,
            work: (d, t) => check_axe_both(d, t, url, axe_source, lang, scheme) })),
        spec.schemes.includes('dark') ? shot('dark phone screenshot', 'phone-dark', phone_shot, '7') :
            { what: 'axe, dark scheme', checks: 1, skip: `${name} is driven where no colour scheme can be emulated` },
    ];
}

// Half the rounds in each language: the game reads the same either way, and
// each language sees every way of playing.
function browser_plan(spec, url, out_dir, axe_source, server) {
    const cases = make_cases();
    const langs = Object.keys(languages);
    return langs.flatMap((lang, i) =>
        language_steps(spec, lang, i === 0, cases.filter((_, n) => Math.floor(n / ways.length) % langs.length === i),
            url, out_dir, axe_source, server)
            .map(step => ({ lang, step, label: `${spec.name}: ${lang}: ${step.what}`, done: false })));
}

async function run_language(tally, spec, lang, items) {
    const name = spec.name;
    let browser;
    try {
        browser = await launch(tally, spec, lang);
    } catch (error) {
        abandon(tally, `${lang}: launching ${name}: ${first_line(error)}`, lang);
        return;
    }
    tally.browser = browser;
    tally.version ??= browser.version;
    try {
        for (const item of items) {
            if (item.step.skip)
                not_made(tally, item, 0, item.step.skip, false);
            else
                await step(tally, browser, item);
        }
    } catch (error) {
        abandon(tally, `${tally.doing}: ${name} lost: ${first_line(error)}`, lang);
    } finally {
        tally.doing = `${lang}: closing ${name}`;
        await within(launch_s, browser.end(), tally.doing).catch(() => {});
        tally.browser = null;
    }
}

async function run_browser(tally, spec) {
    for (const lang of Object.keys(languages)) {
        const items = tally.plan.filter(item => item.lang === lang);
        if (items.length > 0)
            await run_language(tally, spec, lang, items);
    }
}

// Whether a step's LABEL is selected by PATTERN: a glob, matched whole,
// where it has a * or a ?; else a part of the label, or a check's name
// that begins with it.
function selects(pattern, label) {
    if (/[*?]/.test(pattern)) {
        const glob = pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
        return new RegExp(`^${glob}$`, 's').test(label);
    }
    return label.includes(pattern) || pattern.startsWith(label);
}

// ---- browsers ----

// Puppeteer's own handler at exit ends only the first of two browsers, so a
// run cut short ends each here, with all the processes it started.
function kill_group(child) {
    if (!child?.pid)
        return;
    try {
        process.kill(-child.pid, 'SIGKILL');
    } catch {
        child.kill('SIGKILL');
    }
}

// Ends CHILD's process group as a user would end it, by SIGTERM, so that
// the X server removes its lock and its socket from /tmp; whatever is left
// after a while is killed.
async function end_group(child, seconds = 10) {
    if (!child?.pid)
        return;
    const alive = () => {
        try {
            process.kill(-child.pid, 0);
            return true;
        } catch {
            return false;
        }
    };
    try {
        process.kill(-child.pid, 'SIGTERM');
    } catch {
        return;
    }
    let over = false;
    const gone = (async () => {
        while (!over && alive())
            await new Promise(resolve => setTimeout(resolve, 100));
    })();
    await within(seconds, gone, 'ending the X server').catch(() => {});
    over = true;
    kill_group(child);
}

function find_program(from_env, names) {
    if (from_env)
        return from_env;
    for (const dir of (process.env.PATH || '').split(path.delimiter).filter(Boolean)) {
        for (const name of names) {
            const candidate = path.join(dir, name);
            try {
                accessSync(candidate, constants.X_OK);
                return candidate;
            } catch {}
        }
    }
    return names[0];
}

function first_file(candidates) {
    for (const candidate of candidates) {
        try {
            accessSync(candidate, constants.R_OK);
            return candidate;
        } catch {}
    }
    throw new Error(`none of ${candidates.join(', ')}`);
}

const multiarch = (() => {
    try {
        return execFileSync('gcc', ['-print-multiarch'], { encoding: 'utf8' }).trim();
    } catch {
        return `${process.arch === 'arm64' ? 'aarch64' : 'x86_64'}-linux-gnu`;
    }
})();

// A browser of puppeteer's, with a page of its own, in Firefox its first:
// Firefox 153 takes a minute to open another. A step that failed has it closed, and a new browser
// started in its place. Puppeteer's own timeouts, for the start, each call
// of the protocol and each wait, are the wall's: all are off, and the step's
// deadline, which is the helper's, ends whatever hangs.
async function puppeteer_browser(options, lang, is_chromium) {
    const start = async () => {
        const browser = await puppeteer.launch({ ...options, userDataDir: mkdtempSync(options.userDataDir),
            timeout: 0, protocolTimeout: 0 });
        const page = is_chromium ? await browser.newPage() : (await browser.pages())[0];
        page.setDefaultTimeout(0);
        return { browser, d: puppeteer_driver(page, is_chromium) };
    };
    let now = await start();
    const handle = { lang, process: () => now.browser.process(), d: now.d, version: await now.browser.version() };
    handle.end = async () => {
        await within(launch_s, now.browser.close(), 'closing').catch(() => kill_group(now.browser.process()));
    };
    handle.renew = async () => {
        await handle.end();
        now = await start();
        handle.d = now.d;
    };
    return handle;
}

function chromium_launcher(scratch) {
    return lang => {
        const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', `--lang=${languages[lang].browser}`,
            `--accept-lang=${languages[lang].browsers}`];
        // Chromium refuses to start its sandbox as root; anyone else keeps it.
        if (process.getuid?.() === 0)
            args.push('--no-sandbox');
        return puppeteer_browser({
            browser: 'chrome',
            executablePath: find_program(process.env.CHROMIUM, ['chromium', 'chromium-browser']),
            headless: true,
            userDataDir: path.join(scratch, 'chromium-'),
            args,
        }, lang, true);
    };
}

function firefox_launcher(scratch) {
    return lang => puppeteer_browser({
        browser: 'firefox',
        executablePath: find_program(process.env.FIREFOX, ['firefox-esr', 'firefox']),
        headless: true,
        userDataDir: path.join(scratch, 'firefox-'),
        extraPrefsFirefox: {
            // There is no network here, and a test should not knock on it anyway.
            'network.captive-portal-service.enabled': false,
            'network.connectivity-service.enabled': false,
            'intl.accept_languages': languages[lang].browsers,
            // The viewport tag, as Firefox for Android and its own phone
            // view take it.
            'dom.meta-viewport.enabled': true,
        },
    }, lang, false);
}

// A server on the loopback that the page must not reach: what it heard, the
// path of each request.
function listen_for_page() {
    return new Promise((resolve, reject) => {
        const heard = [];
        const server = createHttpServer((request, response) => {
            heard.push(request.url);
            response.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' });
            response.end('reached');
        });
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () =>
            resolve({ heard, url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() }));
    });
}

// A free port on the loopback, for WebKitWebDriver to listen on.
function free_port() {
    return new Promise((resolve, reject) => {
        const server = createServer();
        server.unref();
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

// MiniBrowser's languages are its locale's, so the German one is compiled
// into the scratch folder once (localedef, from Debian's locales).
let german_locale = null;
function locale_dir(scratch) {
    if (!german_locale) {
        german_locale = path.join(scratch, 'locale');
        mkdirSync(german_locale, { recursive: true });
        execFileSync('localedef', ['-i', 'de_DE', '-f', 'UTF-8', path.join(german_locale, 'de_DE.UTF-8')],
            { stdio: ['ignore', 'ignore', 'inherit'] });
    }
    return german_locale;
}

// Each server started, with all that it started, ends when this does,
// however it ends.
const servers = new Set();
process.on('exit', () => servers.forEach(kill_group));
function spawn_server(...args) {
    const child = spawn(...args);
    servers.add(child);
    child.on('exit', () => servers.delete(child));
    return child;
}

// What the X server, the driver and the browser keep goes in DIR, which the
// run removes: a home, the caches, which Mesa finds by the user's entry in
// the password file rather than by HOME, and the temporary folder, where
// xvfb-run keeps its X authority until it ends, which it does not when it
// is stopped.
function own_folders(dir) {
    return [['HOME', dir], ['XDG_CACHE_HOME', path.join(dir, 'cache')], ['TMPDIR', dir]];
}

// WebKitWebDriver under xvfb-run, MiniBrowser's X server, started for each
// language; a session of its own is renewed by ending it for another.
function webkit_launcher(scratch) {
    return async (lang, ctl) => {
        const port = await free_port();
        const dir = mkdtempSync(path.join(scratch, 'webkit-'));
        const clock_file = path.join(dir, 'clock');
        set_clock_file(clock_file, 12);
        const faketime = process.env.FAKETIME_LIB ||
            first_file([`/usr/lib/${multiarch}/faketime/libfaketime.so.1`, '/usr/lib/faketime/libfaketime.so.1']);
        const browser_env = ['TZ=UTC0', `LD_PRELOAD=${faketime}`, `FAKETIME_TIMESTAMP_FILE=${clock_file}`,
            'FAKETIME_NO_CACHE=1', 'FAKETIME_DONT_FAKE_MONOTONIC=1', ...own_folders(dir).map(([k, v]) => `${k}=${v}`),
            ...(lang === 'de' ? [`LOCPATH=${locale_dir(scratch)}`, 'LC_ALL=de_DE.UTF-8'] : ['LC_ALL=C.UTF-8'])];
        const minibrowser = process.env.MINIBROWSER ||
            first_file([`/usr/lib/${multiarch}/webkit2gtk-4.1/MiniBrowser`, `/usr/lib/${multiarch}/webkit2gtk-4.0/MiniBrowser`]);
        const server = spawn_server(find_program(process.env.XVFB_RUN, ['xvfb-run']),
            // Its socket in the file system alone, not also in the abstract
            // namespace, which every root on the machine shares: xvfb-run
            // picks a free display by the lock files of its own /tmp, and
            // another root's X server may hold the same one.
            ['-a', '-s', '-nolisten local -screen 0 1600x1200x24', find_program(process.env.WEBKIT_WEBDRIVER, ['WebKitWebDriver']),
                `--port=${port}`],
            { detached: true, stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, ...Object.fromEntries(own_folders(dir)) } });
        const capabilities = {
            browserName: 'MiniBrowser',
            'webkitgtk:browserOptions': { binary: '/usr/bin/env', args: [...browser_env, minibrowser, '--automation'] },
        };
        // The server listens a moment after it starts, later on a busy
        // machine: it is asked again until it does, or it ends, or the
        // launch's deadline has passed. WebDriver's own timeouts are the
        // wall's: no script's, and a page's load as long as the whole run
        // (WebDriver has no load without one), so that the step's deadline
        // ends either first.
        const session = async ctl => {
            for (;;) {
                try {
                    const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`)
                        .withCapabilities(capabilities).build();
                    await driver.manage().setTimeouts({ script: null, pageLoad: run_s * 1000 });
                    return webdriver_driver(driver, clock_file);
                } catch (error) {
                    if (ctl?.over || server.exitCode !== null)
                        throw error;
                    await new Promise(resolve => setTimeout(resolve, 200));
                }
            }
        };
        let handle;
        try {
            handle = { lang, process: () => server, d: await session(ctl) };
            handle.version = `MiniBrowser ${(await handle.d.driver.getCapabilities()).get('browserVersion')}`;
        } catch (error) {
            await handle?.d.close().catch(() => {});
            await end_group(server);
            throw error;
        }
        handle.renew = async renewing => {
            await handle.d.close().catch(() => {});
            handle.d = await session(renewing);
        };
        handle.end = async () => {
            await handle.d.close().catch(() => {});
            await end_group(server);
        };
        return handle;
    };
}

// ---- the run ----

// A browser killed a moment ago may still be letting go of its profile.
function remove(dir) {
    try {
        rmSync(dir, { recursive: true, force: true, maxRetries: 3 });
    } catch (error) {
        console.log(`note: could not remove ${dir}: ${error.message}`);
    }
}

function summary(tally) {
    const times = tally.round_ms;
    const mean = times.length ? Math.round(times.reduce((a, b) => a + b, 0) / times.length) : 0;
    const slowest = times.length ? Math.round(Math.max(...times)) : 0;
    return `${tally.browser_name}${tally.version ? ` ${tally.version}` : ''}: ${tally.passed} passed, ${tally.failed} failed, ` +
        `${tally.replays} replayed; ${times.length} rounds, ${mean} ms a round on average, the slowest ${slowest} ms`;
}

function usage() {
    console.error('usage: DESCRIPTORS=HELPER node check.mjs [--list] [--only PATTERN] PAGE.html OUTDIR');
    process.exit(2);
}

async function main() {
    const args = process.argv.slice(2);
    let pattern = process.env.GUESS_ONLY || null;
    let list = false;
    while (args[0]?.startsWith('--')) {
        const option = args.shift();
        if (option === '--list')
            list = true;
        else if (option === '--only' && args.length > 0)
            pattern = args.shift();
        else
            usage();
    }
    const [page_file, out_dir] = args;
    if (!page_file || !out_dir || args.length > 2 || (!helper && !list))
        usage();
    mkdirSync(out_dir, { recursive: true });
    const url = pathToFileURL(path.resolve(page_file)).href;
    const axe_source = readFileSync(path.join(here, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
    const scratch = mkdtempSync(path.join(tmpdir(), 'guess-web-'));
    // The X servers' folder of sockets, which the first of them makes: where
    // there was none, the run takes it away again once they have ended.
    const x11_sockets = '/tmp/.X11-unix';
    const had_x11_sockets = existsSync(x11_sockets);
    const tidy = () => {
        remove(scratch);
        if (!had_x11_sockets)
            try { rmdirSync(x11_sockets); } catch {}
    };
    writeFileSync(path.join(scratch, 'holder.html'), '<!DOCTYPE html><meta name="viewport" content="width=device-width"><title>-</title>');
    holder_url = pathToFileURL(path.join(scratch, 'holder.html')).href;
    // Puppeteer emulates a colour scheme over CDP only, not over BiDi, and
    // MiniBrowser takes one only when it starts, so Firefox and WebKit are
    // checked in their own scheme and Chromium in both.
    const specs = [
        { name: 'chromium', launch: chromium_launcher(scratch), schemes: ['light', 'dark'] },
        { name: 'firefox', launch: firefox_launcher(scratch), schemes: [null] },
        { name: 'webkit', launch: webkit_launcher(scratch), schemes: [null] },
    ];
    const only = process.env.ENGINES ? process.env.ENGINES.split(',') : null;
    const chosen = specs.filter(spec => !only || only.includes(spec.name));
    const tallies = chosen.map(spec => make_tally(spec.name));
    const server = await listen_for_page();
    let steps = 0;
    for (const [i, tally] of tallies.entries()) {
        const plan = browser_plan(chosen[i], url, out_dir, axe_source, server);
        steps += plan.length;
        tally.plan = pattern === null ? plan : plan.filter(item => selects(pattern, item.label));
    }
    const selected = tallies.reduce((sum, tally) => sum + tally.plan.length, 0);
    if (list) {
        for (const item of tallies.flatMap(tally => tally.plan))
            console.log(`${item.label} (${item.step.checks} ${item.step.checks === 1 ? 'check' : 'checks'})`);
        server.close();
        tidy();
        process.exit(selected > 0 ? 0 : 1);
    }
    if (pattern !== null)
        console.log(`# selected by ${JSON.stringify(pattern)}: ${selected} of ${steps} steps`);
    // A run that ends before its count, by an exit or a loop left empty, has
    // lost the checks it did not reach: it fails, as lib.sh fails a shell
    // script's.
    let counted = false;
    process.on('exit', code => {
        if (counted || code !== 0)
            return;
        tap('not ok', "the script's end: check.mjs ended, exit 0, before its count");
        console.log(`1..${tap_count}`);
        process.exitCode = 1;
    });

    const end = () => {
        counted = true;
        for (const tally of tallies)
            console.log(summary(tally));
        const passed = tallies.reduce((sum, tally) => sum + tally.passed, 0);
        let failed = tallies.reduce((sum, tally) => sum + tally.failed, 0);
        const skipped = tallies.reduce((sum, tally) => sum + tally.skipped, 0);
        console.log(`1..${tap_count}`);
        console.log(`# web: ${passed} passed, ${failed} failed, ${skipped} skipped`);
        // Every step left out by a selection: 77, as a shell script's every
        // check left out, so that make check skips the part and fails only
        // where the selection selects no check in the whole run.
        if (selected === 0) {
            console.log(`# ${JSON.stringify(pattern)} selects none of the ${steps} steps; see --list`);
            return failed > 0 ? 1 : 77;
        }
        return failed > 0 || passed === 0 ? 1 : 0;
    };

    // Whatever hangs, the run ends, and says where it was: each check not
    // made yet fails.
    const backstop = deadline(run_s, 'the run');
    backstop.ended.catch(error => {
        for (const tally of tallies)
            abandon(tally, `${first_line(error)}, while at: ${tally.doing}`);
        tallies.forEach(tally => kill_group(tally.browser?.process()));
        tidy();
        end();
        process.exit(1);
    });

    // A step's work left running after its time is up fails as it reaches
    // for its closed page; what it rejects with then is no one's to catch.
    process.on('unhandledRejection', error => console.log(`note: after its step: ${first_line(error)}`));
    await Promise.all(tallies.map((tally, i) =>
        run_browser(tally, chosen[i]).catch(error => {
            const why = `${tally.doing}: ${first_line(error)}`;
            if (tally.plan.some(item => !item.done))
                abandon(tally, why);
            else
                tally.check(tally.doing, false, why, 'no error');
        })));
    backstop.stop();
    server.close();
    tidy();
    process.exit(end());
}

main();
