// The checks of the test scripts that are made only as the command before
// them ends, read from the syntax tree that shfmt parses each script into,
// as bash itself reads it (tests/lint/lint.sh):
//   maker NAME             a function that makes a check: lib.sh's pass, fail,
//                          skip, check, holds and not_run, and every function
//                          that calls one of them, or calls one that does,
//                          however deep, in any of the scripts
//   chained FILE LINE TEXT a call of one that is behind "&&" or "||", in
//                          whatever form: in a block or a subshell, across a
//                          line's continuation, in a $(...); TEXT is its line
//   parsed FILE            FILE read whole
//   unparsed FILE WHY      shfmt could not read it
// The fields are led by a tab each. counted, which ends the report, and bail,
// which ends the script, end their caller rather than make a check of it,
// and a caller of theirs alone makes none.
//
// usage: node chains.mjs SCRIPT...
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

const seeds = ["pass", "fail", "skip", "check", "holds", "not_run"];
const ends = new Set(["counted", "bail"]);

// The command that a call runs, where its first word is a plain word: a
// function's name is one.
function commandOf(call) {
    const first = call.Args?.[0];
    if (!first || first.Parts?.length !== 1 || first.Parts[0].Type !== "Lit") return null;
    return first.Parts[0].Value;
}

// Every call in NODE, where it runs: a function defined in it is not run
// there, and is gone through on its own.
function* callsIn(node) {
    if (Array.isArray(node)) {
        for (const item of node) yield* callsIn(item);
        return;
    }
    if (node === null || typeof node !== "object" || node.Type === "FuncDecl") return;
    if (node.Type === "CallExpr") yield node;
    for (const [key, value] of Object.entries(node)) {
        if (key !== "Pos" && key !== "End") yield* callsIn(value);
    }
}

function* functionsIn(node) {
    if (Array.isArray(node)) {
        for (const item of node) yield* functionsIn(item);
        return;
    }
    if (node === null || typeof node !== "object") return;
    if (node.Type === "FuncDecl") yield node;
    for (const [key, value] of Object.entries(node)) {
        if (key !== "Pos" && key !== "End") yield* functionsIn(value);
    }
}

const scripts = [];
for (const file of process.argv.slice(2)) {
    const source = readFileSync(file);
    let tree;
    try {
        tree = JSON.parse(execFileSync("shfmt", ["-ln", "bash", "--to-json"], {
            input: source, stdio: ["pipe", "pipe", "pipe"], maxBuffer: 1 << 30,
        }));
    } catch (error) {
        const why = (error.stderr?.toString() || error.message).trim().replace(/\s+/g, " ");
        console.log(`unparsed\t${file}\t${why}`);
        continue;
    }
    scripts.push({ file, source, tree });
    console.log(`parsed\t${file}`);
}

// What each function calls, over every script: a name defined in two is one.
const calls = new Map();
for (const { tree } of scripts) {
    for (const fn of functionsIn(tree)) {
        const name = fn.Name.Value;
        if (!calls.has(name)) calls.set(name, new Set());
        for (const call of callsIn(fn.Body)) {
            const command = commandOf(call);
            if (command !== null && command !== name) calls.get(name).add(command);
        }
    }
}
const makers = new Set(seeds);
for (let grew = true; grew;) {
    grew = false;
    for (const [name, called] of calls) {
        if (makers.has(name) || ends.has(name)) continue;
        if ([...called].some((command) => makers.has(command))) {
            makers.add(name);
            grew = true;
        }
    }
}
for (const name of [...makers].sort()) console.log(`maker\t${name}`);

// The operator of a list, read from the script at its place, "&&" or "||",
// as the tree numbers its operators in a way of its own version's.
function operatorOf(source, node) {
    return source.subarray(node.OpPos.Offset, node.OpPos.Offset + 2).toString();
}

// Each call of a maker in NODE that runs only as the command of an "&&" or
// "||" before it ends, with the line of that operator.
function* chained(source, node, behind) {
    if (Array.isArray(node)) {
        for (const item of node) yield* chained(source, item, behind);
        return;
    }
    if (node === null || typeof node !== "object") return;
    if (node.Type === "FuncDecl") {
        // Its body runs where it is called, not where it is defined.
        yield* chained(source, node.Body, null);
        return;
    }
    if (node.Type === "BinaryCmd") {
        const op = operatorOf(source, node);
        yield* chained(source, node.X, behind);
        yield* chained(source, node.Y, op === "&&" || op === "||" ? { op, line: node.OpPos.Line } : behind);
        return;
    }
    if (node.Type === "CallExpr" && behind && makers.has(commandOf(node))) yield { call: node, behind };
    for (const [key, value] of Object.entries(node)) {
        if (key !== "Pos" && key !== "End") yield* chained(source, value, behind);
    }
}

for (const { file, source, tree } of scripts) {
    const lines = source.toString().split("\n");
    for (const { call, behind } of chained(source, tree, null)) {
        const line = call.Pos.Line;
        const text = lines[line - 1].trim();
        const where = behind.line === line ? "" : ` (behind the ${behind.op} of line ${behind.line})`;
        console.log(`chained\t${file}\t${line}\t${text}${where}`);
    }
}
