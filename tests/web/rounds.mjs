// The rounds that check.mjs plays: a line typed and sent in one of the
// ways a player sends it, the verdict read, and one round only; the next
// round, and the language switched by hand for it.
import { languages, later_second, target_at } from './cases.mjs';
import { focus_s, lost, step_s, wait_until } from './deadline.mjs';

// Firefox 153 takes a key on a focused button over WebDriver BiDi, key
// events and all, but does not press the button: there, a button that the
// keyboard has reached is clicked.
export async function press_button(d, selector) {
    await d.focus(selector);
    if (d.keys_press_buttons === false)
        return d.click(selector);
    await d.press('Enter');
}

// Run in the page: the focused control's role, name and description as
// its ARIA attributes and the elements they name give them, for an engine
// whose accessibility tree the test cannot read.
export function aria_focused() {
    const control = document.activeElement;
    const of_ids = ids => (ids ?? '').split(/\s+/).filter(Boolean)
        .map(id => document.getElementById(id)?.textContent ?? '').join(' ');
    const name = control.getAttribute('aria-label') ??
        (control.hasAttribute('aria-labelledby') ? of_ids(control.getAttribute('aria-labelledby')) :
            control.labels?.[0]?.textContent ?? control.textContent);
    return { role: control.getAttribute('role') ?? control.tagName.toLowerCase(), name,
        description: of_ids(control.getAttribute('aria-describedby')) };
}

// The focused control as a screen reader gets it: Chromium's tree, else its
// ARIA; a screen reader hears a space where the page keeps a range whole.
export async function focused_read(d) {
    const read = await d.focused_ax() ?? await d.run(aria_focused);
    return { ...read, name: plain(read.name), description: plain(read.description) };
}

export const plain = text => (text ?? '').replace(/\s+/g, ' ').trim();

export async function submit(d, way) {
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

export async function wait_verdict(d) {
    await wait_until(d, () => document.getElementById('verdict')?.textContent !== '', step_s, 'the verdict');
    return round_state(d);
}

export function round_state(d) {
    return d.run(() => {
        const verdict = document.getElementById('verdict');
        const again = document.getElementById('again');
        return {
            lang: document.documentElement.lang,
            heading: document.getElementById('heading').textContent,
            focus: document.activeElement?.id ?? null,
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

export async function play_round(d, tally, url, lang, round) {
    const started = performance.now();
    const text = languages[lang];
    await d.open(url, round.seconds);
    // The game fixes its digit when it starts, before the player types.
    await d.move_clock(round.later);
    await d.type(round.line);
    const typed = await d.run(() => document.getElementById('line').value);
    tally.check(`${lang}: ${round.name}: typed`, typed === round.line, JSON.stringify(typed), JSON.stringify(round.line));
    await submit(d, round.way);
    if (round.blank) {
        // Nothing is to come of it: long enough for a verdict to show, which
        // a round gives within a few milliseconds.
        await new Promise(resolve => setTimeout(resolve, 300));
        const waiting = { ...await round_state(d), next_hidden: await d.run(() => document.getElementById('next').hidden) };
        tally.check(`${lang}: ${round.name} (${round.way}): no round, the field open and focused`,
            waiting.verdict === '' && !waiting.line_disabled && !waiting.go_disabled && waiting.focus === 'line' &&
            waiting.next_hidden, JSON.stringify(waiting),
            'no verdict, field and button enabled, the focus in the field, no next round offered');
        const digit = String(target_at(round.seconds));
        await d.type(digit);
        await d.press('Enter');
        const state = await wait_verdict(d);
        tally.check(`${lang}: ${round.name}, then ${digit} and Enter, the clock moved on to ${round.later} s`,
            state.word === round.want, JSON.stringify(state.verdict), JSON.stringify(round.want));
        return end_of_round(tally, lang, round, state, started);
    }
    const state = await wait_verdict(d);
    tally.check(`${lang}: ${round.name} (${round.way}), the clock moved on to ${round.later} s`, state.word === round.want,
        JSON.stringify(state.verdict), JSON.stringify(round.want));
    tally.check(`${lang}: ${round.name}: the verdict in German, its meaning beside it`,
        state.word_lang === 'de' && state.gloss === text.gloss[round.want] && state.verdict === round.want + state.gloss,
        JSON.stringify(state), `word lang de, gloss ${JSON.stringify(text.gloss[round.want])}`);
    end_of_round(tally, lang, round, state, started);
}

function end_of_round(tally, lang, round, state, started) {
    const over = state.line_disabled && state.go_disabled && state.again_shown && state.again_focused && state.live;
    tally.check(`${lang}: ${round.name}: round over`, over, JSON.stringify(state),
        'field and button disabled, live verdict, the new game button shown and focused');
    tally.check(`${lang}: ${round.name}: no policy report`, state.reports?.length === 0, JSON.stringify(state.reports), '[]');
    tally.round_ms.push(performance.now() - started);
}

// The language switched by hand to TO, by the keyboard, on a verdict of
// WORD shown: in place, the verdict kept with its meaning in TO, the focus
// left on the switch.
async function check_switch(d, tally, name, to, word) {
    await d.run(() => { globalThis.test_same_page = true; });
    await press_button(d, `#to_${to}`);
    await wait_until(d, () => document.activeElement?.getAttribute('aria-pressed') === 'true', focus_s,
        `the switch to ${to} pressed`).catch(() => {});
    const got = { ...await round_state(d), same_page: await d.run(() => globalThis.test_same_page === true),
        pressed: await d.run(() => [...document.querySelectorAll('#langs button')]
            .map(button => `${button.id} ${button.getAttribute('aria-pressed')}`).join(', ')) };
    const want_verdict = word + languages[to].gloss[word];
    tally.check(name, got.lang === to && got.heading === languages[to].heading && got.same_page &&
        got.verdict === want_verdict && got.focus === `to_${to}` && got.pressed.includes(`to_${to} true`),
        JSON.stringify(got), `lang ${to}, its heading, verdict ${JSON.stringify(want_verdict)} kept, the same page, ` +
        `focus and aria-pressed on to_${to}`);
}

function fresh_round(d) {
    return d.run(() => ({
        same_page: globalThis.test_same_page === true,
        focus: document.activeElement?.id ?? null,
        lang: document.documentElement.lang,
        title: document.title,
        line_enabled: !document.getElementById('line').disabled,
        go_enabled: !document.getElementById('go').disabled,
        line: document.getElementById('line').value,
        verdict: document.getElementById('verdict').textContent,
        again_hidden: document.getElementById('next').hidden,
    }));
}

// The page opened anew, where it should speak WANT. Chromium on a busy
// machine has opened it anew with no trace of what the page before had
// stored seconds earlier, however often it was opened again: a slip of the
// browser's, as a Tab it drops, and so, while the step may be played again,
// it is, in a new page; a page that keeps no choice fails it the second
// time too.
async function opened_anew(d, attempt, url, want) {
    await d.open(url, 12);
    const state = await fresh_round(d);
    if (state.lang !== want && attempt.may_replay)
        throw lost(`the page opened anew spoke ${state.lang}, not the ${want} kept in its storage`);
    return state;
}

// Once the verdict is in, nothing may play again, an Enter held down from
// the guess included; the button gives the next round in place, its digit
// drawn as it begins; the language switched by hand holds for it and for
// the page opened anew, and what the switch kept is cleared for the steps
// after.
export async function check_new_game(d, tally, url, lang) {
    const other = Object.keys(languages).find(key => key !== lang);
    try {
        await d.open(url, 12);
        await d.type('7');
        await d.key_down('Enter');
        const first = await wait_verdict(d);
        await d.run(() => {
            globalThis.test_same_page = true;
            globalThis.test_repeats = 0;
            addEventListener('keydown', event => { globalThis.test_repeats += event.repeat ? 1 : 0; }, true);
        });
        await wait_until(d, () => document.activeElement?.id === 'again', focus_s, 'the focus on the next round');
        for (let i = 0; i < 3; i++)
            await d.key_down('Enter');
        await d.key_up('Enter');
        await new Promise(resolve => setTimeout(resolve, 300));
        const held = { ...await round_state(d), same_page: await d.run(() => globalThis.test_same_page === true),
            repeats: await d.run(() => globalThis.test_repeats) };
        // Where the driver sends a key held down as new presses, or its keys
        // press no button, there is no key held down on a button to try.
        const untried = d.keys_press_buttons === false ? 'the driver\'s keys press no button' :
            held.repeats === 0 && held.same_page ? 'the driver sends no repeat of a key held down' : null;
        if (untried)
            tally.skip(`${lang}: an Enter held down keeps the verdict`, untried);
        else
            tally.check(`${lang}: an Enter held down keeps the verdict`, held.same_page && held.verdict === first.verdict,
                JSON.stringify(held), `the same page, verdict ${JSON.stringify(first.verdict)} kept`);
        await d.click('#go').catch(() => {});
        await d.run(() => document.getElementById('round').requestSubmit());
        const after = await round_state(d);
        const value = await d.run(() => document.getElementById('line').value);
        tally.check(`${lang}: second round refused`,
            after.verdict === first.verdict && after.line_disabled && after.go_disabled && value === '7',
            JSON.stringify({ ...after, value }), `verdict ${JSON.stringify(first.verdict)} kept, field and button disabled`);
        await check_switch(d, tally, `${lang}: the switch to ${other} in place`, other, first.word);
        const later = later_second(12);
        await d.move_clock(later);
        await press_button(d, '#again');
        // The button goes a frame after the focus has left it.
        await wait_until(d, () => !document.getElementById('line').disabled && document.getElementById('next').hidden,
            focus_s, 'the next round').catch(() => {});
        const fresh = await fresh_round(d);
        tally.check(`${lang}: the new game gives a fresh round`,
            fresh.line_enabled && fresh.go_enabled && fresh.line === '' && fresh.verdict === '' && fresh.again_hidden &&
            fresh.focus === 'line' && fresh.same_page,
            JSON.stringify(fresh), 'in place, field and button enabled, empty, the focus in the field, no verdict');
        const words = languages[other].words;
        tally.check(`${lang}: the language chosen holds for the next round`, fresh.lang === other && fresh.title === words.title,
            JSON.stringify(fresh), `lang ${other}, title ${JSON.stringify(words.title)}`);
        // What the round before said is gone for good: a change of language,
        // which says the verdict again, says none, and the page's own
        // language is back.
        for (const to of [lang, other])
            await press_button(d, `#to_${to}`);
        const forgot = await fresh_round(d);
        tally.check(`${lang}: a switch of language after the new game brings no verdict back`,
            forgot.verdict === '' && forgot.lang === other && forgot.same_page, JSON.stringify(forgot),
            `no verdict, lang ${other}, the same page`);
        await d.type(String(target_at(later)));
        await d.press('Enter');
        const next = await wait_verdict(d);
        tally.check(`${lang}: the new game draws its digit as it begins`, next.word === 'Richtig',
            JSON.stringify(next.verdict), `Richtig for ${target_at(later)}, the digit at ${later} s`);
        const again = await opened_anew(d, tally, url, other);
        tally.check(`${lang}: the language chosen holds when the page is opened again`,
            again.lang === other && again.title === words.title, JSON.stringify(again), `lang ${other}`);
        // Where the browser refuses storage, the switch still works for
        // the page on screen.
        await d.type('7');
        await d.press('Enter');
        const second = await wait_verdict(d);
        await d.run(() => {
            globalThis.test_set_item = Object.getOwnPropertyDescriptor(Storage.prototype, 'setItem');
            Object.defineProperty(Storage.prototype, 'setItem', { configurable: true, writable: true,
                value() { throw new DOMException('refused', 'SecurityError'); } });
        });
        await check_switch(d, tally, `${lang}: the switch back to ${lang} where storage is refused`, lang, second.word);
        await d.run(() => {
            Object.defineProperty(Storage.prototype, 'setItem', globalThis.test_set_item);
            localStorage.clear();
        });
        const cleared = await opened_anew(d, tally, url, lang);
        tally.check(`${lang}: the browser's languages again once no choice is kept`, cleared.lang === lang,
            JSON.stringify(cleared), `lang ${lang}`);
    } finally {
        await d.run(() => localStorage.clear()).catch(() => {});
    }
}
