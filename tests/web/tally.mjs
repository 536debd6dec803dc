// The tally of check.mjs: each check a TAP line, a step's checks made
// whatever fails, a step played once more where the browser slipped, and
// each browser's language run through its steps.
import { languages } from './cases.mjs';
import { first_line, launch_s, step_s, within } from './deadline.mjs';

// ---- one browser ----

// Each check a TAP line of its own, named by its browser, numbered across
// the browsers that run side by side; a failure says what it got, as a
// comment under it.
let tap_count = 0;
export function tap(result, text) {
    console.log(`${result} ${++tap_count} - ${text}`);
}

export function taps_made() {
    return tap_count;
}

export function make_tally(browser_name) {
    const tally = { browser_name, passed: 0, failed: 0, skipped: 0, replays: 0, doing: 'starting', round_ms: [],
        steps: [] };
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
export function make_attempt(tally, item, may_replay = false) {
    const lines = [];
    // may_replay: a slip of the browser's (lost) still plays the step again.
    const attempt = { over: false, round_ms: tally.round_ms, may_replay };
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
export function not_made(tally, item, made, why, first_is_step) {
    const { lang, step } = item;
    item.done = true;
    if (made > step.checks && why === undefined) {
        tally.check(`${lang}: ${step.what}`, false, `${made} checks`, `the ${step.checks} it is listed with`);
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

// Fails every check of TALLY's steps (in LANG, where given) not
// yet reported, for WHY.
export function abandon(tally, why, lang) {
    for (const item of tally.steps.filter(item => !item.done && (!lang || item.lang === lang)))
        not_made(tally, item, 0, why, false);
}

// A step that fails or runs out of time has its page closed and a new one
// opened, so that nothing it left running drives the next step's page. A
// browser that slips once, in a step that hangs or a key that it drops,
// has the step again in a new page, once; a page at fault fails it again.
export async function step(tally, browser, item) {
    const { lang, step: { what, work } } = item;
    for (let tries = 2; ; tries--) {
        tally.doing = `${lang}: ${what}`;
        const attempt = make_attempt(tally, item, tries > 1);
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


// What START(ctl) makes, a browser or a page, within the launch's deadline;
// one that has not come in time is abandoned (ctl.over, and what it makes
// after all handed to ABANDONED) and asked for once more, said as a replay
// of WHAT; one that has not come twice is lost.
export async function start_twice(tally, what, start, abandoned, again) {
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
export function renew(tally, browser, what) {
    return start_twice(tally, `${browser.lang}: renewing the page after ${what}`, ctl => browser.renew(ctl), () => {},
        'asked once more');
}

// The browser started for LANG; one that starts only after its deadline is
// ended then.
// SETTING, where given, is a reader's own: { font: PX }, the default text
// at PX, or { scripts: false }, JavaScript turned off.
export function launch(tally, spec, lang, setting) {
    const how = setting?.font ? ` with text at ${setting.font} px` : setting?.scripts === false ? ' with scripts off' : '';
    tally.doing = `${lang}: launching ${spec.name}${how}`;
    return start_twice(tally, tally.doing, ctl => spec.launch(lang, ctl, setting), browser => browser.end(), 'started once more');
}


export async function run_language(tally, spec, lang, items, setting) {
    const name = spec.name;
    let browser;
    try {
        browser = await launch(tally, spec, lang, setting);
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

// Each language's steps in a browser of their own, and those that need a
// reader's setting that a page cannot change (the default text at a size,
// scripts off) in one started with it.
export async function run_browser(tally, spec) {
    const key = item => JSON.stringify(item.step.setting ?? null);
    for (const lang of Object.keys(languages)) {
        const of_lang = tally.steps.filter(item => item.lang === lang);
        for (const setting of [...new Set(of_lang.map(key))]) {
            const items = of_lang.filter(item => key(item) === setting);
            // A step that is skipped needs no browser.
            if (items.every(item => item.step.skip))
                items.forEach(item => not_made(tally, item, 0, item.step.skip, false));
            else
                await run_language(tally, spec, lang, items, JSON.parse(setting) ?? undefined);
        }
    }
}

// Whether a step's LABEL is selected by PATTERN, by GUESS_ONLY's one rule,
// lib.sh's selected: a glob (*, ?, [...]) that matches the name whole, or
// its start before a ": "; or the name of one of the step's checks, each
// the step's LABEL, a ": " and more.
export function selects(pattern, label) {
    const glob = pattern.replace(/[.+^${}()|\\]/g, '\\$&').replace(/\[!/g, '[^').replace(/\*/g, '.*').replace(/\?/g, '.');
    return new RegExp(`^(?:${glob})(?:: .*)?$`, 's').test(label) || pattern.startsWith(`${label}: `);
}


export function summary(tally) {
    const times = tally.round_ms;
    const mean = times.length ? Math.round(times.reduce((a, b) => a + b, 0) / times.length) : 0;
    const slowest = times.length ? Math.round(Math.max(...times)) : 0;
    return `${tally.browser_name}${tally.version ? ` ${tally.version}` : ''}: ${tally.passed} passed, ${tally.failed} failed, ` +
        `${tally.replays} replayed; ${times.length} rounds, ${mean} ms a round on average, the slowest ${slowest} ms`;
}

