// Plays the web page of the game in the three browser engines as a person
// would: Chromium (Blink) and Firefox (Gecko) driven by puppeteer-core, and
// WebKitGTK's MiniBrowser (WebKit) over W3C WebDriver, by selenium-webdriver
// talking to WebKitWebDriver under xvfb-run. In each, in English and in
// German: types a line, presses Enter, taps or clicks the button, reads the
// verdict; takes the next round and switches the language by hand; reads
// each of the page's words, and what a screen reader gets on the field and
// on the focused control after a round; checks that the page fits a phone,
// that nothing moves when the verdict shows, that it passes axe's WCAG 2 A
// and AA rules and reaches nothing beyond itself, that it writes no error in
// the console and shows its field shut without scripts; tries the page's choice of
// language on the lists of languages that readers' browsers send; and
// leaves screenshots in OUTDIR, before a round and after it.
//   DESCRIPTORS=HELPER node check.mjs [--list] [--only PATTERN] PAGE.html OUTDIR
// Browsers: $CHROMIUM, $FIREFOX and $MINIBROWSER, else Debian's; $ENGINES,
// a list such as "chromium,webkit", runs those alone.
//
// The run is made of steps, a round or a group of checks each, named as its
// failures are, "BROWSER: LANG: STEP" ("webkit: de: the target ("7") at 0
// s"); --list prints each with its number of checks and runs nothing.
// --only PATTERN (or $GUESS_ONLY) runs only the steps that PATTERN selects
// by lib.sh's rule: a glob that matches the name whole, or its start before
// a ": "; the name of a round's check, as the log prints it, selects that
// round:
//   --only webkit            every step in WebKit
//   --only 'firefox: de: *'  Firefox's German steps
//   --only '*at 0 s*'        the rounds at that clock, in every browser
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
//
// The pieces, by job: cases.mjs what is played; drivers.mjs the engines;
// rounds.mjs and page.mjs the steps; tally.mjs the TAP lines and replays;
// deadline.mjs the machine's time that every step is held to.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { desktop, language_lists, languages, make_cases, phone_shot, ways } from './cases.mjs';
import { helper, run_s, deadline, first_line } from './deadline.mjs';
import { chromium_launcher, firefox_launcher, kill_group, make_holder, webkit_launcher } from './drivers.mjs';
import { check_axe_both, check_console, check_languages, check_large_text, check_no_scripts, check_phone_fit, check_policy,
    check_stored_choices, check_switch_still, check_trouble, check_words, large_widths, listen_for_page, shoot,
    stored_choices } from './page.mjs';
import { check_new_game, play_round } from './rounds.mjs';
import { abandon, run_browser, selects, summary, tap, taps_made, make_tally } from './tally.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// The steps of one language, in the order they run, each with the number
// of checks it makes; the language lists are tried in the first language.
function language_steps(spec, lang, first, cases, url, out_dir, axe_source, server, page_text) {
    const name = spec.name;
    const shot = (what, file, size, line) => ({ what, checks: 5, work: (d, t) =>
        shoot(d, t, url, lang, what, path.join(out_dir, `${name}-${lang}-${file}.png`), size, line) });
    return [
        { what: 'words', checks: 27, work: (d, t) => check_words(d, t, url, lang, page_text) },
        ...(first ? [{ what: 'the language chosen for each list', checks: language_lists.length,
            work: (d, t) => check_languages(d, t, url, lang) }] : []),
        ...cases.map(round => ({ what: round.name, checks: 5, work: (d, t) => play_round(d, t, url, lang, round) })),
        { what: 'new game', checks: 10, work: (d, t) => check_new_game(d, t, url, lang) },
        { what: 'the switch holds still', checks: 3, work: (d, t) => check_switch_still(d, t, url, lang) },
        { what: 'stored choices that are no language', checks: stored_choices.length,
            work: (d, t) => check_stored_choices(d, t, url, lang) },
        { what: 'trouble', checks: 2, work: (d, t) => check_trouble(d, t, url, lang) },
        { what: 'policy', checks: 2, work: (d, t) => check_policy(d, t, url, lang, server) },
        { what: 'the console', checks: 2, work: (d, t) => check_console(d, t, url, lang, page_text) },
        // The notice speaks both languages, whichever the browser's.
        ...(first ? [{ what: 'without scripts', checks: 2, setting: spec.no_scripts.setting ?? undefined,
            work: (d, t) => check_no_scripts(d, t, url, lang) }] : []),
        { what: 'phone fit', checks: 14, work: (d, t) => check_phone_fit(d, t, url, lang) },
        shot('phone screenshot', 'phone', phone_shot, '7'),
        shot('desktop screenshot', 'desktop', desktop, '4'),
        ...spec.schemes.map(scheme => ({ what: `axe, ${scheme ?? 'own scheme'}`, checks: 4,
            work: (d, t) => check_axe_both(d, t, url, axe_source, lang, scheme) })),
        spec.schemes.includes('dark') ? shot('dark phone screenshot', 'phone-dark', phone_shot, '7') :
            { what: 'axe, dark scheme', checks: 1, skip: `${name} is driven where no colour scheme can be emulated` },
        ...large_sizes.map(px => ({ what: `large text at ${px} px`, setting: { font: px },
            checks: 8 * (spec.large_widths ?? large_widths).length, work: (d, t) => check_large_text(d, t, url, lang, px,
                width => path.join(out_dir, `${name}-${lang}-text-${px}-${width}.png`), spec.large_widths) })),
    ];
}

// The browser's default text as a phone's settings make it large: 24 px,
// and 32 px, a phone's largest.
const large_sizes = [24, 32];

// About half the rounds in each language, as each round's name decides:
// the game reads the same either way, and each language sees every way of
// playing, or the table is at fault.
function browser_steps(spec, url, out_dir, axe_source, server, page_text) {
    const cases = make_cases();
    const langs = Object.keys(languages);
    for (const lang of langs) {
        const unseen = ways.filter(way => !cases.some(round => round.lang === lang && round.way === way));
        if (unseen.length > 0)
            throw new Error(`no round in ${lang} is played by ${unseen.join(', ')}: the rounds' names choose too few ways`);
    }
    return langs.flatMap((lang, i) =>
        language_steps(spec, lang, i === 0, cases.filter(round => round.lang === lang),
            url, out_dir, axe_source, server, page_text)
            .map(step => ({ lang, step, label: `${spec.name}: ${lang}: ${step.what}`, done: false })));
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
    const page_text = readFileSync(page_file, 'utf8');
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
    make_holder(scratch);
    // Puppeteer emulates a colour scheme over CDP only, not over BiDi, and
    // MiniBrowser takes one only when it starts, so Firefox and WebKit are
    // checked in their own scheme and Chromium in both. Chromium turns the
    // page's scripts off in the page; Firefox and WebKit are started with
    // them off.
    // MiniBrowser's window is no narrower than 447 px: its large text is
    // checked at that width, once.
    const specs = [
        { name: 'chromium', launch: chromium_launcher(scratch), schemes: ['light', 'dark'], no_scripts: {} },
        { name: 'firefox', launch: firefox_launcher(scratch), schemes: [null], no_scripts: { setting: { scripts: false } } },
        { name: 'webkit', launch: webkit_launcher(scratch), schemes: [null], no_scripts: { setting: { scripts: false } },
            large_widths: [large_widths[0]] },
    ];
    const only = process.env.ENGINES ? process.env.ENGINES.split(',') : null;
    const chosen = specs.filter(spec => !only || only.includes(spec.name));
    const tallies = chosen.map(spec => make_tally(spec.name));
    const server = await listen_for_page();
    let steps = 0;
    for (const [i, tally] of tallies.entries()) {
        const listed = browser_steps(chosen[i], url, out_dir, axe_source, server, page_text);
        steps += listed.length;
        tally.steps = pattern === null ? listed : listed.filter(item => selects(pattern, item.label));
    }
    const selected = tallies.reduce((sum, tally) => sum + tally.steps.length, 0);
    if (list) {
        for (const item of tallies.flatMap(tally => tally.steps))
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
        console.log(`1..${taps_made()}`);
        process.exitCode = 1;
    });

    const end = () => {
        counted = true;
        for (const tally of tallies)
            console.log(summary(tally));
        const passed = tallies.reduce((sum, tally) => sum + tally.passed, 0);
        const failed = tallies.reduce((sum, tally) => sum + tally.failed, 0);
        const skipped = tallies.reduce((sum, tally) => sum + tally.skipped, 0);
        console.log(`1..${taps_made()}`);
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
            if (tally.steps.some(item => !item.done))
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
