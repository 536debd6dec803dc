// The page's checks beside its rounds: its words, its policy, axe, its fit
// on a phone, its screenshots and its choice of language.
import { readFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { desktop, language_lists, languages, phone, switch_names } from './cases.mjs';
import { focus_s, wait_until } from './deadline.mjs';
import { focused_read, plain, press_button, round_state, wait_verdict } from './rounds.mjs';

// Run in the page: every text that it shows or gives a screen reader, by
// what it is, and any other, which none of the languages' words would hold.
function page_words() {
    const of = id => document.getElementById(id);
    const described = control => (control.getAttribute('aria-describedby') ?? '').split(/\s+/).filter(Boolean)
        .map(id => of(id)?.textContent ?? '').join(' ');
    const known = ['heading', 'hint', 'label', 'go', 'again', 'to_en', 'to_de', 'verdict'].map(of);
    const others = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const owner = node.parentElement;
        if (node.textContent.trim() !== '' && !owner.closest('script, noscript, footer') &&
            !known.some(element => element.contains(node)))
            others.push(node.textContent.trim());
    }
    for (const element of document.body.querySelectorAll('[aria-label], [title], [placeholder], [alt]'))
        if (element.id !== 'langs')
            others.push(`${element.id || element.tagName}: ${element.getAttribute('aria-label') ?? element.title ?? ''}`);
    return {
        title: document.title,
        heading: of('heading').textContent,
        hint: of('hint').textContent,
        label: of('label').textContent,
        go: of('go').textContent,
        again: of('again').textContent,
        langs: of('langs').getAttribute('aria-label'),
        field_description: described(of('line')),
        next_description: described(of('again')),
        verdict: of('verdict').textContent,
        switch: [...of('langs').querySelectorAll('button')].map(button => `${button.lang} ${button.textContent}`),
        others,
    };
}

// Each of the page's words in LANG, WHEN, one check each.
async function check_each_word(d, tally, lang, when) {
    const words = languages[lang].words;
    const got = await d.run(page_words);
    for (const [key, want] of Object.entries(words))
        tally.check(`${lang}: the words ${when}: ${key}`, got[key] === want, JSON.stringify(got[key]), JSON.stringify(want));
    const names = Object.entries(switch_names).map(([tag, name]) => `${tag} ${name}`);
    tally.check(`${lang}: the words ${when}: the switch's names, each in its own language`,
        JSON.stringify(got.switch) === JSON.stringify(names), JSON.stringify(got.switch), JSON.stringify(names));
    tally.check(`${lang}: the words ${when}: the field's description`, got.field_description === words.hint,
        JSON.stringify(got.field_description), JSON.stringify(words.hint));
    tally.check(`${lang}: the words ${when}: no others`, got.others.length === 0, JSON.stringify(got.others), '[]');
    return got;
}

// The page's words, its lang, and its field: a number's keypad on a text
// field, whose Enter plays (inputmode, enterkeyhint); each of its words in
// the reader's language before a round and after it, and what a screen
// reader gets on the field and, after the round, on the control that then
// has the focus; the page's description as a search engine reads it, in
// the page as sent.
export async function check_words(d, tally, url, lang, page_text) {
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
            description: document.querySelector('meta[name="description"]')?.content ?? null,
            own_words: texts,
        };
    });
    tally.check(`${lang}: the page speaks ${lang}`,
        got.lang === lang && got.heading === text.heading && got.go === text.go && got.again === text.again,
        JSON.stringify(got), JSON.stringify({ lang, ...text, gloss: undefined }));
    tally.check(`${lang}: a text field with a number's keypad, Enter to play`,
        got.type === 'text' && got.inputmode === 'numeric' && got.enterkeyhint === 'go',
        JSON.stringify(got), 'type text, inputmode numeric, enterkeyhint go');
    const head = page_text.slice(0, page_text.search(/<script[\s>]/));
    const sent = /<meta name="description" content="([^"<>]{50,200})">/.exec(head)?.[1] ?? null;
    tally.check(`${lang}: a meta description before any script`, sent !== null && got.description === sent,
        `${JSON.stringify(sent)} in the page as sent, ${JSON.stringify(got.description)} after its scripts`,
        'one of 50 to 200 characters in the head, before the first script, the same after');
    // The page's own messages of trouble, which a round does not show:
    // each of its table's texts in each language, German's not English's.
    const own = got.own_words[lang];
    const missing = Object.entries(got.own_words.en).filter(([key, english]) => !Object.keys(text.gloss).includes(key) &&
        (typeof own?.[key] !== 'string' || own[key] === '' || (lang !== 'en' && own[key] === english))).map(([key]) => key);
    tally.check(`${lang}: the messages of trouble in ${lang}`, missing.length === 0, `none for ${missing.join(', ')}`,
        `each of English's keys with a text of ${lang}'s`);
    await check_each_word(d, tally, lang, 'before a round');
    await d.focus('#line');
    const field = await focused_read(d);
    tally.check(`${lang}: the field's description as a screen reader gets it`,
        field.name === plain(text.words.label) && field.description === plain(text.words.hint),
        JSON.stringify(field), `name ${JSON.stringify(plain(text.words.label))}, description ${JSON.stringify(plain(text.words.hint))}`);
    await d.type('7');
    await d.press('Enter');
    const state = await wait_verdict(d);
    const after = await check_each_word(d, tally, lang, 'after a round');
    // The live region says the verdict: as the next round's description
    // too, a screen reader would say it twice.
    tally.check(`${lang}: the words after a round: the verdict, no button's description`,
        after.next_description === '' && state.verdict === state.word + text.gloss[state.word],
        JSON.stringify({ next_description: after.next_description, verdict: state.verdict }),
        `no description, verdict ${JSON.stringify(state.word + text.gloss[state.word])}`);
    const focused = await focused_read(d);
    tally.check(`${lang}: the focused control after the round is the next round's button`,
        focused.role === 'button' && focused.name === plain(text.words.again) && focused.description === '',
        JSON.stringify(focused), `a button ${JSON.stringify(text.words.again)}, no description`);
}

// The page may reach nothing: a fetch and an image, of data: URLs that any
// page may otherwise load and of a server of the test's own on the
// loopback, are refused, each with a report, and the server hears nothing.
export async function check_policy(d, tally, url, lang, server) {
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

export async function check_axe(d, tally, axe_source, when) {
    await d.run_source(axe_source);
    const found = await d.run(() => globalThis.axe.run(document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'best-practice'] },
    }).then(result => ({
        violations: result.violations.map(v => `${v.id} at ${v.nodes.map(n => n.target.join(' ')).join(', ')}`),
        passes: result.passes.length,
    })));
    tally.check(`axe ${when}`, found.violations.length === 0, found.violations.join('; '), 'no violations');
    tally.check(`axe ${when} inspected`, found.passes > 0, `${found.passes} rules passed`, 'some');
}

export async function check_axe_both(d, tally, url, axe_source, lang, scheme) {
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

// Run in the page: where its fixed parts stand and how they look; for each
// of the rules, the label and the heading, whether RANGE stays on one line
// and whether its last line holds a word alone.
function layout(range) {
    const of = id => document.getElementById(id) ?? document.querySelector(id);
    const zoom = globalThis.visualViewport?.scale ?? 1;
    const box = id => {
        const rect = of(id).getBoundingClientRect();
        return { left: rect.left + scrollX, top: rect.top + scrollY, right: rect.right + scrollX,
            bottom: rect.bottom + scrollY, width: rect.width * zoom, height: rect.height * zoom };
    };
    const tops = (node, from, to) => {
        const span = document.createRange();
        span.setStart(node, from);
        span.setEnd(node, to);
        return [...span.getClientRects()].map(rect => rect.top);
    };
    const ranges = {};
    const lone = [];
    for (const id of ['heading', 'hint', 'label']) {
        const node = of(id).firstChild;
        const text = node?.textContent ?? '';
        const at = text.indexOf(range);
        if (id !== 'heading') {
            const on = at < 0 ? [] : tops(node, at, at + range.length);
            ranges[id] = at < 0 ? 'missing' : Math.max(...on) - Math.min(...on) < 1 ? 'one line' : 'broken';
        }
        const words = [...text.matchAll(/[^ ]+/g)];
        if (words.length >= 2) {
            const [before, last] = words.slice(-2).map(word => tops(node, word.index, word.index + word[0].length));
            if (last[0] - before.at(-1) >= 1)
                lone.push(`${id}: ${words.at(-1)[0]}`);
        }
    }
    const look = id => {
        const style = getComputedStyle(of(id));
        return { tag: of(id).tagName, background: style.backgroundColor, color: style.color, disabled: of(id).disabled };
    };
    const root = document.documentElement;
    return { scroll: root.scrollWidth, client: root.clientWidth, zoom, ranges, lone,
        places: Object.fromEntries(['heading', 'hint', 'label', 'line', 'go', 'next', 'footer'].map(id => [id, box(id)])),
        line: box('line'), go: box('go'), again: box('again'), to_en: box('to_en'), to_de: box('to_de'),
        go_look: look('go'), again_look: look('again'), focus: document.activeElement?.id ?? null, has_focus: document.hasFocus(),
        again_ring: (style => ({ style: style.outlineStyle, width: parseFloat(style.outlineWidth), color: style.outlineColor }))(
            getComputedStyle(of('again'))),
        // The page's colour for focus, as the browser writes a colour.
        again_ring_want: (probe => {
            probe.style.color = 'var(--focus)';
            document.body.append(probe);
            const color = getComputedStyle(probe).color;
            probe.remove();
            return color;
        })(document.createElement('span')) };
}

// What layout said of the parts that must not move, before and after.
function moved(before, after) {
    return Object.keys(before.places).filter(id => ['left', 'top', 'right', 'bottom']
        .some(side => Math.abs(before.places[id][side] - after.places[id][side]) >= 0.5));
}

// The checks of a round's layout that every screen makes: nothing moves
// when the verdict shows, the ranges whole, no lone word.
function check_layout(tally, where, before, after) {
    const shifted = moved(before, after);
    tally.check(`${where}: nothing moves when the verdict shows`, shifted.length === 0,
        shifted.map(id => `${id} from ${JSON.stringify(before.places[id])} to ${JSON.stringify(after.places[id])}`).join('; '),
        'each of the heading, the rules, the label, the field, the button, the next round\'s row and the footer where it was');
    tally.check(`${where}: the ranges on one line`, Object.values(after.ranges).every(how => how === 'one line'),
        JSON.stringify(after.ranges), 'each range on one line');
    tally.check(`${where}: no heading or rule ends on a lone word`, after.lone.length === 0, JSON.stringify(after.lone), '[]');
}

// As a phone shows the page: laid out at the phone's width, which only the
// viewport tag gives a phone's browser, no sideways scroll, and targets of
// 44 px as the reader sees them, at the page's zoom; a round played by a
// tap where the engine's driver has touch, after which the next round is
// the one filled button, with the focus, just below the one played.
export async function check_phone_fit(d, tally, url, lang) {
    const width = await d.view(phone);
    await d.open(url, 16);
    const sizes = () => d.run(layout, languages[lang].range);
    const before = await sizes();
    const where = `${lang}: phone ${width} px`;
    tally.check(`${where}: laid out at the phone's width`, before.client === width,
        `clientWidth ${before.client}`, `${width}`);
    tally.check(`${where}: no sideways scroll`, before.scroll <= before.client, `scrollWidth ${before.scroll}`, `<= ${before.client}`);
    for (const id of ['line', 'go', 'to_en', 'to_de']) {
        const { width, height } = before[id];
        tally.check(`${where}: #${id} at least 44x44 as shown`, width >= 44 && height >= 44, `${width}x${height}`, '>= 44x44');
    }
    await d.type('1234567890123456789012345678901234567890');
    const how = d.taps ? 'tap' : 'click';
    await d.tap('#go');
    await wait_verdict(d);
    const after = await sizes();
    tally.check(`${where} after a round: no sideways scroll`, after.scroll <= after.client, `scrollWidth ${after.scroll}`, `<= ${after.client}`);
    tally.check(`${where}: the next round's button at least 44x44 as shown`, after.again.width >= 44 && after.again.height >= 44,
        `${after.again.width}x${after.again.height}`, '>= 44x44');
    check_layout(tally, `${where} after a ${how}`, before, after);
    const filled = before.go_look;
    const near = after.again.top >= after.go.bottom && after.again.top - after.go.bottom <= 150 &&
        after.again.left < after.go.right && after.again.right > after.go.left;
    tally.check(`${where} after a ${how}: the next round a filled button with the focus, below the one played`,
        after.again_look.tag === 'BUTTON' && after.again_look.background === filled.background &&
        after.again_look.color === filled.color && after.focus === 'again' && near,
        JSON.stringify({ again: after.again_look, focus: after.focus, box: after.again, go: after.go }),
        `a button in ${filled.background} on ${filled.color}, focused, within 150 px below the one played`);
    // The page itself focuses the next round after a tap, where a browser
    // shows no ring of its own: its ring shows all the same.
    const ring = after.again_ring;
    if (!after.has_focus)
        tally.skip(`${where} after a ${how}: the next round's focus ring shows`,
            'the browser\'s window has no focus, so no control in it matches :focus');
    else
        tally.check(`${where} after a ${how}: the next round's focus ring shows`,
            ring.style === 'solid' && ring.width >= 2 && ring.color === after.again_ring_want,
            JSON.stringify(ring), `a solid ring of 2 px or more in ${after.again_ring_want}`);
    tally.check(`${where} after a ${how}: the button played no longer filled`,
        after.go_look.disabled && after.go_look.background !== filled.background,
        JSON.stringify(after.go_look), `disabled, not in ${filled.background}`);
}

// A screenshot before a round and one after, which is played by a tap on a
// phone where the driver has touch, by a click elsewhere; the layout of the
// round as on every screen.
export async function shoot(d, tally, url, lang, what, file, size, line) {
    await d.view(size);
    await d.open(url, 12);
    const before = await d.run(layout, languages[lang].range);
    await d.screenshot(file.replace(/\.png$/, '-before.png'));
    await d.type(line);
    const touch = size !== desktop && d.taps;
    await (touch ? d.tap('#go') : d.click('#go'));
    await wait_verdict(d);
    const after = await d.run(layout, languages[lang].range);
    await d.screenshot(file);
    for (const [shot, when] of [[file.replace(/\.png$/, '-before.png'), ' before a round'], [file, '']]) {
        const png = readFileSync(shot);
        const signature = '89504e470d0a1a0a';
        const [width, height] = png.length >= 24 ? [png.readUInt32BE(16), png.readUInt32BE(20)] : [0, 0];
        tally.check(`${lang}: ${what}${when} taken`, png.subarray(0, 8).toString('hex') === signature && width > 0 && height > 0,
            `${png.length} bytes, ${width}x${height}, beginning ${png.subarray(0, 8).toString('hex')}`, 'a PNG with pixels');
    }
    check_layout(tally, `${lang}: ${what} after a ${touch ? 'tap' : 'click'}`, before, after);
}

// The page's own choice of language, reader_language, asked in the page for
// each list of language_lists as navigator.languages (and, for an older
// browser, navigator.language), each put back as it was after.
export async function check_languages(d, tally, url, lang) {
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

// A server on the loopback that the page must not reach: what it heard, the
// path of each request.
export function listen_for_page() {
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

// Run in the page: every part of it that shows, and every word, as far as
// they leave the screen or the card; each button's words outside its own
// box; each word laid out on more than one line.
export function fit() {
    const root = document.documentElement;
    const width = root.clientWidth;
    const card = document.querySelector('main').getBoundingClientRect();
    const off = [], out = [], spill = [], cut = [];
    const name = element => element.id || element.tagName.toLowerCase();
    const beyond = (rect, box) => rect.left < box.left - 0.5 || rect.right > box.right + 0.5 ||
        rect.top < box.top - 0.5 || rect.bottom > box.bottom + 0.5;
    const screen = { left: 0, right: width, top: -Infinity, bottom: Infinity };
    const shows = element => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
    for (const element of document.body.querySelectorAll('*')) {
        if (element.closest('script, noscript') || !shows(element))
            continue;
        const rect = element.getBoundingClientRect();
        if (beyond(rect, screen))
            off.push(`${name(element)} ${Math.round(rect.left)}..${Math.round(rect.right)}`);
        if (element.closest('main') && element.tagName !== 'MAIN' && beyond(rect, card))
            out.push(`${name(element)} ${Math.round(rect.left)}..${Math.round(rect.right)}`);
    }
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const owner = node.parentElement;
        if (owner.closest('script, noscript') || !shows(owner))
            continue;
        const button = owner.closest('button');
        const inside = button?.getBoundingClientRect();
        for (const word of node.textContent.matchAll(/\S+/g)) {
            const span = document.createRange();
            span.setStart(node, word.index);
            span.setEnd(node, word.index + word[0].length);
            const rects = [...span.getClientRects()].filter(rect => rect.width > 0);
            if (new Set(rects.map(rect => Math.round(rect.top))).size > 1)
                cut.push(word[0]);
            for (const rect of rects) {
                if (beyond(rect, screen))
                    off.push(`"${word[0]}" ${Math.round(rect.left)}..${Math.round(rect.right)}`);
                if (owner.closest('main') && beyond(rect, card))
                    out.push(`"${word[0]}" ${Math.round(rect.left)}..${Math.round(rect.right)}`);
                if (button && beyond(rect, inside))
                    spill.push(`"${word[0]}" in ${name(button)}`);
            }
        }
    }
    return { scroll: root.scrollWidth, client: width, inner: innerWidth, text: parseFloat(getComputedStyle(root).fontSize),
        off: [...new Set(off)], out: [...new Set(out)],
        spill: [...new Set(spill)], cut: [...new Set(cut)] };
}

// The page with the browser's default text at PX, set where its reader
// sets it (the launch of a browser for it), at each width of a phone,
// before a round and after it: nothing off the screen or out of the card,
// each button's words inside it, no word cut across lines, no sideways
// scroll.
// An engine whose window is no narrower than its toolbar, as WebKitGTK's
// MiniBrowser, is checked once, at the narrowest it allows.
export const large_widths = [360, 320];
export async function check_large_text(d, tally, url, lang, px, shot, widths = large_widths) {
    for (const width of widths) {
        const shown = await d.view({ width, height: 740, scale: 2 });
        await d.open(url, 12);
        const where = `${lang}: text at ${px} px, ${shown} px wide${shown > width ? ', the narrowest window' : ''}`;
        const each = async when => {
            const got = await d.run(fit);
            const at = `${where}, ${when}`;
            // The root's text is the page's 112.5 % of the browser's; the
            // width, less a scrollbar where the engine draws one beside it.
            tally.check(`${at}: laid out at that width, no sideways scroll`,
                got.client <= shown && shown - got.client < 20 && got.scroll <= got.client && Math.abs(got.text - px * 1.125) < 0.5,
                `innerWidth ${got.inner}, clientWidth ${got.client}, scrollWidth ${got.scroll}, the root's text ${got.text} px`,
                `${shown}, no scroll, text at ${px * 1.125} px`);
            tally.check(`${at}: nothing off the screen or out of the card`, got.off.length === 0 && got.out.length === 0,
                JSON.stringify({ off: got.off, out: got.out }), 'none');
            tally.check(`${at}: each button's words inside it`, got.spill.length === 0, JSON.stringify(got.spill), '[]');
            tally.check(`${at}: no word cut across lines`, got.cut.length === 0, JSON.stringify(got.cut), '[]');
        };
        await each('before a round');
        await d.type('7');
        await d.press('Enter');
        await wait_verdict(d);
        await each('after a round');
        await d.screenshot(shot(width));
    }
}

// Run in the page: the boxes of the switch's buttons.
function button_boxes() {
    return [...document.querySelectorAll('#langs button')].map(button => {
        const rect = button.getBoundingClientRect();
        return `${button.id} ${[rect.left, rect.top, rect.width, rect.height].map(n => n.toFixed(1)).join(' ')}`;
    });
}

// The language switch in a landmark of the page's, and pressing either of
// its buttons, by the keyboard, moves and sizes neither: the words of the
// page's other buttons change with its language, its own do not.
export async function check_switch_still(d, tally, url, lang) {
    await d.open(url, 12);
    const place = await d.run(() => {
        const group = document.getElementById('langs');
        const landmark = group.closest('header, nav, [role="banner"], [role="navigation"]');
        return { role: group.getAttribute('role'), landmark: landmark?.tagName.toLowerCase() ?? null,
            top_level: landmark?.parentElement === document.body };
    });
    tally.check(`${lang}: the language switch in a landmark`, place.role === 'group' && place.landmark !== null && place.top_level,
        JSON.stringify(place), 'a group in a header or nav of the body\'s own');
    const other = Object.keys(languages).find(key => key !== lang);
    for (const to of [other, lang]) {
        const before = await d.run(button_boxes);
        await press_button(d, `#to_${to}`);
        await wait_until(d, to => document.documentElement.lang === to, focus_s, `the page in ${to}`, to).catch(() => {});
        const after = await d.run(button_boxes);
        const now = await d.run(() => document.documentElement.lang);
        const changed = after.filter((box, i) => box !== before[i]);
        tally.check(`${lang}: pressing ${switch_names[to]} moves neither of the switch's buttons`,
            now === to && changed.length === 0, `lang ${now}; ${changed.join('; ')} from ${JSON.stringify(before)}`,
            `lang ${to}, each button's box as it was`);
    }
    await d.run(() => localStorage.clear());
}

// A choice kept in storage that is no language of the page's: an older or a
// newer page's, one edited by hand, one that names a property of every
// object. The page speaks the browser's language, plays, and throws nothing.
export const stored_choices = ['fr', 'de-DE', 'EN', '', 'toString', '__proto__'];
export async function check_stored_choices(d, tally, url, lang) {
    try {
        for (const stored of stored_choices) {
            await d.open(url, 12);
            await d.run(stored => {
                localStorage.clear();
                localStorage.setItem('guess-language', stored);
            }, stored);
            await d.open(url, 12);
            await d.run(() => {
                globalThis.test_errors = [];
                addEventListener('error', event => globalThis.test_errors.push(event.message), true);
            });
            await d.type('7');
            await d.press('Enter');
            // A page whose script has stopped gives no verdict: it is not
            // waited for as long as a round, a few seconds of its
            // milliseconds.
            const state = await wait_until(d, () => document.getElementById('verdict').textContent !== '', 5,
                'the verdict').then(() => round_state(d), error => ({ verdict: `none: ${error.message}` }));
            const got = { ...state, errors: await d.run(() => [...(globalThis.test_load_errors ?? []), ...globalThis.test_errors]),
                title: await d.run(() => document.title) };
            tally.check(`${lang}: a stored choice of ${JSON.stringify(stored)} falls back to the browser's languages`,
                got.lang === lang && got.title === languages[lang].words.title && ['Richtig', 'Falsch'].includes(got.word) &&
                got.errors.length === 0, JSON.stringify(got), `lang ${lang}, its title, a verdict, no error`);
        }
    } finally {
        await d.run(() => localStorage.clear()).catch(() => {});
    }
}

// Where the game fails, its message, however long, keeps the next round
// where a verdict leaves it, shown and focused.
export async function check_trouble(d, tally, url, lang) {
    const next_place = () => d.run(() => {
        const rect = document.getElementById('again').getBoundingClientRect();
        return { left: rect.left, top: rect.top, focus: document.activeElement?.id ?? null,
            shown: !document.getElementById('next').hidden, verdict: document.getElementById('verdict').textContent };
    });
    await d.open(url, 12);
    await d.type('7');
    await d.press('Enter');
    await wait_verdict(d);
    const after_verdict = await next_place();
    await d.open(url, 12);
    await d.run(() => {
        WebAssembly.instantiate = () => Promise.reject(new Error(
            'the module could not be compiled, for a reason that takes a few lines to say in full on a phone'));
    });
    await d.type('7');
    await d.press('Enter');
    await wait_verdict(d);
    const after_trouble = await next_place();
    tally.check(`${lang}: a message of trouble, then the next round, shown and focused`,
        after_trouble.verdict.includes('could not be compiled') && after_trouble.shown && after_trouble.focus === 'again',
        JSON.stringify(after_trouble), 'the message, the next round shown and focused');
    tally.check(`${lang}: a message of trouble keeps the next round where a verdict leaves it`,
        Math.abs(after_trouble.top - after_verdict.top) < 0.5 && Math.abs(after_trouble.left - after_verdict.left) < 0.5,
        `${JSON.stringify(after_trouble)} after the message`, `at ${JSON.stringify(after_verdict)}, as after a verdict`);
}

// A server on the loopback that sends the page, as a site would: what it
// heard, the path of each request.
export function serve_page(page_text) {
    return new Promise((resolve, reject) => {
        const heard = [];
        const server = createHttpServer((request, response) => {
            heard.push(request.url);
            if (request.url === '/guess.html') {
                response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
                response.end(page_text);
            } else {
                response.writeHead(404, { 'content-type': 'text/plain' });
                response.end('not here');
            }
        });
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () =>
            resolve({ heard, url: `http://127.0.0.1:${server.address().port}/guess.html`, close: () => server.close() }));
    });
}

// Nothing the page does writes an error in the browser's console, nor
// throws one: a load from file:// and one from a server, each with a round
// and the next round; from the server, which the page asks for nothing
// beside itself, not even an icon (a browser's own guess at /favicon.ico
// is refused by the page's policy, with an error). Where the engine's
// driver reads no console, the errors the page throws and the reports of
// its policy after the load stand for it.
export async function check_console(d, tally, url, lang, page_text) {
    // A server of the step's own, which no other browser asks at once.
    const site = await serve_page(page_text);
    try {
        await console_loads(d, tally, url, lang, site);
    } finally {
        site.close();
    }
}

async function console_loads(d, tally, url, lang, site) {
    for (const [scheme, where] of [['file://', url], ['http', site.url]]) {
        const heard = site.heard.length;
        await d.open(where, 12);
        // The field's autofocus comes with a frame drawn after the load.
        await wait_until(d, () => document.activeElement?.id === 'line', focus_s, 'the focus in the field').catch(() => {});
        const fresh = await d.run(() => ({ focus: document.activeElement?.id ?? null,
            disabled: ['line', 'go'].filter(id => document.getElementById(id).disabled) }));
        await d.type('7');
        await d.press('Enter');
        await wait_verdict(d);
        await d.click('#again');
        await wait_until(d, () => document.getElementById('verdict').textContent === '', focus_s, 'the next round');
        // Long enough for a browser to ask for an icon after the load.
        await new Promise(resolve => setTimeout(resolve, 300));
        const shown = await d.console_errors();
        const all = await d.run(() => [...globalThis.test_load_errors, ...globalThis.test_reports]);
        // WebKitGTK 2.54 guesses at /favicon.ico over http whatever the
        // page says, some loads but not others, and the policy refuses it:
        // the engine's own doing, which its check's name owns up to.
        const guessed = `img-src ${new URL(site.url).origin}/favicon.ico`;
        const page = shown === null ? all.filter(entry => entry !== guessed) : all;
        const asked = site.heard.slice(heard);
        const read = shown !== null ? 'in the console'
            : scheme === 'http' ? "in the page but WebKit's own refused guess at an icon (the driver reads no console)"
            : 'in the page (the driver reads no console)';
        tally.check(`${lang}: from ${scheme}: the field open and focused, no error ${read} through a round`,
            fresh.focus === 'line' && fresh.disabled.length === 0 && (shown ?? []).length === 0 && page.length === 0 &&
            (scheme === 'file://' || JSON.stringify(asked) === JSON.stringify(['/guess.html'])),
            JSON.stringify({ ...fresh, console: shown, page, asked }),
            `the focus in the field, none disabled, no error, no report${scheme === 'http' ? ', the page alone asked for' : ''}`);
    }
}

// With scripts turned off, as a reader may have them: the notice that the
// game needs them shown, in both languages, and the field and its button
// disabled and shown so, as the page is sent. SCRIPTS turns them off and
// on in the page's engine, where its driver can; elsewhere the browser was
// started with them off.
export async function check_no_scripts(d, tally, url, lang) {
    if (d.scripts)
        await d.scripts(false);
    try {
        await d.open(url, 12);
        // Only with scripts off is a noscript's text parsed as the page's.
        const got = await d.run(() => {
            const notice = document.querySelector('noscript p');
            const look = element => {
                const style = getComputedStyle(element);
                return { disabled: element.disabled, opacity: Number(style.opacity), background: style.backgroundColor };
            };
            return { notice: notice?.textContent ?? null, notice_shown: (notice?.getClientRects().length ?? 0) > 0,
                line: look(document.getElementById('line')), go: look(document.getElementById('go')) };
        });
        tally.check(`${lang}: without scripts: the notice shown, in English and German`,
            got.notice_shown && /needs JavaScript/.test(got.notice ?? '') && /braucht JavaScript/.test(got.notice ?? ''),
            JSON.stringify(got), 'the noscript notice as the page\'s text, shown, in both languages');
        tally.check(`${lang}: without scripts: the field and Guess disabled and shown so`,
            got.line.disabled && got.go.disabled && got.line.opacity < 1 && /^(transparent|rgba\(.*, 0\))$/.test(got.go.background),
            JSON.stringify(got), 'both disabled, the field faded, the button not filled, a clear background');
    } finally {
        if (d.scripts)
            await d.scripts(true);
    }
}
