// The three engines as check.mjs drives them: each gives the same few acts
// on a page (driver), and is launched, and renewed after a step that
// failed, by a launcher of its own.
import { execFileSync, spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, renameSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { Builder, Key } from 'selenium-webdriver';
import { desktop, languages } from './cases.mjs';
import { first_line, launch_s, run_s, within } from './deadline.mjs';

// ---- driving a page ----

// Runs in the page before its own scripts (in Chromium and Firefox): a clock
// stopped at ms, which the test moves on by test_clock.ms.
export function preload(ms) {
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
// every report of the page's Content-Security-Policy, and every error.
export function watch_policy() {
    if (globalThis.test_reports)
        return;
    const reports = [];
    Object.defineProperty(globalThis, 'test_reports', { value: reports });
    // And every error the page's own scripts throw, from the first.
    const errors = [];
    Object.defineProperty(globalThis, 'test_load_errors', { value: errors });
    addEventListener('error', event => errors.push(event.message), true);
    addEventListener('securitypolicyviolation',
        event => reports.push(`${event.effectiveDirective} ${event.blockedURI}`), true);
}

// A page with a viewport tag and nothing else, in the scratch folder.
let holder_url = null;
export function make_holder(scratch) {
    writeFileSync(path.join(scratch, 'holder.html'), '<!DOCTYPE html><meta name="viewport" content="width=device-width"><title>-</title>');
    holder_url = pathToFileURL(path.join(scratch, 'holder.html')).href;
}

// Each driver gives the same few acts: open (the clock at a second), move the
// clock, type, press a key, hold one down, click, tap, focus, run a function
// in the page, size the view, take a screenshot, and read the focused
// control as the accessibility tree gives it, where the engine lets its
// tree be read (focused_ax, else null).
export function puppeteer_driver(page, is_chromium) {
    let script = null;
    // Each error the console shows, and each error the page throws, since
    // the last open.
    const errors = [];
    page.on('console', message => {
        if (message.type() === 'error')
            errors.push(`console: ${message.text()}`);
    });
    page.on('pageerror', error => errors.push(`page: ${first_line(error)}`));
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
            errors.length = 0;
            await page.goto(url, { waitUntil: 'load' });
        },
        console_errors: async () => [...errors],
        // Chromium turns a page's scripts off over its DevTools protocol;
        // Firefox only as it starts (javascript.enabled), which BiDi cannot.
        scripts: is_chromium ? on => page.setJavaScriptEnabled(on) : null,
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
        // A second down of a key held is sent as its repeat.
        key_down: key => page.keyboard.down(key),
        key_up: key => page.keyboard.up(key),
        click: selector => page.click(selector),
        // A touch, where the view has touch; Firefox's is a click, as it
        // has none over BiDi.
        taps: is_chromium,
        tap: selector => is_chromium ? page.tap(selector) : page.click(selector),
        focus: selector => page.focus(selector),
        // Chromium's tree over its DevTools protocol: the node that has the
        // focus, its role, name and description.
        async focused_ax() {
            if (!is_chromium)
                return null;
            const find = node => node?.focused ? node : (node?.children ?? []).map(find).find(Boolean);
            const node = find(await page.accessibility.snapshot());
            return node ? { role: node.role, name: node.name ?? '', description: node.description ?? '' } : { role: 'none' };
        },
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
        scheme: value => page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value }]),
        close: () => page.close(),
    };
    return d;
}

// What a tab typed as text does: WebKit's insertText command would put it
// in a styled element, which the page's policy rightly refuses.
export function insert_text(char) {
    const line = document.getElementById('line');
    line.setRangeText(char, line.selectionStart, line.selectionEnd, 'end');
    line.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: char, bubbles: true }));
}

// libfaketime reads the clock file again at every call for the time, from
// every thread of every process of the browser: the file is replaced whole,
// by a rename, so that none of them ever reads it half written, which would
// give it no time at all.
export function set_clock_file(clock_file, seconds) {
    const next = `${clock_file}.next`;
    writeFileSync(next, new Date(seconds * 1000).toISOString().replace('T', ' ').replace(/\.\d+Z$/, '\n'));
    renameSync(next, clock_file);
}

// WebKit has no script to run before a page's own over classic WebDriver,
// so its clock is stopped from outside: MiniBrowser runs under libfaketime,
// which reads the time from a file on each call, and the test writes the
// file. Its reports are watched from just after the load, once the page's
// script has run.
export function webdriver_driver(driver, clock_file) {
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
        key_down: key => driver.actions().keyDown(keys[key]).perform(),
        key_up: key => driver.actions().keyUp(keys[key]).perform(),
        click: async selector => (await driver.findElement({ css: selector })).click(),
        // WebKitGTK's WebDriver has no touch: a tap is a click.
        taps: false,
        tap: async selector => (await driver.findElement({ css: selector })).click(),
        focused_ax: async () => null,
        // WebKitWebDriver reads no console.
        console_errors: async () => null,
        scripts: null,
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
        scheme: async () => { throw new Error('no colour scheme to emulate'); },
        close: () => driver.quit(),
    };
    return d;
}

// ---- browsers ----

// Puppeteer's own handler at exit ends only the first of two browsers, so a
// run cut short ends each here, with all the processes it started.
export function kill_group(child) {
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
export async function end_group(child, seconds = 10) {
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

export function find_program(from_env, names) {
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

export function first_file(candidates) {
    for (const candidate of candidates) {
        try {
            accessSync(candidate, constants.R_OK);
            return candidate;
        } catch {}
    }
    throw new Error(`none of ${candidates.join(', ')}`);
}

export const multiarch = (() => {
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
export async function puppeteer_browser(options, lang, is_chromium, prepare = () => {}) {
    const start = async () => {
        const userDataDir = mkdtempSync(options.userDataDir);
        prepare(userDataDir);
        const browser = await puppeteer.launch({ ...options, userDataDir, timeout: 0, protocolTimeout: 0 });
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

// Chromium's default text size as its settings keep it, in the profile's
// preferences, where a reader's choice of text size goes.
export function chromium_font(font) {
    return dir => {
        if (!font)
            return;
        mkdirSync(path.join(dir, 'Default'));
        writeFileSync(path.join(dir, 'Default', 'Preferences'),
            JSON.stringify({ webkit: { webprefs: { default_font_size: font } } }));
    };
}

export function chromium_launcher(scratch) {
    return (lang, ctl, setting) => {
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
        }, lang, true, chromium_font(setting?.font));
    };
}

export function firefox_launcher(scratch) {
    return (lang, ctl, setting) => puppeteer_browser({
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
            // The default text size, as its settings set it for the
            // languages written in the Latin alphabet.
            ...(setting?.font ? { 'font.size.variable.x-western': setting.font } : {}),
            ...(setting?.scripts === false ? { 'javascript.enabled': false } : {}),
        },
    }, lang, false);
}


// A free port on the loopback, for WebKitWebDriver to listen on.
export function free_port() {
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
export function locale_dir(scratch) {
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
export const servers = new Set();
process.on('exit', () => servers.forEach(kill_group));
export function spawn_server(...args) {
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
export function own_folders(dir) {
    return [['HOME', dir], ['XDG_CACHE_HOME', path.join(dir, 'cache')], ['TMPDIR', dir]];
}

// WebKitWebDriver under xvfb-run, MiniBrowser's X server, started for each
// language; a session of its own is renewed by ending it for another.
export function webkit_launcher(scratch) {
    return async (lang, ctl, setting) => {
        const port = await free_port();
        const dir = mkdtempSync(path.join(scratch, 'webkit-'));
        // MiniBrowser's settings file, where its reader sets the default
        // text's size (WebKitSettings' default-font-size, in pixels), which
        // it takes from no option of its command line.
        const config = path.join(dir, 'settings.ini');
        if (setting?.font)
            writeFileSync(config, `[websettings]\ndefault-font-size=${setting.font}\n`);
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
            'webkitgtk:browserOptions': { binary: '/usr/bin/env', args: [...browser_env, minibrowser, '--automation',
                ...(setting?.font ? [`--config=${config}`] : []),
                // The page's scripts off; WebDriver's own still run.
                ...(setting?.scripts === false ? ['--enable-javascript=false'] : [])] },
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

