// The rounds that check.mjs plays: a line typed and sent in one of the
// ways a player sends it, the verdict read, and one round only.
import { languages } from './cases.mjs';
import { focus_s, lost, step_s, wait_until } from './deadline.mjs';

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
export async function check_new_game(d, tally, url, lang) {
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
