// Plays the web page of the game in the three browser engines as a person
// would: Chromium (Blink) and Firefox (Gecko) driven by puppeteer-core, and
// WebKitGTK's MiniBrowser (WebKit) over W3C WebDriver, by selenium-webdriver
// talking to WebKitWebDriver under xvfb-run. In each, in English and in
// German: types a line, presses Enter or the button, reads the verdict;
// checks that the page fits a phone, passes axe's WCAG 2 A and AA rules and
// reaches nothing beyond itself; and leaves screenshots in OUTDIR.
//   node check.mjs PAGE.html OUTDIR
// Browsers: $CHROMIUM, $FIREFOX and $MINIBROWSER, else Debian's.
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
// Generous: a round that takes a second alone has taken 15 s on a busy machine.
// WEB_STEP_MS makes it shorter, to see a page that hangs fail sooner.
const case_timeout_ms = Number(process.env.WEB_STEP_MS) || 60000;
const launch_timeout_ms = 60000;
// A wait for the page, where a whole round in Chromium has taken 8 s on a
// busy machine.
const focus_timeout_ms = 20000;
// A backstop only: a step that hangs fails at its own timeout. A busy machine,
// with the rest of make check beside it, has made a whole run take minutes.
const run_deadline_ms = 900000;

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

// tests/readings.txt, the readings that play.sh plays too, for a guess of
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
        wait_until: (fn, ms) => page.waitForFunction(fn, { timeout: ms, polling: 50 }),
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
            await driver.wait(() => run(() => globalThis.test_left === undefined && document.readyState === 'complete'),
                case_timeout_ms);
            await run(watch_policy);
        },
        scheme: async () => { throw new Error('no colour scheme to emulate'); },
        wait_until: (fn, ms) => driver.wait(() => run(fn), ms),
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
    if (!await d.run(on_button) && !await d.wait_until(on_button, focus_timeout_ms).then(() => true, () => false)) {
        const where = await d.run(() => document.activeElement?.id || document.activeElement?.tagName || 'nothing');
        throw lost(`Tab from the field did not reach the button in ${focus_timeout_ms} ms: the focus is on ${where}`);
    }
    // Firefox 153 takes a key on a focused button over WebDriver BiDi, key
    // events and all, but does not press the button: there, once Tab has
    // reached it, it is clicked.
    if (d.keys_press_buttons === false)
        return d.click('#go');
    await d.press(way === 'tab_space' ? ' ' : 'Enter');
}

async function wait_verdict(d) {
    await d.wait_until(() => document.getElementById('verdict')?.textContent !== '', case_timeout_ms);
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

// Resolves as WORK does, or rejects once MS have passed; then the caller
// closes the page WORK drives before anything else runs.
function within(ms, promise, what) {
    let timer;
    const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(lost(`took over ${ms} ms: ${what}`)), ms);
    });
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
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
    const tally = { browser_name, passed: 0, failed: 0, skipped: 0, doing: 'starting', round_ms: [] };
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
    return tally;
}

// A step that fails or runs out of time has its page closed and a new one
// opened, so that nothing it left running drives the next step's page.
async function step(tally, browser, what, work, tries = 2) {
    tally.doing = `${browser.lang}: ${what}`;
    const d = browser.d;
    const running = work(d);
    try {
        return await within(case_timeout_ms, running, tally.doing);
    } catch (error) {
        running.catch(() => {});
        const message = String(error.message).split('\n')[0];
        await within(launch_timeout_ms, browser.renew(), `renewing the page after ${what}`);
        // A browser that slips once has the step again in a new page, once;
        // a page at fault fails it again. Said either way.
        if (error?.lost && tries > 1) {
            console.log(`# ${tally.browser_name}: ${tally.doing}: ${message}; once more, in a new page`);
            return step(tally, browser, what, work, tries - 1);
        }
        tally.check(tally.doing, false, message, 'no error');
        return undefined;
    }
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

async function shoot(d, url, file, size, line) {
    await d.view(size);
    await d.open(url, 12);
    await d.type(line);
    await d.press('Enter');
    await wait_verdict(d);
    await d.screenshot(file);
}

async function run_language(tally, spec, lang, cases, url, out_dir, axe_source, server) {
    const name = spec.name;
    tally.doing = `${lang}: launching ${name}`;
    const browser = await within(launch_timeout_ms, spec.launch(lang), tally.doing);
    tally.browser = browser;
    tally.version = browser.version;
    const go = (what, work) => step(tally, browser, what, work);
    try {
        await go('words', d => check_words(d, tally, url, lang));
        for (const round of cases)
            await go(round.name, d => play_round(d, tally, url, lang, round));
        await go('new game', d => check_new_game(d, tally, url, lang));
        await go('policy', d => check_policy(d, tally, url, lang, server));
        await go('phone fit', d => check_phone_fit(d, tally, url, lang));
        await go('phone screenshot', d =>
            shoot(d, url, path.join(out_dir, `${name}-${lang}-phone.png`), phone_shot, '7'));
        await go('desktop screenshot', d =>
            shoot(d, url, path.join(out_dir, `${name}-${lang}-desktop.png`), desktop, '4'));
        for (const scheme of spec.schemes)
            await go(`axe, ${scheme ?? 'own scheme'}`, d => check_axe_both(d, tally, url, axe_source, lang, scheme));
        if (spec.schemes.includes('dark')) {
            await go('dark phone screenshot', d =>
                shoot(d, url, path.join(out_dir, `${name}-${lang}-phone-dark.png`), phone_shot, '7'));
        } else {
            tally.skip(`${lang}: axe, dark scheme`, `${name} is driven where no colour scheme can be emulated`);
        }
    } finally {
        tally.doing = `${lang}: closing ${name}`;
        await within(launch_timeout_ms, browser.end(), tally.doing).catch(() => {});
        tally.browser = null;
    }
}

// Half the rounds in each language: the game reads the same either way, and
// each language sees every way of playing.
async function run_browser(tally, spec, url, out_dir, axe_source, server) {
    const cases = make_cases();
    const langs = Object.keys(languages);
    for (const [i, lang] of langs.entries()) {
        await run_language(tally, spec, lang, cases.filter((_, n) => Math.floor(n / ways.length) % langs.length === i),
            url, out_dir, axe_source, server);
    }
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
async function end_group(child, ms = 10000) {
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
    for (const until = performance.now() + ms; alive() && performance.now() < until;)
        await new Promise(resolve => setTimeout(resolve, 100));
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
// started in its place.
async function puppeteer_browser(options, lang, is_chromium) {
    const start = async () => {
        const browser = await puppeteer.launch({ ...options, userDataDir: mkdtempSync(options.userDataDir) });
        const page = is_chromium ? await browser.newPage() : (await browser.pages())[0];
        page.setDefaultTimeout(case_timeout_ms);
        return { browser, d: puppeteer_driver(page, is_chromium) };
    };
    let now = await start();
    const handle = { lang, process: () => now.browser.process(), d: now.d, version: await now.browser.version() };
    handle.end = async () => {
        await within(launch_timeout_ms, now.browser.close(), 'closing').catch(() => kill_group(now.browser.process()));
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
    return async lang => {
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
        const session = async () => {
            // The server listens a moment after it starts.
            for (let tries = 0; ; tries++) {
                try {
                    const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`)
                        .withCapabilities(capabilities).build();
                    await driver.manage().setTimeouts({ script: case_timeout_ms, pageLoad: case_timeout_ms });
                    return webdriver_driver(driver, clock_file);
                } catch (error) {
                    if (tries >= 50 || server.exitCode !== null)
                        throw error;
                    await new Promise(resolve => setTimeout(resolve, 200));
                }
            }
        };
        const handle = { lang, process: () => server, d: await session() };
        handle.version = `MiniBrowser ${(await handle.d.driver.getCapabilities()).get('browserVersion')}`;
        handle.renew = async () => {
            await handle.d.close().catch(() => {});
            handle.d = await session();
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
    return `${tally.browser_name}${tally.version ? ` ${tally.version}` : ''}: ${tally.passed} passed, ${tally.failed} failed; ` +
        `${times.length} rounds, ${mean} ms a round on average, the slowest ${slowest} ms`;
}

async function main() {
    const [page_file, out_dir] = process.argv.slice(2);
    if (!page_file || !out_dir) {
        console.error('usage: node check.mjs PAGE.html OUTDIR');
        process.exit(2);
    }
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

    // Whatever hangs, the run ends, and says where it was.
    const deadline = setTimeout(() => {
        for (const tally of tallies)
            tally.check(`the run's deadline of ${run_deadline_ms} ms`, false, `passed while at: ${tally.doing}`, 'the run over');
        tallies.forEach(tally => kill_group(tally.browser?.process()));
        tidy();
        process.exit(1);
    }, run_deadline_ms);

    // A step's work left running after its time is up fails as it reaches
    // for its closed page; what it rejects with then is no one's to catch.
    process.on('unhandledRejection', error => console.log(`note: after its step: ${String(error?.message).split('\n')[0]}`));
    const server = await listen_for_page();
    await Promise.all(tallies.map((tally, i) =>
        run_browser(tally, chosen[i], url, out_dir, axe_source, server).catch(error => {
            tally.check(tally.doing, false, String(error.message).split('\n')[0], 'no error');
        })));
    clearTimeout(deadline);
    server.close();
    tidy();

    for (const tally of tallies)
        console.log(summary(tally));
    const passed = tallies.reduce((sum, tally) => sum + tally.passed, 0);
    const failed = tallies.reduce((sum, tally) => sum + tally.failed, 0);
    const skipped = tallies.reduce((sum, tally) => sum + tally.skipped, 0);
    console.log(`1..${tap_count}`);
    console.log(`web: ${passed} passed, ${failed} failed, ${skipped} skipped`);
    process.exit(failed > 0 || passed === 0 ? 1 : 0);
}

main();
