// Plays the web page of the game in Chromium and Firefox as a person would:
// types a line, presses Enter or the button, reads the verdict, and checks
// that the page fits a phone and passes axe's WCAG 2 A and AA rules.
//   node check.mjs PAGE.html OUTDIR
// Browsers: $CHROMIUM and $FIREFOX, else chromium and firefox-esr on PATH.
import { accessSync, constants, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
// Generous: a round that takes a second alone has taken 15 s on a busy machine.
const case_timeout_ms = 60000;
const launch_timeout_ms = 60000;
// A backstop only: a step that hangs fails at its own timeout. A busy machine,
// with the rest of make check beside it, has made a whole run take minutes.
const run_deadline_ms = 600000;

// ---- what the console game would answer, worked out here on its own ----

const two_32 = 2n ** 32n;

function target_at(seconds) {
    const seed = BigInt.asUintN(32, BigInt(seconds));
    const state = (seed * 214013n + 2531011n) % two_32;
    return Number((state >> 16n) & 0x7fffn) % 10;
}

// "%d" as the game reads it: C-locale white space, a sign, decimal digits,
// kept modulo 2^32 as they come. Null where no number starts.
function scan_d(text) {
    const found = /^[ \t\n\v\f\r]*([+-]?)([0-9]+)/.exec(text);
    if (!found)
        return null;
    const digits = BigInt(found[2]) % two_32;
    return BigInt.asIntN(32, found[1] === '-' ? -digits : digits);
}

function verdict_for(line, seconds) {
    const value = scan_d(line + '\n');
    return value !== null && value === BigInt(target_at(seconds)) ? 'Richtig' : 'Falsch';
}

// ---- the cases ----

const readings = [
    '7', ' \t 7', '+7', '0007', '07', '-7', '7abc', '7.9', '7 3', '0x7',
    String(two_32 + 7n), String(-(two_32 - 7n)), (2n ** 64n).toString() + '7',
    'abc', '-', '+ 7', '', '8',
];
// Every reading at 12 s (target 7), where 7 reads right and the rest do not;
// those that read as no number at 16 s too (target 0), which they must not
// match. Each reading at each clock is play.sh's, under Node; here the
// question is whether the page hands the module its line and its clock.
const reading_clock = 12;
const no_number_clock = 16;
const edge_clocks = [0, 1, 1000000000, 2147483647, 2147483648, 4294967296, 4294967308];
// Neither is an ASCII digit, whatever a font makes of them: they must reach
// the game as their UTF-8 bytes and read as no number.
const foreign_lines = ['７', 'é7'];
const ways = ['enter', 'click', 'tab_space', 'tab_enter'];

function make_cases() {
    const cases = [];
    for (const line of readings) {
        cases.push({ line, seconds: reading_clock });
        if (scan_d(line + '\n') === null)
            cases.push({ line, seconds: no_number_clock });
    }
    for (const seconds of edge_clocks) {
        const target = target_at(seconds);
        cases.push({ line: String(target), seconds });
        cases.push({ line: String((target + 5) % 10), seconds });
    }
    for (const line of foreign_lines)
        cases.push({ line, seconds: 12 });
    return cases.map((round, i) => ({
        ...round,
        way: ways[i % ways.length],
        want: verdict_for(round.line, round.seconds),
        name: `${JSON.stringify(round.line)} at ${round.seconds} s`,
    }));
}

// ---- driving a page ----

// Runs in the page before its own scripts, as a clock stopped at ms would.
function freeze_clock(ms) {
    const real = Date;
    class frozen extends real {
        constructor(...args) {
            if (args.length === 0)
                super(ms);
            else
                super(...args);
        }
        static now() { return ms; }
    }
    globalThis.Date = frozen;
}

async function open_at(page, url, seconds) {
    const script = await page.evaluateOnNewDocument(freeze_clock, seconds * 1000);
    try {
        await page.goto(url, { waitUntil: 'load' });
    } finally {
        await page.removeScriptToEvaluateOnNewDocument(script.identifier);
    }
}

// A tab typed as a key would move the focus on, so it goes in as text.
async function type_line(page, line) {
    await page.focus('#line');
    for (const char of line) {
        if (char === '\t')
            await page.keyboard.sendCharacter(char);
        else
            await page.keyboard.type(char);
    }
}

async function submit(page, way) {
    if (way === 'enter')
        return page.keyboard.press('Enter');
    if (way === 'click')
        return page.click('#go');
    await page.keyboard.press('Tab');
    const on_button = await page.evaluate(() => document.activeElement?.id === 'go');
    if (!on_button)
        throw new Error('Tab from the field did not reach the button');
    await page.keyboard.press(way === 'tab_space' ? ' ' : 'Enter');
}

async function wait_verdict(page) {
    await page.waitForFunction(
        () => document.getElementById('verdict')?.textContent !== '',
        { timeout: case_timeout_ms, polling: 50 });
    return page.evaluate(() => document.getElementById('verdict').textContent);
}

function round_state(page) {
    return page.evaluate(() => {
        const verdict = document.getElementById('verdict');
        const again = document.getElementById('again');
        return {
            line_disabled: document.getElementById('line').disabled,
            go_disabled: document.getElementById('go').disabled,
            again_shown: again !== null && again.getClientRects().length > 0,
            again_focused: document.activeElement === again,
            live: verdict.getAttribute('role') === 'status' || verdict.getAttribute('aria-live') === 'polite',
            verdict: verdict.textContent,
        };
    });
}

function within(ms, promise, what) {
    let timer;
    const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`took over ${ms} ms: ${what}`)), ms);
    });
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// ---- one browser ----

function make_tally(browser_name) {
    const tally = { browser_name, passed: 0, failed: 0, doing: 'starting', round_ms: [] };
    tally.check = (what, ok, got, want) => {
        if (ok) {
            tally.passed++;
        } else {
            tally.failed++;
            console.log(`FAIL: ${browser_name}: ${what}: got ${got}, want ${want}`);
        }
        return ok;
    };
    tally.step = async (what, work) => {
        tally.doing = what;
        try {
            return await within(case_timeout_ms, work(), what);
        } catch (error) {
            tally.check(what, false, String(error.message).split('\n')[0], 'no error');
            return undefined;
        }
    };
    return tally;
}

async function play_round(page, tally, url, round) {
    const started = performance.now();
    await open_at(page, url, round.seconds);
    await type_line(page, round.line);
    const typed = await page.$eval('#line', line => line.value);
    tally.check(`${round.name}: typed`, typed === round.line, JSON.stringify(typed), JSON.stringify(round.line));
    await submit(page, round.way);
    const got = await wait_verdict(page);
    tally.check(`${round.name} (${round.way})`, got === round.want, JSON.stringify(got), JSON.stringify(round.want));
    const state = await round_state(page);
    const over = state.line_disabled && state.go_disabled && state.again_shown && state.again_focused && state.live;
    tally.check(`${round.name}: round over`, over, JSON.stringify(state),
        'field and button disabled, live verdict, "Neues Spiel" shown and focused');
    tally.round_ms.push(performance.now() - started);
}

// Once the verdict is in, nothing may play again; the link gives a new round.
async function check_new_game(page, tally, url) {
    await open_at(page, url, 12);
    await type_line(page, '7');
    await page.keyboard.press('Enter');
    const first = await wait_verdict(page);
    await page.click('#go').catch(() => {});
    await page.evaluate(() => document.getElementById('round').requestSubmit());
    const after = await round_state(page);
    const value = await page.evaluate(() => document.getElementById('line').value);
    tally.check('second round refused',
        after.verdict === first && after.line_disabled && after.go_disabled && value === '7',
        JSON.stringify({ ...after, value }), `verdict ${JSON.stringify(first)} kept, field and button disabled`);
    await page.focus('#again');
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.keyboard.press('Enter')]);
    const fresh = await page.evaluate(() => ({
        line_enabled: !document.getElementById('line').disabled,
        go_enabled: !document.getElementById('go').disabled,
        line: document.getElementById('line').value,
        verdict: document.getElementById('verdict').textContent,
        again_hidden: document.getElementById('next').hidden,
    }));
    tally.check('"Neues Spiel" gives a fresh round',
        fresh.line_enabled && fresh.go_enabled && fresh.line === '' && fresh.verdict === '' && fresh.again_hidden,
        JSON.stringify(fresh), 'field and button enabled, empty, no verdict');
}

async function check_axe(page, tally, axe_source, when) {
    await page.addScriptTag({ content: axe_source });
    const found = await page.evaluate(() => globalThis.axe.run(document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa'] },
    }).then(result => ({
        violations: result.violations.map(v => `${v.id} at ${v.nodes.map(n => n.target.join(' ')).join(', ')}`),
        passes: result.passes.length,
    })));
    tally.check(`axe ${when}`, found.violations.length === 0, found.violations.join('; '), 'no violations');
    tally.check(`axe ${when} inspected`, found.passes > 0, `${found.passes} rules passed`, 'some');
}

// A scheme of null leaves the browser in its own, which is light here.
async function use_scheme(page, scheme) {
    if (scheme)
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
}

async function check_axe_both(page, tally, url, axe_source, scheme) {
    await use_scheme(page, scheme);
    const where = scheme ? `${scheme}, ` : '';
    await open_at(page, url, 20);
    await check_axe(page, tally, axe_source, `${where}before a round`);
    await type_line(page, '3');
    await page.keyboard.press('Enter');
    await wait_verdict(page);
    await check_axe(page, tally, axe_source, `${where}after a round`);
}

async function check_phone_fit(page, tally, url) {
    await page.setViewport({ width: 360, height: 740 });
    await open_at(page, url, 16);
    const sizes = () => page.evaluate(() => {
        const box = id => {
            const rect = document.getElementById(id).getBoundingClientRect();
            return { width: rect.width, height: rect.height };
        };
        const root = document.documentElement;
        return { scroll: root.scrollWidth, client: root.clientWidth, line: box('line'), go: box('go'), again: box('again') };
    });
    const before = await sizes();
    tally.check('360 px: no sideways scroll', before.scroll <= before.client, `scrollWidth ${before.scroll}`, `<= ${before.client}`);
    for (const id of ['line', 'go']) {
        const { width, height } = before[id];
        tally.check(`360 px: #${id} at least 44x44`, width >= 44 && height >= 44, `${width}x${height}`, '>= 44x44');
    }
    await type_line(page, '1234567890123456789012345678901234567890');
    await page.keyboard.press('Enter');
    await wait_verdict(page);
    const after = await sizes();
    tally.check('360 px after a round: no sideways scroll', after.scroll <= after.client, `scrollWidth ${after.scroll}`, `<= ${after.client}`);
    tally.check('360 px: "Neues Spiel" at least 44 high', after.again.height >= 44, `${after.again.height}`, '>= 44');
}

async function shoot(page, url, file, viewport, line) {
    await page.setViewport(viewport);
    await open_at(page, url, 12);
    await type_line(page, line);
    await page.keyboard.press('Enter');
    await wait_verdict(page);
    await page.screenshot({ path: file });
}

async function run_browser(tally, spec, url, out_dir, axe_source) {
    const name = spec.name;
    tally.doing = `launching ${name}`;
    const browser = await within(launch_timeout_ms, spec.launch(), `launching ${name}`);
    tally.browser = browser;
    try {
        const page = await browser.newPage();
        page.setDefaultTimeout(case_timeout_ms);
        for (const round of make_cases())
            await tally.step(round.name, () => play_round(page, tally, url, round));
        await tally.step('new game', () => check_new_game(page, tally, url));
        await tally.step('phone fit', () => check_phone_fit(page, tally, url));
        for (const scheme of spec.schemes)
            await tally.step(`axe, ${scheme ?? 'own scheme'}`, () => check_axe_both(page, tally, url, axe_source, scheme));
        await use_scheme(page, spec.schemes[0]);
        await tally.step('phone screenshot', () =>
            shoot(page, url, path.join(out_dir, `${name}-phone.png`), { width: 390, height: 844 }, '7'));
        await tally.step('desktop screenshot', () =>
            shoot(page, url, path.join(out_dir, `${name}-desktop.png`), { width: 1280, height: 800 }, '4'));
        if (spec.schemes.includes('dark')) {
            await use_scheme(page, 'dark');
            await tally.step('dark phone screenshot', () =>
                shoot(page, url, path.join(out_dir, `${name}-phone-dark.png`), { width: 390, height: 844 }, '7'));
        }
    } finally {
        tally.doing = `closing ${name}`;
        await within(launch_timeout_ms, browser.close(), tally.doing).catch(() => {});
        tally.browser = null;
    }
}

// ---- browsers ----

// Puppeteer's own handler at exit ends only the first of two browsers, so a
// run cut short ends each here, with all the processes it started.
function kill_browser(browser) {
    const child = browser?.process();
    if (!child?.pid)
        return;
    try {
        process.kill(-child.pid, 'SIGKILL');
    } catch {
        child.kill('SIGKILL');
    }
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

function chromium_launcher(scratch) {
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'];
    // Chromium refuses to start its sandbox as root; anyone else keeps it.
    if (process.getuid?.() === 0)
        args.push('--no-sandbox');
    return () => puppeteer.launch({
        browser: 'chrome',
        executablePath: find_program(process.env.CHROMIUM, ['chromium', 'chromium-browser']),
        headless: true,
        userDataDir: mkdtempSync(path.join(scratch, 'chromium-')),
        args,
    });
}

function firefox_launcher(scratch) {
    return () => puppeteer.launch({
        browser: 'firefox',
        executablePath: find_program(process.env.FIREFOX, ['firefox-esr', 'firefox']),
        headless: true,
        userDataDir: mkdtempSync(path.join(scratch, 'firefox-')),
        // There is no network here, and a test should not knock on it anyway.
        extraPrefsFirefox: {
            'network.captive-portal-service.enabled': false,
            'network.connectivity-service.enabled': false,
        },
    });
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
    return `${tally.browser_name}: ${tally.passed} passed, ${tally.failed} failed; ` +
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
    // Puppeteer emulates a colour scheme over CDP only, not over BiDi, so
    // Firefox is checked in its own scheme and Chromium in both.
    const specs = [
        { name: 'chromium', launch: chromium_launcher(scratch), schemes: ['light', 'dark'] },
        { name: 'firefox', launch: firefox_launcher(scratch), schemes: [null] },
    ];
    const tallies = specs.map(spec => make_tally(spec.name));

    // Whatever hangs, the run ends, and says where it was.
    const deadline = setTimeout(() => {
        for (const tally of tallies)
            console.log(`FAIL: ${tally.browser_name}: deadline of ${run_deadline_ms} ms passed while at: ${tally.doing}`);
        tallies.forEach(tally => kill_browser(tally.browser));
        remove(scratch);
        process.exit(1);
    }, run_deadline_ms);

    await Promise.all(tallies.map((tally, i) =>
        run_browser(tally, specs[i], url, out_dir, axe_source).catch(error => {
            tally.check(tally.doing, false, String(error.message).split('\n')[0], 'no error');
        })));
    clearTimeout(deadline);
    remove(scratch);

    for (const tally of tallies)
        console.log(summary(tally));
    const passed = tallies.reduce((sum, tally) => sum + tally.passed, 0);
    const failed = tallies.reduce((sum, tally) => sum + tally.failed, 0);
    console.log(`web: ${passed} passed, ${failed} failed`);
    process.exit(failed > 0 || passed === 0 ? 1 : 0);
}

main();
