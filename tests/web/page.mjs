// The page's checks beside its rounds: its words, its policy, axe, its fit
// on a phone, its screenshots and its choice of language.
import { readFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { language_lists, languages, phone } from './cases.mjs';
import { wait_verdict } from './rounds.mjs';

// The page's words, its lang, and its field: a number's keypad on a text
// field, whose Enter plays (inputmode, enterkeyhint).
export async function check_words(d, tally, url, lang) {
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
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa'] },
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

// As a phone shows the page: laid out at the phone's width, which only the
// viewport tag gives a phone's browser, no sideways scroll, and targets of
// 44 px as the reader sees them, at the page's zoom.
export async function check_phone_fit(d, tally, url, lang) {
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

export async function shoot(d, tally, url, lang, what, file, size, line) {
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
