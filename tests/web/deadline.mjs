// The deadlines of check.mjs's steps, kept in the machine's time by the
// tests' helper, and the waits that count by them.
import { spawn } from 'node:child_process';

// The deadlines, in seconds of the machine's time (the helper's). Generous: a
// round that takes a second alone has taken 15 s on a busy machine.
// WEB_STEP_S makes it shorter, to see a page that hangs fail sooner.
export const step_s = Number(process.env.WEB_STEP_S) || 60;
export const launch_s = 60;
// A wait for the page, where a whole round in Chromium has taken 8 s on a
// busy machine.
export const focus_s = 20;
// A backstop only: a step that hangs fails at its own deadline. A busy machine,
// with the rest of make check beside it, has made a whole run take minutes.
export const run_s = 900;
// The status and the words of the helper for a run it stopped.
export const hung_status = 124;
export const helper = process.env.DESCRIPTORS;


// A failure that a slip of the browser's explains, not the page: a step
// that hangs, as WebKitGTK 2.54's has in one round of some hundreds on a busy
// machine, or a key that it dropped. Its step is played once more.
export function lost(message) {
    return Object.assign(new Error(message), { lost: true });
}

// What the helper said of a run that it stopped at its deadline: "still
// running after N s", as tests/harness/deadline.sh's ran_over reads it.
export function ran_over(said) {
    return /^descriptors: .* (still running .*)$/m.exec(said)?.[1] ?? `ended, saying ${JSON.stringify(said.trim())}`;
}

// A deadline of SECONDS of the machine's time: the helper's, kept on a child
// that waits for ever, "descriptors deadline SECONDS sleep infinity", whose
// end with the helper's status for a hang is the deadline passed; a spawn
// costs a millisecond. ended rejects then, as a slip (lost), or where the
// helper failed; stop ends the child, and ended never settles after it.
export function deadline(seconds, what) {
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
export function within(seconds, promise, what) {
    const late = deadline(seconds, what);
    return Promise.race([promise, late.ended]).finally(() => late.stop());
}

// Waits until FN, run in the page on ARGS, is true, asking every 50 ms, for up to
// SECONDS of the machine's time: one clock for every engine, as the
// drivers' own waits count the wall's.
export async function wait_until(d, fn, seconds, what, ...args) {
    let over = false;
    const asking = (async () => {
        while (!over && !await d.run(fn, ...args))
            await new Promise(resolve => setTimeout(resolve, 50));
    })();
    try {
        await within(seconds, asking, `waiting for ${what}`);
    } finally {
        over = true;
        asking.catch(() => {});
    }
}

export function first_line(error) {
    return String(error?.message ?? error).split('\n')[0];
}
